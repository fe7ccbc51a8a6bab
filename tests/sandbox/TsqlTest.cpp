// The T-SQL subset on its own, without the wire: statements as this system and its fixtures
// write them, run by the sandbox's executor against a fresh data folder.
#include "sandbox/Executor.h"
#include "sandbox/storage/Catalog.h"
#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlError.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kestrin::sandbox {
namespace {

// Collects every result set as lines of "|"-joined values.
class CollectingSink : public ResultSink
{
public:
    QStringList rows;
    void Columns(const std::vector<ResultColumn>&) override {}
    void Row(const std::vector<ResultColumn>& columns, const Cell* cells) override
    {
        QStringList values;
        for (size_t i = 0; i < columns.size(); ++i) {
            const Cell& cell = cells[i];
            SqlValue value;
            switch (cell.kind) {
            case Cell::Kind::Integer:
                value = cell.integer;
                break;
            case Cell::Kind::Real:
                value = cell.real;
                break;
            case Cell::Kind::Text:
                value = QString::fromUtf8(cell.bytes);
                break;
            case Cell::Kind::Blob:
                value = cell.bytes.toByteArray();
                break;
            case Cell::Kind::Null:
                break;
            }
            values << (IsNull(value) ? QStringLiteral("NULL") : AsText(value, columns[i].type));
        }
        rows << values.join(QLatin1Char('|'));
    }
    void Done(std::optional<uint64_t>) override {}
    void Info(int number, const QString& text) override
    {
        infos << QStringLiteral("%1: %2").arg(number).arg(text);
    }
    QStringList infos;
    void Error(const SqlError& error) override { errors.push_back(error); }
    std::vector<SqlError> errors;
    void DatabaseChanged(const QString&, const Database&) override {}
    void TransactionChanged(Transaction) override {}
    void ReturnStatus(int) override {}
};

class Tsql : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        Catalog::Create(s_folder->path(), QStringLiteral("x"));
        s_state = std::make_unique<SessionState>();
        s_executor = std::make_unique<Executor>(s_folder->path(), *s_state);
        s_executor->Use(QStringLiteral("master"), nullptr);
        for (const char* batch : {
                 "CREATE DATABASE Semantics",
                 "USE Semantics",
                 "CREATE TABLE tDoc (anQId int IDENTITY(1,1) PRIMARY KEY, acKey varchar(13) NOT "
                 "NULL, acName varchar(30) NULL, adDate datetime NULL, anValue decimal(10,2) NULL)",
                 "INSERT INTO tDoc (acKey, acName, adDate, anValue) VALUES "
                 "('95-0001', 'Račun A', '1995-03-01', 10.5), "
                 "('13-0002', 'račun b', '2013-09-15 10:30', NULL), "
                 "('13-0003', 'Ponudba_x', '2013-09-16', -2), ('a[b]%c', NULL, NULL, 0)",
                 "CREATE FUNCTION dbo.fSeven() RETURNS int AS BEGIN RETURN 7 END",
                 "CREATE FUNCTION dbo.fTwice(@x int) RETURNS int AS BEGIN RETURN @x * 2 END",
                 "CREATE PROCEDURE pDouble @x int AS SELECT @x * 2 AS doubled",
             }) {
            Run(QString::fromUtf8(batch));
        }
    }
    static void TearDownTestSuite()
    {
        s_executor.reset();
        s_state.reset();
        s_folder.reset();
    }

    // The rows of a batch; raises its first error, also one after which the batch went on.
    static QStringList Run(const QString& sql)
    {
        CollectingSink sink;
        s_executor->ExecuteBatch(sql, sink);
        if (!sink.errors.empty()) {
            throw sink.errors.front();
        }
        return sink.rows;
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::unique_ptr<SessionState> s_state;
    static inline std::unique_ptr<Executor> s_executor;
};

struct QueryCase
{
    const char* name;
    const char* sql;
    const char* rows; // rows joined by ";"
};

constexpr QueryCase kQueries[] = {
    {"UserDatabaseList", "SELECT name FROM sys.databases WHERE len(owner_sid)>1 ORDER BY 1",
     "Semantics"},
    {"LikeRange", "select acKey from tDoc where acKey like '1[0-9]-000[23]' order by 1",
     "13-0002;13-0003"},
    {"LikeNegatedSet", "select acKey from tDoc where acKey like '[^1]%' order by 1",
     "95-0001;a[b]%c"},
    {"LikeEscapedBracket", "select acKey from tDoc where acKey like 'a[[]b]%'", "a[b]%c"},
    {"LikeEscapeClause", "select acKey from tDoc where acKey like 'a![b!]!%c' escape '!'",
     "a[b]%c"},
    {"LikeIgnoresCase", "select count(*) from tDoc where acName like 'RAČUN%'", "2"},
    {"LikeUnderscoreAsText", "select acName from tDoc where acName like '%[_]%'", "Ponudba_x"},
    {"NotLike", "select count(*) from tDoc where acName not like 'r%'", "1"},
    {"ConvertStyle112", "select convert(varchar, adDate, 112) from tDoc where anQId = 2",
     "20130915"},
    {"ConvertStyle112InLike",
     "select acKey from tDoc where CONVERT(VARCHAR, adDate, 112) LIKE '201309%' order by 1",
     "13-0002;13-0003"},
    {"KeyYearOrder",
     "select acKey from tDoc where acKey <> 'a[b]%c' order by (case when cast(LEFT(acKey,2) as "
     "int)>50  then '19'+acKey  else '20'+acKey end) desc",
     "13-0003;13-0002;95-0001"},
    {"TopWithFastOption", "select top 2 acKey from tDoc order by acKey option(fast 100)",
     "13-0002;13-0003"},
    {"TopParenthesised", "select top (1) acKey from tDoc order by anQId desc", "a[b]%c"},
    {"CountStar", "select count(*) from tDoc", "4"},
    {"BracketedNames", "select [acKey] from [dbo].[tDoc] where [anQId] = 1", "95-0001"},
    {"ParseName", "select parsename('a.b.c', 1), parsename('a.b.c', 3), parsename('a.b.c', 4)",
     "c|a|NULL"},
    {"MajorVersion",
     "select convert(tinyint, parsename(cast(serverproperty('ProductVersion') as varchar(30)), 4))",
     "15"},
    {"SimpleCase",
     "select case anQId when 1 then 'one' else 'other' end from tDoc where anQId <= 2 order by "
     "anQId",
     "one;other"},
    {"UserFunctions", "select dbo.fSeven() + 1, dbo.fTwice(21)", "8|42"},
    {"ObjectIdFound",
     "if object_id('dbo.fSeven') is not null   SELECT dbo.fSeven() else   SELECT 0", "7"},
    {"ObjectIdMissing",
     "if object_id('dbo.fQX_UserGetCurrentUserID') is not null   SELECT "
     "dbo.fQX_UserGetCurrentUserID() else   SELECT 0",
     "0"},
    {"ExecPositional", "exec pDouble 21", "42"},
    {"ExecNamed", "EXECUTE dbo.pDouble @x = 4", "8"},
    {"IdentityOfTheLastInsert",
     "begin tran insert into tDoc (acKey) values ('x') select @@IDENTITY, @@TRANCOUNT rollback",
     "5|1"},
    {"NullSafeEquality",
     "select count(*) from tDoc where (acName = NULL OR (acName IS NULL AND NULL IS NULL))", "1"},
    {"DecimalScale", "select anValue from tDoc where anQId = 1", "10.50"},
    {"ConcatWithNull", "select 'a' + NULL", "NULL"},
    {"GetDateYear", "select datepart(year, getdate()) - year(GetDate())", "0"},
    {"Variables", "declare @x int = 5; set @x += 2; select @x", "7"},
    {"NestedTransactions", "begin tran; begin tran; select @@trancount; rollback", "2"},
    {"CatalogViewIgnoresCase", "select count(*) from sys.tables where name = 'tdoc'", "1"},
    {"UnionAll", "select 1 union all select 2 order by 1 desc", "2;1"},
    {"DerivedTableJoin", "select d.acKey, x.n from tDoc d join (select 1 as n) x on d.anQId = x.n",
     "95-0001|1"},
    {"ScalarSubquery",
     "select acKey from tDoc where acKey > (select acKey from tDoc where anQId = 2) order by "
     "anQId",
     "95-0001;13-0003;a[b]%c"},
    {"GroupBy", "select left(acKey, 2), count(*) from tDoc group by left(acKey, 2) order by 1",
     "13|2;95|1;a[|1"},
    {"InList", "select count(*) from tDoc where anQId in (1, 3, 7)", "2"},
    {"BetweenDates", "select count(*) from tDoc where adDate between '2013-01-01' and '2013-12-31'",
     "2"},
    {"KeyWithCharZero", "select count(*) from tDoc where acKey + CHAR(0) > '13-0002'", "3"},
    {"CreateAndDropDatabase",
     "CREATE DATABASE [Tmp 1] COLLATE Latin1_General_CI_AS; select collation_name, len(owner_sid) "
     "from sys.databases where name = 'tmp 1'; DROP DATABASE [Tmp 1]; select count(*) from "
     "sys.databases where name = 'Tmp 1'",
     "Latin1_General_CI_AS|28;0"},
    {"IsNullCutsToTheFirstType", "select isnull(cast(NULL as varchar(2)), 'abcdef')", "ab"},
    {"IsNullAndCoalesce",
     "select isnull(acName, '-'), coalesce(anValue, 0) from tDoc where "
     "anQId = 4",
     "-|0.00"},
    {"CoalesceSkipsNullLiterals", "select coalesce(NULL, 'abc'), coalesce(NULL, NULL, 5)", "abc|5"},
    {"DataLength", "select datalength(cast('abc' as varchar(max))), datalength(N'abc')", "3|6"},
    {"ScopeIdentityIsTheBatchs",
     "begin tran insert into tDoc (acKey) values ('s') select scope_identity() - @@identity, "
     "scope_identity() - anQId from tDoc where acKey = 's' rollback",
     "0|0"},
    {"ScopeIdentityOfAnotherBatch", "select scope_identity()", "NULL"},
    {"WaitForDelay", "waitfor delay '00:00:00.05' select 1", "1"},
};

class TsqlQueries : public Tsql, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P(TsqlQueries, GiveTheServersResult)
{
    const QueryCase& query = GetParam();
    QStringList rows;
    try {
        rows = Run(QString::fromUtf8(query.sql));
    } catch (const SqlError& error) {
        FAIL() << error.Number() << ": " << error.Message().toStdString();
    }
    EXPECT_EQ(rows.join(QLatin1Char(';')), QString::fromUtf8(query.rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, TsqlQueries, ::testing::ValuesIn(kQueries),
                         [](const auto& param) { return std::string(param.param.name); });

struct ErrorCase
{
    const char* name;
    const char* sql;
    int number;
    const char* check; // a query whose result shows that nothing changed
    const char* expected;
};

constexpr ErrorCase kErrors[] = {
    {"TruncationChangesNothing",
     "update tDoc set acName = 'this text is much longer than thirty characters' where anQId "
     "= 1",
     8152, "select acName from tDoc where anQId = 1", "Račun A"},
    {"ConversionInACondition", "select * from tDoc where anQId = 'abc'", 245, nullptr, nullptr},
    {"NullIntoNotNull", "insert into tDoc (acName) values ('x')", 515, "select count(*) from tDoc",
     "4"},
    {"MultiRowInsertIsAtomic",
     "insert into tDoc (acKey, acName) values ('ok', 'a'), ('too long for the key', 'b')", 8152,
     "select count(*) from tDoc", "4"},
    {"UnknownFunction", "select fNope()", 195, nullptr, nullptr},
    {"UndeclaredVariable", "select @nothing", 137, nullptr, nullptr},
    {"CommitWithoutBegin", "commit", 3902, nullptr, nullptr},
    {"ExplicitIdentity", "insert into tDoc (anQId, acKey) values (9, 'x')", 544, nullptr, nullptr},
    {"AmbiguousColumn", "select anQId from tDoc a, tDoc b", 209, nullptr, nullptr},
    {"NotACondition", "select 1 from tDoc where anQId", 4145, nullptr, nullptr},
    {"UnsupportedSet", "set rowcount 10", 102, nullptr, nullptr},
    {"CrossDatabase", "select * from master.dbo.tDoc", 102, nullptr, nullptr},
    {"CoalesceOfNullsOnly", "select coalesce(NULL, NULL)", 4127, nullptr, nullptr},
    {"RaiseError", "raiserror('Document %s has %d lines', 16, 2, 'A-1', 7)", 50000, nullptr,
     nullptr},
    {"RaiseErrorByUnknownNumber", "raiserror(50001, 16, 1)", 18054, nullptr, nullptr},
    {"RaiseErrorByReservedNumber", "raiserror(50000, 16, 1)", 2732, nullptr, nullptr},
    {"Throw", "throw 50001, 'The period is closed.', 1", 50001, nullptr, nullptr},
    {"ThrowBelowTheUserRange", "throw 49999, 'x', 1", 35100, nullptr, nullptr},
    {"RethrowOutsideCatch", "throw", 10704, nullptr, nullptr},
    {"WaitForNonsense", "waitfor delay 'soon'", 148, nullptr, nullptr},
};

class TsqlErrors : public Tsql, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(TsqlErrors, RaiseTheServersErrorAndChangeNothing)
{
    const ErrorCase& error = GetParam();
    try {
        Run(QString::fromUtf8(error.sql));
        ADD_FAILURE() << "no error";
    } catch (const SqlError& raised) {
        EXPECT_EQ(raised.Number(), error.number) << raised.Message().toStdString();
    }
    if (error.check) {
        EXPECT_EQ(Run(QString::fromUtf8(error.check)).join(QLatin1Char(';')),
                  QString::fromUtf8(error.expected));
    }
    EXPECT_EQ(s_executor->TransactionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TsqlErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Tsql, RaisesErrorsAsTheServerFormatsAndScopesThem)
{
    CollectingSink sink;
    s_executor->ExecuteBatch(
        QStringLiteral("raiserror('Document %s has %5d lines, %.2s %%', 16, 2, 'A-1', 7, 'abc') "
                       "raiserror('only information', 10, 1) select @@error"),
        sink);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].Number(), 50000);
    EXPECT_EQ(sink.errors[0].Severity(), 16);
    EXPECT_EQ(sink.errors[0].State(), 2);
    EXPECT_EQ(sink.errors[0].Message(), QStringLiteral("Document A-1 has     7 lines, ab %"));
    EXPECT_EQ(sink.infos, QStringList{QStringLiteral("50000: only information")});
    // The batch went on after RAISERROR; after THROW it does not.
    EXPECT_EQ(sink.rows, QStringList{QStringLiteral("0")});
    CollectingSink thrown;
    try {
        s_executor->ExecuteBatch(QStringLiteral("select 1; throw 50001, N'Closed.', 3; select 2"),
                                 thrown);
        ADD_FAILURE() << "THROW did not end the batch";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.Number(), 50001);
        EXPECT_EQ(error.Severity(), 16);
        EXPECT_EQ(error.State(), 3);
        EXPECT_EQ(error.Message(), QStringLiteral("Closed."));
    }
    EXPECT_EQ(thrown.rows, QStringList{QStringLiteral("1")});
}

TEST_F(Tsql, DataLengthOfALongValueIsABigint)
{
    const std::vector<ResultColumn> columns = s_executor->Describe(
        QStringLiteral("select datalength(cast('abc' as varbinary(max))), datalength('abc')"),
        QString());
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].type.kind, TypeKind::BigInt);
    EXPECT_EQ(columns[1].type.kind, TypeKind::Int);
}

TEST_F(Tsql, ScopeIdentityStaysInItsProcedure)
{
    Run(QStringLiteral("create procedure pAddDoc as insert into tDoc (acKey) values ('p')"));
    Run(QStringLiteral("begin tran"));
    const QStringList rows = Run(
        QStringLiteral("insert into tDoc (acKey) values ('outer') exec pAddDoc "
                       "select (select anQId from tDoc where acKey = 'outer') - scope_identity(), "
                       "(select anQId from tDoc where acKey = 'p') - @@identity"));
    Run(QStringLiteral("rollback"));
    EXPECT_EQ(rows, QStringList{QStringLiteral("0|0")});
}

TEST_F(Tsql, RollsBackOnlyTheFailedStatementInsideATransaction)
{
    Run(QStringLiteral("begin tran"));
    Run(QStringLiteral("insert into tDoc (acKey) values ('kept')"));
    EXPECT_THROW(Run(QStringLiteral("insert into tDoc (acKey) values ('far too long a key')")),
                 SqlError);
    EXPECT_EQ(s_executor->TransactionCount(), 1);
    EXPECT_EQ(Run(QStringLiteral("select count(*) from tDoc")).join(QLatin1Char(';')),
              QStringLiteral("5"));
    Run(QStringLiteral("rollback"));
    EXPECT_EQ(Run(QStringLiteral("select count(*) from tDoc")).join(QLatin1Char(';')),
              QStringLiteral("4"));
}

TEST_F(Tsql, GoesOnAfterAStatementErrorButNotAfterABatchError)
{
    CollectingSink sink;
    s_executor->ExecuteBatch(
        QStringLiteral("begin tran insert into tDoc (acKey) values ('one') "
                       "insert into tDoc (acKey) values ('far too long a key') "
                       "insert into tDoc (acKey) values ('two') "
                       "select count(*) from tDoc where acKey in ('one', 'two') rollback"),
        sink);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors.front().Number(), 8152);
    EXPECT_EQ(sink.rows, QStringList{QStringLiteral("2")});

    CollectingSink aborted;
    EXPECT_THROW(
        s_executor->ExecuteBatch(QStringLiteral("select * from tNothing select 1"), aborted),
        SqlError);
    EXPECT_TRUE(aborted.rows.isEmpty());
}

TEST_F(Tsql, RefusesTextNestedTooDeeplyInsteadOfOverflowingTheStack)
{
    for (const QString& sql : {QStringLiteral("select ") + QString(50000, QLatin1Char('(')) +
                                   QStringLiteral("1") + QString(50000, QLatin1Char(')')),
                               QStringLiteral("select 1") + QStringLiteral(" + 1").repeated(50000),
                               QStringLiteral("select 1") + QStringLiteral(" + 1").repeated(900)}) {
        try {
            Run(sql);
            ADD_FAILURE() << "no error";
        } catch (const SqlError& error) {
            EXPECT_EQ(error.Number(), 191);
        }
    }
}

TEST_F(Tsql, RejectsABatchWithASyntaxErrorBeforeRunningAnyOfIt)
{
    try {
        Run(QStringLiteral("insert into tDoc (acKey) values ('first') select from"));
        ADD_FAILURE() << "no error";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.Number(), 156);
    }
    EXPECT_EQ(Run(QStringLiteral("select count(*) from tDoc where acKey = 'first'"))
                  .join(QLatin1Char(';')),
              QStringLiteral("0"));
}

} // namespace
} // namespace kestrin::sandbox
