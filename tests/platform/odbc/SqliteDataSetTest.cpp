// Generic dataset behaviour through a real ODBC driver over a real database: SQLite's.
#include "platform/odbc/MSDataSet.h"
#include "platform/odbc/OdbcApi.h"

#include <QTemporaryDir>

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

class SqliteDataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection.Driver = QStringLiteral("SQLite3");
        connection.Database = dir.filePath("test.db");
        Exec("create table t (id integer primary key, name varchar(20), wide nvarchar(20), "
             "amount float, price decimal(10,2), born datetime, flag bit, note text, data blob)");
        Exec("insert into t values (1, 'one', 'ena', 1.5, 10.25, '2024-02-29 13:45:30.123', 1, "
             "'a long note', x'00ff10')");
        Exec("insert into t (id, name) values (2, 'two')");
        Exec("create table dup (a integer, b varchar(10))");
        Exec("insert into dup values (1, 'x'), (1, 'x'), (2, NULL), (2, NULL)");
    }

    void Exec(const char* sql)
    {
        TMSQuery q;
        q.SetConnection(&connection);
        q.SQL.SetText(QString::fromUtf8(sql));
        q.Execute();
    }

    int Count(const char* sql)
    {
        TMSQuery q;
        q.SetConnection(&connection);
        q.SQL.SetText(QString::fromUtf8(sql));
        q.Open();
        return q.Fields(0)->AsInteger();
    }

    QTemporaryDir dir;
    TMSConnection connection;
};

TEST_F(SqliteDataSetTest, OpenReadsTypedColumns)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select * from t order by id");
    q.Open();
    EXPECT_TRUE(connection.Connected()); // opened on demand
    EXPECT_EQ(connection.Dialect(), SqlDialect::SQLite);
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("id")->AsInteger(), 1);
    EXPECT_EQ(q.FieldByName("name")->AsString(), "one");
    EXPECT_EQ(q.FieldByName("wide")->AsString(), "ena");
    EXPECT_EQ(q.FieldByName("amount")->AsFloat(), 1.5);
    EXPECT_EQ(q.FieldByName("born")->AsDateTime(),
              QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30, 123), Qt::UTC));
    EXPECT_TRUE(q.FieldByName("flag")->AsBoolean());
    EXPECT_EQ(q.FieldByName("note")->AsString(), "a long note");
    EXPECT_EQ(q.FieldByName("data")->AsBytes(), QByteArray("\x00\xff\x10", 3));
    q.Next();
    EXPECT_TRUE(q.FieldByName("amount")->IsNull());
    EXPECT_TRUE(q.FieldByName("note")->IsNull());
}

TEST_F(SqliteDataSetTest, ParametersTravelBound)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select id from t where name = :name or id = :id");
    q.ParamByName("name").SetAsString("x' or '1'='1");
    q.ParamByName("id").SetAsInteger(2);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Fields(0)->AsInteger(), 2);
}

TEST_F(SqliteDataSetTest, ExecuteReportsTheRowsItChanged)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("update dup set b = :b where a = :a");
    q.ParamByName("b").SetAsString("w");
    q.ParamByName("a").SetAsInteger(1);
    q.Execute();
    EXPECT_EQ(q.RowsAffected(), 2);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(Count("select count(*) from dup where b = 'w'"), 2);
}

TEST_F(SqliteDataSetTest, FetchingInBlocksReadsEveryRowOnce)
{
    Exec("create table many (n integer)");
    Exec("with recursive c(n) as (select 1 union all select n + 1 from c where n < 1000) "
         "insert into many select n from c");
    for (bool fetchAll : {true, false}) {
        TMSQuery q;
        q.SetConnection(&connection);
        q.SetFetchAll(fetchAll);
        q.FetchRows = 7;
        q.SQL.SetText("select n from many order by n");
        q.Open();
        EXPECT_EQ(q.AllRowsFetched(), fetchAll);
        long long sum = 0;
        int expected = 1;
        for (; !q.Eof(); q.Next())
            EXPECT_EQ(q.Fields(0)->AsInteger(), expected++);
        for (q.First(); !q.Eof(); q.Next())
            sum += q.Fields(0)->AsInteger();
        EXPECT_EQ(sum, 500500) << fetchAll;
        EXPECT_EQ(q.RecordCount(), 1000);
    }
}

TEST_F(SqliteDataSetTest, EditWritesBackOnlyTheChangedColumnsOfThatRow)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.Options.StrictUpdate = true;
    q.SQL.SetText("select id, name, amount from t where id = 1");
    q.Open();
    q.Edit();
    q.FieldByName("name")->SetAsString(QStringLiteral("ČŠŽ"));
    q.Post();
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_EQ(Count("select count(*) from t where name = 'ČŠŽ' and amount = 1.5 and id = 1"), 1);
    EXPECT_EQ(Count("select count(*) from t where id = 2 and name = 'two'"), 1);
}

TEST_F(SqliteDataSetTest, WithoutAKeyOneOfSeveralEqualRowsChanges)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select a, b from dup order by a");
    q.Open();
    q.Edit();
    q.FieldByName("b")->SetAsString("y");
    q.Post();
    EXPECT_EQ(Count("select count(*) from dup where b = 'y'"), 1);
    // Null original values are matched too.
    q.Last();
    q.Edit();
    q.FieldByName("b")->SetAsString("z");
    q.Post();
    EXPECT_EQ(Count("select count(*) from dup where a = 2 and b = 'z'"), 1);
    EXPECT_EQ(Count("select count(*) from dup where a = 2 and b is null"), 1);
}

TEST_F(SqliteDataSetTest, AppendInsertsARow)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select id, name, data from t");
    q.Open();
    q.Append();
    q.FieldByName("id")->SetAsInteger(7);
    q.FieldByName("name")->SetAsString("seven");
    q.FieldByName("data")->SetAsBytes(QByteArray(20000, '\x7f'));
    q.Post();
    EXPECT_EQ(
        Count("select count(*) from t where id = 7 and name = 'seven' and length(data) = 20000"),
        1);
}

TEST_F(SqliteDataSetTest, ARefusedPostRaisesTheDriversMessage)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select id from t");
    q.Open();
    q.Append();
    q.FieldByName("id")->SetAsInteger(1); // duplicate key
    try {
        q.Post();
        FAIL();
    } catch (const EOdbcError& e) {
        EXPECT_FALSE(e.Message().startsWith(QLatin1Char('['))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("UNIQUE", Qt::CaseInsensitive))
            << e.Message().toStdString();
    }
    EXPECT_EQ(q.State(), TDataSetState::dsInsert);
}

TEST_F(SqliteDataSetTest, UpdatesNeedOneTable)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select a, b from (select * from dup) x where a = 1");
    q.Open();
    q.Edit();
    q.FieldByName("b")->SetAsString("q");
    EXPECT_THROW(q.Post(), EDatabaseError);
    q.Cancel();
    q.Close();
    q.UpdatingTable = "dup";
    q.Open();
    q.Edit();
    q.FieldByName("b")->SetAsString("q");
    q.Post();
    EXPECT_EQ(Count("select count(*) from dup where b = 'q'"), 1);
}

TEST_F(SqliteDataSetTest, TransactionsCommitAndRollBack)
{
    connection.Connect();
    connection.StartTransaction();
    EXPECT_TRUE(connection.InTransaction());
    EXPECT_THROW(connection.StartTransaction(), EDatabaseError);
    Exec("insert into t (id) values (10)");
    connection.Rollback();
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(Count("select count(*) from t where id = 10"), 0);
    connection.StartTransaction();
    Exec("insert into t (id) values (11)");
    connection.Commit();
    EXPECT_EQ(Count("select count(*) from t where id = 11"), 1);
    connection.Disconnect();
    EXPECT_THROW(connection.StartTransaction(), EDatabaseError);
}

TEST_F(SqliteDataSetTest, FailuresCarryTheDriversMessageAndReachOnError)
{
    int reported = 0;
    connection.OnError = [&](TComponent*, EDatabaseError& e, bool& fail) {
        ++reported;
        EXPECT_TRUE(e.Message().startsWith("no such table: missing")) << e.Message().toStdString();
        fail = reported > 1; // the first failure is silenced
    };
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select * from missing");
    EXPECT_THROW(q.Open(), EAbort);
    EXPECT_THROW(q.Open(), EOdbcError);
    EXPECT_EQ(reported, 2);
    EXPECT_FALSE(q.Active());
}

TEST_F(SqliteDataSetTest, AValueLongerThanItsDeclaredSizeIsRefusedNotCut)
{
    // SQLite does not enforce declared sizes; the fetch buffer is sized from them.
    Exec("insert into t (id, name) values (3, printf('%.*c', 200, 'x'))");
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select name from t where id = 3");
    try {
        q.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  "The value of column 'name' is longer than the column's declared size");
    }
}

TEST_F(SqliteDataSetTest, DisconnectClosesTheDatasets)
{
    TMSQuery q;
    q.SetConnection(&connection);
    q.SQL.SetText("select id from t");
    q.Open();
    connection.Disconnect();
    EXPECT_FALSE(q.Active());
    q.Open(); // reconnects
    EXPECT_EQ(q.RecordCount(), 2);
}

} // namespace
} // namespace kestrin
