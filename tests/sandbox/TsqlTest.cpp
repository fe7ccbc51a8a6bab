// The T-SQL subset on its own, without the wire: statements as this system and its fixtures
// write them, run by the sandbox's executor against a fresh data folder.
#include "sandbox/Executor.h"
#include "sandbox/storage/Catalog.h"
#include "sandbox/tsql/CodePage.h"
#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace kestrin::sandbox {
namespace {

// Collects every result set as lines of "|"-joined values.
class CollectingSink : public ResultSink
{
public:
    // Each entry is one result row with its values joined by "|". Rows of every result set in a
    // batch are appended in order, with no marker between sets, so the expected strings in the
    // cases below list the rows of several SELECTs one after another.
    QStringList rows;
    // Ignored because Row receives the columns again with each row, and the formatting needs only
    // their types.
    void Columns(const std::vector<ResultColumn>&) override {}
    // Converts each cell by its kind into an SqlValue, then renders it with AsText using the
    // column's declared type. This keeps the scale of a decimal column, so 10.5 in a decimal(10,2)
    // column reads "10.50", as the DecimalScale case expects.
    void Row(const std::vector<ResultColumn>& columns, const Cell* cells) override
    {
        QStringList values;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Assumes cells holds one entry per column, in column order.
            const Cell& cell = cells[i];
            // A Null cell leaves this value default-constructed, and the IsNull check below relies
            // on that.
            SqlValue value;
            switch (cell.kind) {
            case Cell::Kind::Integer:
                value = cell.integer;
                break;
            case Cell::Kind::Real:
                value = cell.real;
                break;
            case Cell::Kind::Text:
                // Text cells carry UTF-8 bytes, so names such as 'Račun A' compare equal to the
                // UTF-8 literals in the expectations.
                value = QString::fromUtf8(cell.bytes);
                break;
            case Cell::Kind::Blob:
                value = cell.bytes.toByteArray();
                break;
            case Cell::Kind::Null:
                break;
            }
            // NULL is written as the bare word, so a NULL and the text 'NULL' look the same here;
            // no case depends on telling them apart.
            values << (IsNull(value) ? QStringLiteral("NULL") : AsText(value, columns[i].type));
        }
        rows << values.join(QLatin1Char('|'));
    }
    // The affected-row count is not checked by any test.
    void Done(std::optional<uint64_t>) override {}
    // Messages that are not errors, such as a RAISERROR of severity 10, are recorded as "number:
    // text", for example "50000: only information".
    void Info(int number, const QString& text) override
    {
        infos << QStringLiteral("%1: %2").arg(number).arg(text);
    }
    QStringList infos;
    // Errors the batch went on after are reported here, in order, so one batch can leave several.
    void Error(const SqlError& error) override { errors.push_back(error); }
    std::vector<SqlError> errors;
    // Database, transaction and return-status notifications are not needed by these tests.
    void DatabaseChanged(const QString&, const Database&) override {}
    void TransactionChanged(Transaction) override {}
    void ReturnStatus(int) override {}
};

// Fixture sharing one data folder, session and executor across all tests of a suite. Tests must
// therefore roll back the rows they add, and restore the rows they change, so that later tests
// still see the four fixture rows. Objects a test creates, such as pElsewhere or the tSeek tables,
// stay for the rest of the suite.
class Tsql : public ::testing::Test
{
protected:
    // gtest calls this once before each suite built on the fixture: Tsql itself, TsqlQueries and
    // TsqlErrors. Each suite therefore starts from a new temporary folder with identical data.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        // Prepares the folder's catalog before any executor opens it.
        Catalog::Create(s_folder->path(), QStringLiteral("x"));
        // The session state is created before the executor, which receives it by reference;
        // teardown releases them in the reverse order.
        s_state = std::make_unique<SessionState>();
        s_executor = std::make_unique<Executor>(s_folder->path(), *s_state);
        s_executor->Use(QStringLiteral("master"), nullptr);
        // Runs in order, one batch at a time, because each needs the previous one: USE needs the
        // database, and INSERT needs the table. The identity column numbers the four rows 1 to 4
        // in VALUES order ('95-0001' 1, '13-0002' 2, '13-0003' 3, 'a[b]%c' 4). Cases address rows
        // by these ids and expect a count of 4.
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
            // An error here leaves Run by an exception, so a broken fixture stops setup instead of
            // running the cases on partial data.
            Run(QString::fromUtf8(batch));
        }
    }
    static void TearDownTestSuite()
    {
        // The executor refers to the state and the folder, so it is released first.
        s_executor.reset();
        s_state.reset();
        s_folder.reset();
    }

    // The rows of a batch; raises its first error, also one after which the batch went on.
    static QStringList Run(const QString& sql)
    {
        // A fresh sink per call keeps the rows and errors of different batches apart.
        CollectingSink sink;
        // Errors that end the batch come out of ExecuteBatch as exceptions. Errors the batch
        // continued after land in the sink and are thrown below.
        s_executor->ExecuteBatch(sql, sink);
        // Once an error is thrown, the rows of statements that did succeed are not returned to the
        // caller.
        if (!sink.errors.empty()) {
            throw sink.errors.front();
        }
        return sink.rows;
    }

    // Inline statics need no definition outside the class. They are reset by TearDownTestSuite and
    // recreated for the next suite.
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::unique_ptr<SessionState> s_state;
    static inline std::unique_ptr<Executor> s_executor;
};

// One query and its expected output. The name becomes the gtest test name, so it must be a unique
// identifier.
struct QueryCase
{
    const char* name;
    const char* sql;
    // Within a row, values are joined by "|", and a NULL is written as NULL.
    const char* rows; // rows joined by ";"
};

// Cases run in this order against the suite's own fresh data. Cases that insert wrap the work in
// begin tran ... rollback so later cases still count four rows. IdentityOfTheLastInsert expects 5
// because it is the suite's first insert after identities 1 to 4.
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
    {"LikePatternOfEachRow",
     "select a.acKey from tDoc a join tDoc b on b.anQId <= a.anQId "
     "where a.acKey like b.acKey order by 1",
     "13-0002;13-0003;95-0001"},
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
    {"DecimalCastRoundsHalfAwayFromZero",
     "select cast(1.005 as decimal(5,2)), cast(-1.005 as decimal(5,2)), cast(1.004 as "
     "decimal(5,2)), cast('2.675' as numeric(4,2)), cast(2.5 as int)",
     "1.01|-1.01|1.00|2.68|2"},
    {"DecimalKeepsEveryDigit",
     "select 12345678901234.5678 + 0, cast('-99999999999999999999999999999999999999' as "
     "decimal(38,0)), cast(1 as decimal(38,37)) / 3",
     "12345678901234.5678|-99999999999999999999999999999999999999|"
     "0.3333333333333333333333333333333333333"},
    {"DecimalResultScales", "select 2.0/3, 2.0/3.0, 0.1 + 0.2, 1.5 * 1.5, 7.5 % 2, -0.5",
     "0.666666666666|0.666666|0.3|2.25|1.5|-0.5"},
    {"DecimalColumnComparesAndSorts",
     "select anValue from tDoc where anValue > -1 and anValue <> 0.001 order by anValue desc",
     "10.50;0.00"},
    {"DecimalInAndBetween",
     "select count(*) from tDoc where anValue in (10.5, -2) or anQId between 3.5 and 4", "3"},
    {"DecimalAggregates", "select sum(anValue), avg(anValue), min(anValue), max(anValue) from tDoc",
     "8.50|2.833333|-2.00|10.50"},
    {"DecimalWithIntegersAndFloats",
     "select anQId * anValue, anValue + 0.5e0, anValue / anQId, case when anQId > 0 then anValue "
     "else anQId end from tDoc where anQId = 1",
     "10.50|11|10.5000000000000|10.50"},
    {"DecimalRoundingFunctions",
     "select round(748.58, -1), round(1.2345, 2, 1), round(1.2355, 3), floor(-1.5), ceiling(1.2), "
     "abs(-3.50)",
     "750.00|1.2300|1.2360|-2|2|3.50"},
    {"DecimalAsText",
     "select cast(-0.5 as varchar(10)) + ' ' + cast(cast(3 as decimal(5,2)) as "
     "varchar(10)) + ' ' + cast(len(10.50) as varchar)",
     "-0.5 3.00 5"},
    {"TryCatchGivesTheErrorsFacts",
     "begin try\n  select 1/0\n  select 'not reached'\nend try\nbegin catch\n  select "
     "error_number(), error_message(), error_severity(), error_state(), error_line(), "
     "error_procedure(), @@error\nend catch\nselect error_number()",
     "8134|Divide by zero error encountered.|16|1|2|NULL|8134;NULL"},
    {"TryCatchCatchesRaiseErrorAndStatementErrors",
     "begin try raiserror('Document %s is closed', 16, 4, 'A-1') end try begin catch select "
     "error_number(), error_message(), error_state() end catch; begin try insert into tDoc "
     "(acName) values ('x') end try begin catch select error_number(), count(*) from tDoc end "
     "catch",
     "50000|Document A-1 is closed|4;515|4"},
    {"TryCatchNests",
     "begin try begin try throw 50001, 'inner', 1 end try begin catch select error_message(); "
     "throw 50002, 'outer', 2 end catch end try begin catch select error_number(), "
     "error_message() end catch",
     "inner;50002|outer"},
    {"UniqueIdentifierOrderAndComparison",
     "create table tGuid (id uniqueidentifier, n int); insert into tGuid values "
     "('8DD5BCA5-6ABE-4F73-B4B7-393AE6BBB849', 1), ('55666bee-b3a0-4bf5-81a7-86ff976e763f', 2), "
     "('01000000-0000-0000-0000-000000000000', 3); select n from tGuid order by id; select n from "
     "tGuid where id = '55666BEE-B3A0-4BF5-81A7-86FF976E763F'; select n from tGuid where id > "
     "cast('8DD5BCA5-6ABE-4F73-B4B7-393AE6BBB849' as uniqueidentifier); drop table tGuid",
     "3;1;2;2;2"},
    {"UniqueIdentifierConversions",
     "select cast(cast('6f9619ff-8b86-d011-b42d-00c04fc964ff' as uniqueidentifier) as "
     "varchar(36)), cast(cast('6F9619FF-8B86-D011-B42D-00C04FC964FF' as uniqueidentifier) as "
     "varbinary(16)), cast(0xff19966f868b11d0b42d00c04fc964ff as uniqueidentifier), "
     "datalength(newid()), case when newid() = newid() then 1 else 0 end",
     "6F9619FF-8B86-D011-B42D-00C04FC964FF|0xFF19966F868B11D0B42D00C04FC964FF|"
     "6F9619FF-8B86-D011-B42D-00C04FC964FF|16|0"},
    {"DecimalsInAUnionSortWithIntegers",
     "select anValue from tDoc where anValue is not null union select 5 union select -2 order by "
     "1",
     "-2.00;0.00;5.00;10.50"},
    {"DecimalVariables",
     "declare @d decimal(38,10) = 1234567890123456789012345678.0123456789; select @d * 2, @d / 7",
     "2469135780246913578024691356.024691|176366841446208112716049382.5731922398"},
};

// Its own suite, so SetUpTestSuite builds a separate folder for these cases.
class TsqlQueries : public Tsql, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P(TsqlQueries, GiveTheServersResult)
{
    const QueryCase& query = GetParam();
    QStringList rows;
    // An SqlError becomes a test failure showing the error's number and message, instead of an
    // exception escaping the test.
    try {
        rows = Run(QString::fromUtf8(query.sql));
    } catch (const SqlError& error) {
        FAIL() << error.Number() << ": " << error.Message().toStdString();
    }
    // Rows are joined by ";" to match QueryCase::rows, for example "13-0002;13-0003" for
    // LikeRange.
    EXPECT_EQ(rows.join(QLatin1Char(';')), QString::fromUtf8(query.rows));
}

// Uses each case's name as the test name, so failures are reported by case.
INSTANTIATE_TEST_SUITE_P(Cases, TsqlQueries, ::testing::ValuesIn(kQueries),
                         [](const auto& param) { return std::string(param.param.name); });

// One statement that must fail. Optionally it also names a query that proves the failed statement
// left the data as it was.
struct ErrorCase
{
    const char* name;
    const char* sql;
    // Number of the first error the batch reports.
    int number;
    const char* check; // a query whose result shows that nothing changed
    // Rows of check joined by ";". Read only when check is not null.
    const char* expected;
};

// Check values reflect the four fixture rows and the original values, for example "4" for the
// count after NullIntoNotNull and "10.50" for row 1's anValue after the overflowing update.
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
    {"DecimalColumnOverflowChangesNothing", "update tDoc set anValue = 123456789.5 where anQId = 1",
     8115, "select anValue from tDoc where anQId = 1", "10.50"},
    {"DecimalLiteralOfTooManyDigits", "select 123456789012345678901234567890123456789.5", 1007,
     nullptr, nullptr},
    {"DecimalDividedByZero", "select 1.5 / 0", 8134, nullptr, nullptr},
    {"DecimalFromMalformedText", "select cast('1.2.3' as decimal(5,2))", 8114, nullptr, nullptr},
    {"RethrowInCatch", "begin try throw 50010, 'inner', 3 end try begin catch throw; end catch",
     50010, nullptr, nullptr},
    {"TryCatchLeavesAMissingTableToTheBatch",
     "begin try select * from tNope end try begin catch select 1 end catch", 208, nullptr, nullptr},
    {"RaiseErrorWithTextForANumber", "raiserror('%d lines', 16, 1, 'abc')", 2786, nullptr, nullptr},
    {"RaiseErrorWithANumberForText", "raiserror('%s', 16, 1, 5)", 2786, nullptr, nullptr},
    {"RaiseErrorWithADecimalArgument", "raiserror('%d', 16, 1, 1.5)", 2748, nullptr, nullptr},
    {"UniqueIdentifierFromMalformedText",
     "select cast('6F9619FF-8B86-D011-B42D' as uniqueidentifier)", 8169, nullptr, nullptr},
    {"UniqueIdentifierArithmetic", "select newid() + 1", 8117, nullptr, nullptr},
    {"UniqueIdentifierToInt", "select cast(newid() as int)", 529, nullptr, nullptr},
};

// Its own suite, so it gets a separate fresh folder like TsqlQueries.
class TsqlErrors : public Tsql, public ::testing::WithParamInterface<ErrorCase>
{
};

// Besides the error number, checks that a failed statement outside a transaction leaves no
// transaction open. Any open transaction would carry over to the following cases through the
// shared executor.
TEST_P(TsqlErrors, RaiseTheServersErrorAndChangeNothing)
{
    const ErrorCase& error = GetParam();
    try {
        Run(QString::fromUtf8(error.sql));
        // Reached only when the batch finished without any error.
        ADD_FAILURE() << "no error";
    } catch (const SqlError& raised) {
        EXPECT_EQ(raised.Number(), error.number) << raised.Message().toStdString();
    }
    // Runs after the failure, on the same session, so it reads the state the failed statement
    // left.
    if (error.check) {
        EXPECT_EQ(Run(QString::fromUtf8(error.check)).join(QLatin1Char(';')),
                  QString::fromUtf8(error.expected));
    }
    EXPECT_EQ(s_executor->TransactionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TsqlErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& param) { return std::string(param.param.name); });

// Calls ExecuteBatch directly with its own sink, because Run would throw at the first error and
// discard the informational message and the later row.
TEST_F(Tsql, RaisesErrorsAsTheServerFormatsAndScopesThem)
{
    CollectingSink sink;
    s_executor->ExecuteBatch(
        QStringLiteral("raiserror('Document %s has %5d lines, %.2s %%', 16, 2, 'A-1', 7, 'abc') "
                       "raiserror('only information', 10, 1) select @@error"),
        sink);
    // Only the severity-16 RAISERROR counts as an error; the severity-10 one goes to Info.
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].Number(), 50000);
    EXPECT_EQ(sink.errors[0].Severity(), 16);
    EXPECT_EQ(sink.errors[0].State(), 2);
    // The format is applied as the arguments are consumed: %5d pads 7 to five places ("    7"),
    // %.2s cuts 'abc' to "ab", and %% gives "%".
    EXPECT_EQ(sink.errors[0].Message(), QStringLiteral("Document A-1 has     7 lines, ab %"));
    EXPECT_EQ(sink.infos, QStringList{QStringLiteral("50000: only information")});
    // The batch went on after RAISERROR; after THROW it does not.
    EXPECT_EQ(sink.rows, QStringList{QStringLiteral("0")});
    // A separate sink shows which rows were sent before THROW ended the batch.
    CollectingSink thrown;
    try {
        s_executor->ExecuteBatch(QStringLiteral("select 1; throw 50001, N'Closed.', 3; select 2"),
                                 thrown);
        // Reached only if ExecuteBatch returned, meaning the statement after THROW could also have
        // run.
        ADD_FAILURE() << "THROW did not end the batch";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.Number(), 50001);
        // THROW is expected to report severity 16 even though the statement gives none.
        EXPECT_EQ(error.Severity(), 16);
        EXPECT_EQ(error.State(), 3);
        EXPECT_EQ(error.Message(), QStringLiteral("Closed."));
    }
    // The row of the statement before THROW stays in the sink, and "select 2" adds nothing.
    EXPECT_EQ(thrown.rows, QStringList{QStringLiteral("1")});
}

// Each overflow must report error 8115, with the message naming the type the value came from.
TEST_F(Tsql, NamesTheSourceOfADecimalOverflowAsTheServer)
{
    // Pairs of a query and the source text expected in the message. For example, casting 123.456
    // to decimal(4,2) leaves room for only two integer digits, and the message names numeric as
    // the source.
    const char* cases[][2] = {
        {"select cast(123.456 as decimal(4,2))", "numeric to data type numeric"},
        {"select cast(100000 as decimal(5,2))", "int to data type numeric"},
        {"select cast('1000' as decimal(5,2))", "varchar to data type numeric"},
        {"select cast(1e10 as decimal(5,2))", "float to data type numeric"},
        {"select cast(99999999999999999999999999999999999999 as decimal(38,0)) + 1",
         "expression to data type numeric"},
        {"select cast(cast(1e10 as decimal(12,0)) as int)", "numeric to data type int"},
    };
    // Each case is checked on its own, and the query is streamed with any failed expectation.
    for (const auto& [sql, source] : cases) {
        try {
            Run(QString::fromUtf8(sql));
            ADD_FAILURE() << "no error: " << sql;
        } catch (const SqlError& error) {
            EXPECT_EQ(error.Number(), 8115) << sql;
            EXPECT_EQ(error.Message(), QStringLiteral("Arithmetic overflow error converting %1.")
                                           .arg(QString::fromUtf8(source)))
                << sql;
        }
    }
}

// Checks result types without reading the rows: Describe gives the columns a query would return,
// and each type is compared by Name().
TEST_F(Tsql, GivesResultsTheServersTypes)
{
    // The worked numbers follow the server's rules. For decimal(5,2)+decimal(7,4), scale is
    // max(2,4)=4 and integer digits are max(3,3)=3, plus 1, giving decimal(8,4). For
    // decimal(30,20)*decimal(30,20), precision 61 and scale 40 are cut to 38, and the scale drops
    // by 23 to 17. With scale 10 each, the product's scale of 20 would drop below 6, so it stays
    // at 6.
    const char* cases[][2] = {
        {"select cast(1 as decimal(5,2)) + cast(1 as decimal(7,4))", "decimal(8,4)"},
        {"select cast(1 as decimal(38,10)) + cast(1 as decimal(38,10))", "decimal(38,10)"},
        {"select cast(1 as decimal(30,20)) * cast(1 as decimal(30,20))", "decimal(38,17)"},
        {"select cast(1 as decimal(30,10)) * cast(1 as decimal(30,10))", "decimal(38,6)"},
        {"select cast(1 as decimal(5,2)) / cast(1 as decimal(7,4))", "decimal(17,10)"},
        {"select 2.0 / 3", "decimal(13,12)"},
        {"select cast(1 as decimal(10,4)) % 3", "decimal(10,4)"},
        {"select anValue * anQId from tDoc", "decimal(21,2)"},
        {"select sum(anValue), avg(anValue) from tDoc", "decimal(38,2)|decimal(38,6)"},
        {"select floor(anValue) from tDoc", "decimal(10,0)"},
        {"select case when 1 = 1 then cast(1 as decimal(5,2)) else cast(1 as decimal(10,4)) end",
         "decimal(10,4)"},
        {"select newid(), isnull(cast(NULL as uniqueidentifier), "
         "'6F9619FF-8B86-D011-B42D-00C04FC964FF')",
         "uniqueidentifier|uniqueidentifier"},
    };
    // All columns of a query are joined by "|" so that a query with two results is compared in one
    // step.
    for (const auto& [sql, types] : cases) {
        QStringList names;
        for (const ResultColumn& column : s_executor->Describe(QString::fromUtf8(sql), QString())) {
            names << column.type.Name();
        }
        EXPECT_EQ(names.join(QLatin1Char('|')), QString::fromUtf8(types)) << sql;
    }
}

// A second executor on the same folder acts as another session. It has its own state and begins in
// no database until Use.
TEST_F(Tsql, ATransactionThatReadsBeforeItChangesSeesOthersCommitsAndGoesOn)
{
    SessionState otherState;
    Executor other(s_folder->path(), otherState);
    other.Use(QStringLiteral("Semantics"), nullptr);
    CollectingSink otherSink;
    // BEGIN TRAN leaves the shared session's transaction open after this batch, and it stays open
    // until the rollback in the next batch.
    EXPECT_EQ(Run(QStringLiteral("begin tran select acName from tDoc where anQId = 1")),
              QStringList{QStringLiteral("Račun A")});
    // The other session changes row 1 while this transaction has only read it.
    other.ExecuteBatch(QStringLiteral("update tDoc set acName = 'changed' where anQId = 1"),
                       otherSink);
    // The update must not wait on or fail against the open transaction, since that transaction has
    // only read the row.
    ASSERT_TRUE(otherSink.errors.empty());
    // Read committed: the next read sees the other session's change, and the change here takes
    // the lock the other session has released (no 1205).
    EXPECT_EQ(Run(QStringLiteral("select acName from tDoc where anQId = 1 update tDoc set acName "
                                 "= 'mine' where anQId = 1 select acName from tDoc where anQId = "
                                 "1 rollback")),
              (QStringList{QStringLiteral("changed"), QStringLiteral("mine")}));
    // Restores the fixture value, so later tests in the suite still read 'Račun A' for row 1.
    other.ExecuteBatch(QStringLiteral("update tDoc set acName = 'Račun A' where anQId = 1"),
                       otherSink);
    EXPECT_TRUE(otherSink.errors.empty());
}

// Counts this process's open file descriptors through /proc, so the test runs only where that
// directory exists.
TEST_F(Tsql, KeepsOnlyTheDatabaseItIsInOpen)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    if (!descriptors.exists()) {
        GTEST_SKIP() << "no /proc/self/fd to count open files";
    }
    // The lambda counts every entry, including device and socket descriptors, not just regular
    // files.
    const auto open = [&] {
        return descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    // Visits master and Semantics once beforehand, so files those two keep open are already part
    // of the baseline count.
    Run(QStringLiteral("use master use Semantics"));
    const qsizetype before = open();
    // After passing through four other databases and returning, no file of those databases may
    // remain open.
    Run(QStringLiteral("use master select 1 use tempdb select 1 use model select 1 use msdb "
                       "select 1 use Semantics"));
    EXPECT_EQ(open(), before);
    // A procedure cannot leave the database it runs in.
    Run(QStringLiteral("create procedure pElsewhere as use master"));
    try {
        Run(QStringLiteral("exec pElsewhere"));
        ADD_FAILURE() << "USE ran in a procedure";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.Number(), 154);
    }
    // After the refused USE, the session is still in Semantics.
    EXPECT_EQ(Run(QStringLiteral("select db_name()")), QStringList{QStringLiteral("Semantics")});
}

// DATALENGTH of a max-length value is typed bigint, while DATALENGTH of a sized value stays int.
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
    // The procedure stays in the suite's database. Its insert is the one @@IDENTITY must report
    // after the call.
    Run(QStringLiteral("create procedure pAddDoc as insert into tDoc (acKey) values ('p')"));
    // Opened in its own batch so the transaction spans the following batch and is rolled back in a
    // later one.
    Run(QStringLiteral("begin tran"));
    // SCOPE_IDENTITY keeps the outer insert's id even though the procedure inserted later.
    // @@IDENTITY follows the procedure's insert, so both differences are 0.
    const QStringList rows = Run(
        QStringLiteral("insert into tDoc (acKey) values ('outer') exec pAddDoc "
                       "select (select anQId from tDoc where acKey = 'outer') - scope_identity(), "
                       "(select anQId from tDoc where acKey = 'p') - @@identity"));
    // Removes both inserted rows, so the table is back to its four fixture rows.
    Run(QStringLiteral("rollback"));
    EXPECT_EQ(rows, QStringList{QStringLiteral("0|0")});
}

TEST_F(Tsql, RollsBackOnlyTheFailedStatementInsideATransaction)
{
    // Each statement is a separate batch on the same session, so the transaction stays open
    // between them.
    Run(QStringLiteral("begin tran"));
    Run(QStringLiteral("insert into tDoc (acKey) values ('kept')"));
    // An 18-character key does not fit varchar(13), so the statement fails with a truncation
    // error.
    EXPECT_THROW(Run(QStringLiteral("insert into tDoc (acKey) values ('far too long a key')")),
                 SqlError);
    // The failed statement must not end the transaction that was opened earlier.
    EXPECT_EQ(s_executor->TransactionCount(), 1);
    // 5 is the four fixture rows plus 'kept'; the failed insert added nothing.
    EXPECT_EQ(Run(QStringLiteral("select count(*) from tDoc")).join(QLatin1Char(';')),
              QStringLiteral("5"));
    Run(QStringLiteral("rollback"));
    // The rollback also removes 'kept', leaving only the four fixture rows.
    EXPECT_EQ(Run(QStringLiteral("select count(*) from tDoc")).join(QLatin1Char(';')),
              QStringLiteral("4"));
}

TEST_F(Tsql, GoesOnAfterAStatementErrorButNotAfterABatchError)
{
    CollectingSink sink;
    // Calls ExecuteBatch directly so that rows produced after the statement error can still be
    // seen.
    s_executor->ExecuteBatch(
        QStringLiteral("begin tran insert into tDoc (acKey) values ('one') "
                       "insert into tDoc (acKey) values ('far too long a key') "
                       "insert into tDoc (acKey) values ('two') "
                       "select count(*) from tDoc where acKey in ('one', 'two') rollback"),
        sink);
    // Only the middle insert fails, with 8152. The batch goes on, so 'one' and 'two' are counted
    // as 2, and the final rollback removes them.
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors.front().Number(), 8152);
    EXPECT_EQ(sink.rows, QStringList{QStringLiteral("2")});

    CollectingSink aborted;
    // A missing table ends the whole batch: ExecuteBatch throws, and "select 1" never runs.
    EXPECT_THROW(
        s_executor->ExecuteBatch(QStringLiteral("select * from tNothing select 1"), aborted),
        SqlError);
    EXPECT_TRUE(aborted.rows.isEmpty());
}

// LIKE on a key column reads only the part of the key's order that the pattern's leading
// characters allow; what it finds, and in which order, must be what reading every row finds
// (NOT ... NOT LIKE reads every row). The keys put every character of the column's code page
// after and before those leading characters, under collations with contractions, without case,
// without accents and binary.
TEST_F(Tsql, LikeOnAKeyColumnFindsWhatReadingEveryRowFinds)
{
    // A collation and the code page whose bytes supply that collation's characters.
    struct Table
    {
        const char* collation;
        int codePage;
    };
    constexpr Table kTables[] = {
        {"Slovenian_CI_AS", 1250},        {"Croatian_CS_AS", 1250},
        {"Hungarian_CI_AI", 1250},        {"Czech_CI_AS", 1250},
        {"Latin1_General_BIN2", 1252},    {"SQL_Latin1_General_CP1_CI_AS", 1252},
        {"Cyrillic_General_CI_AS", 1251},
    };
    struct Pattern
    {
        const char* like;
        bool finds; // some key matches
    };
    // Each pattern is written as SQL text. @text and @unicode are declared in the variables prefix
    // below; NULL must match no key.
    constexpr Pattern kPatterns[] = {
        {"'95-0%'", true},
        {"'95-0'", true},
        {"'95-0_'", true},
        {"'95-0[a-c]%'", true},
        {"'95-0%x'", true},
        {"'95-%'", true},
        {"'9%'", true},
        {"'-%'", true},
        {"' %'", true},
        {"'~%'", true},
        {"'95-0l%'", true},
        {"'95-0C%'", true},
        {"'%0%'", true},
        {"'95-0[%'", true},
        {"'95-0!' ESCAPE '!'", true},
        {"'95!-0%' ESCAPE '!'", true},
        {"'95-0!%' ESCAPE '!'", true},
        {"@text", true},
        {"@unicode", true},
        {"'95-1%'", false},
        {"'x95-0%'", true},
        {"NULL", false},
    };
    // Each collation gets its own table, since the key order and key equality depend on it.
    for (const Table& table : kTables) {
        SCOPED_TRACE(table.collation);
        // The table name includes the collation, for example tSeek_Czech_CI_AS, which the ESCAPE
        // check at the end reads.
        const QString name = QStringLiteral("tSeek_%1").arg(QString::fromLatin1(table.collation));
        // Dereferenced directly, so every code page listed in kTables must be known to
        // CodePage::ForNumber.
        const CodePage& page = *CodePage::ForNumber(table.codePage);
        // Keys around the prefix "95-0". They include shorter prefixes, and variants that differ
        // only by a soft hyphen or by an en dash in place of the hyphen.
        QStringList keys = {QStringLiteral("95-0"), QStringLiteral("95-"), QStringLiteral("95"),
                            QStringLiteral("9\u00AD5-0x"), QStringLiteral("95\u20130x")};
        // For each byte from 0x20 to 0xFF, with c the byte decoded in the table's code page, adds
        // three keys: "95-0c", "95-0cx" and "c95-0". These place every character of the page
        // after, inside and before the prefix.
        for (int byte = 0x20; byte <= 0xFF; ++byte) {
            const QString character = page.Decode(QByteArray(1, char(byte)));
            keys << QStringLiteral("95-0") + character << QStringLiteral("95-0%1x").arg(character)
                 << character + QStringLiteral("95-0");
        }
        // Letter sequences that some of these collations treat as contractions, placed right after
        // the prefix.
        keys << QStringLiteral("95-0lj") << QStringLiteral("95-0ch") << QStringLiteral("95-0dzs");
        // Keys equal under the collation are kept once, as a key column must.
        QString batch = QStringLiteral("CREATE TABLE %1 (acKey varchar(20) COLLATE %2 NOT NULL "
                                       "PRIMARY KEY);")
                            .arg(name, QString::fromLatin1(table.collation));
        // Each key is copied, so doubling its quotes for the SQL literal leaves the list itself
        // unchanged.
        for (QString key : keys) {
            key.replace(QLatin1Char('\''), QStringLiteral("''"));
            batch += QStringLiteral("IF NOT EXISTS (SELECT 1 FROM %1 WHERE acKey = '%2') "
                                    "INSERT INTO %1 VALUES ('%2');")
                         .arg(name, key);
        }
        // The whole table is filled in one batch. Any error thrown here stops the test for all
        // later collations.
        Run(batch);
        // Prepended to every query, so the @text and @unicode patterns exist in each batch.
        const QString variables =
            QStringLiteral("DECLARE @text varchar(20), @unicode nvarchar(20); "
                           "SET @text = '95-0%'; SET @unicode = N'95-0_'; ");
        for (const Pattern& pattern : kPatterns) {
            const QString like = QString::fromLatin1(pattern.like);
            SCOPED_TRACE(like.toStdString());
            // Rows joined, so that a difference reads as text.
            const auto run = [&](const char* sql) {
                return Run(variables + QString::fromLatin1(sql).arg(name, like))
                    .join(QLatin1Char('|'))
                    .toStdString();
            };
            // Wrapping the condition as NOT ... NOT LIKE reads every row, so this result is the
            // reference for the other forms.
            const std::string every =
                run("SELECT acKey FROM %1 WHERE NOT (acKey NOT LIKE %2) ORDER BY acKey");
            // An empty result must mean the pattern is expected to find nothing.
            EXPECT_EQ(!every.empty(), pattern.finds);
            // The LIKE form, which reads only part of the key order, must give the same keys in
            // the same order as the reference.
            EXPECT_EQ(run("SELECT acKey FROM %1 WHERE acKey LIKE %2 ORDER BY acKey"), every);
            EXPECT_EQ(run("SELECT COUNT(*) FROM %1 WHERE acKey LIKE %2"),
                      run("SELECT COUNT(*) FROM %1 WHERE NOT (acKey NOT LIKE %2)"));
            // TOP 3 in descending order checks the end of the range, read backwards.
            EXPECT_EQ(run("SELECT TOP 3 acKey FROM %1 WHERE acKey LIKE %2 ORDER BY acKey DESC"),
                      run("SELECT TOP 3 acKey FROM %1 WHERE NOT (acKey NOT LIKE %2) "
                          "ORDER BY acKey DESC"));
        }
    }
    // A wrong escape character is still reported for the rows read.
    try {
        // A two-character ESCAPE is invalid, and error 506 must still come, even though the
        // pattern's prefix could limit which rows are read.
        Run(QStringLiteral("SELECT acKey FROM tSeek_Slovenian_CI_AS WHERE acKey LIKE '95-0%' "
                           "ESCAPE 'ab'"));
        ADD_FAILURE() << "no error";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.Number(), 506);
    }
}

TEST_F(Tsql, RefusesTextNestedTooDeeplyInsteadOfOverflowingTheStack)
{
    // Three texts: 50000 nested parentheses, 50000 chained additions and 900 chained additions.
    // Each must be refused with error 191.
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
        // The syntax error comes after a valid insert. Error 156 must come before anything runs,
        // so the insert is never executed.
        Run(QStringLiteral("insert into tDoc (acKey) values ('first') select from"));
        ADD_FAILURE() << "no error";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.Number(), 156);
    }
    // No 'first' row exists, which shows that no part of the rejected batch ran.
    EXPECT_EQ(Run(QStringLiteral("select count(*) from tDoc where acKey = 'first'"))
                  .join(QLatin1Char(';')),
              QStringLiteral("0"));
}

} // namespace
} // namespace kestrin::sandbox
