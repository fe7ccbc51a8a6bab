// SQL Server behaviour of the connection and the dataset against a local kestrin-sandbox.
#include "dbaccess/kvDatabase.h"
#include "platform/odbc/MSConnection.h"
#include "platform/odbc/MSDataSet.h"
#include "platform/odbc/OdbcApi.h"
#include "tests/platform/odbc/PrintQString.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kestrin {
namespace {

// Each test gets a freshly started server with an erp database of three tables and a TkvDatabase
// connected to it. Tests skip rather than fail when the server is not built or does not yet accept
// a login.
class SqlServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With the variable unset, the connection uses its default driver instead of one chosen
        // through the environment.
        qunsetenv("KESTRIN_ODBC_DRIVER"); // FreeTDS
        server = test::SandboxServer::Start();
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        // Later tests depend on these exact shapes: tKey has a primary key, tDup holds two
        // identical rows and has no key, and tIdent has an identity column seeded at 1.
        server->Execute("master", "CREATE DATABASE erp");
        server->Execute("erp", "CREATE TABLE tKey (anId int PRIMARY KEY, acText varchar(255), "
                               "acWide nvarchar(50), anValue int)");
        server->Execute("erp", "CREATE TABLE tDup (anValue int, acText varchar(20))");
        server->Execute("erp", "INSERT INTO tDup VALUES (1, 'same')");
        server->Execute("erp", "INSERT INTO tDup VALUES (1, 'same')");
        server->Execute("erp", "CREATE TABLE tIdent (anQId int IDENTITY(1,1) PRIMARY KEY, "
                               "acName varchar(20))");
        // Connect is wrapped so that a server which started but still refuses the login skips the
        // test instead of failing it.
        Configure(database, "erp");
        try {
            database.Connect();
        } catch (const EDatabaseError& e) {
            GTEST_SKIP() << "kestrin-sandbox does not accept a login yet: " << e.what();
        }
    }

    // Used by the fixture and by tests that open a second connection, sometimes to a different
    // database name.
    void Configure(TkvDatabase& db, const QString& name)
    {
        db.Server = server->Server();
        db.Username = test::SandboxServer::Login();
        db.Password = test::SandboxServer::Password();
        db.DatabaseName = name;
    }

    std::unique_ptr<test::SandboxServer> server;
    TkvDatabase database;
};

TEST_F(SqlServerTest, ConnectReadsTheSessionFacts)
{
    EXPECT_GT(database.SPID(), 0);
    // The SPID read at connect time must equal the session's own @@SPID, which shows it belongs to
    // this connection.
    EXPECT_EQ(database.SPID(), database.SelectInt("select @@SPID", 0));
    // For a four-part version string, parsename part 4 is the leftmost part, which is the major
    // version number.
    const int major = database.SelectInt(
        "select convert(int, parsename(cast(serverproperty('ProductVersion') as varchar(30)), 4))",
        0);
    EXPECT_EQ(database.ServerMajorVersion(), major);
    EXPECT_GT(major, 7);
    EXPECT_EQ(database.anUserID(), 0); // the sandbox's ERP has no user id function
}

TEST_F(SqlServerTest, MasterInAnyCaseSkipsTheUserIdQuery)
{
    for (const char* name : {"master", "MASTER", "MaStEr", "erp"}) {
        TkvDatabase db;
        Configure(db, name);
        QStringList texts;
        // Gathers every traced text, so the test can check whether the user id function was ever
        // called.
        db.OnTrace = [&](QObject*, const QString&, const QString& text, uint16_t, uint32_t) {
            texts.append(text);
        };
        db.Connect();
        EXPECT_EQ(db.anUserID(), 0);
        const bool asked = texts.join("").contains("fQX_UserGetCurrentUserID");
        // Only erp asks for the user id. master, in any mix of case, skips the query, and both
        // paths leave anUserID at 0.
        EXPECT_EQ(asked, QString(name) == "erp") << name;
    }
}

TEST_F(SqlServerTest, ALoginTheServerRefusesRaisesItsOwnMessage)
{
    TkvDatabase db;
    Configure(db, "erp");
    // The server's refusal must arrive as its own message and must not contain the password that
    // was sent.
    db.Password = "wrong password";
    try {
        db.Connect();
        FAIL();
    } catch (const EOdbcError& e) {
        EXPECT_EQ(e.Message(), "Login failed for user 'sa'.");
        EXPECT_FALSE(e.Message().contains(db.Password));
    }
    EXPECT_FALSE(db.Connected());
}

TEST_F(SqlServerTest, EightBitTextRoundTripsByteForByte)
{
    QByteArray bytes;
    // The array starts at byte 0x20, so index 0x7F - 0x20 = 95 holds byte 0x7F, which is the one
    // removed.
    for (int b = 0x20; b <= 0xFF; ++b)
        bytes.append(char(b));
    bytes.remove(0x7F - 0x20, 1);
    const QString text = TextCodec::ForName("CP1250").Decode(bytes);
    {
        TkvDataset ds;
        ds.SetDatabase(&database);
        ds.SQL.SetText("select anId, acText, acWide from tKey");
        ds.Open();
        ds.Append();
        ds.FieldByName("anId")->SetAsInteger(1);
        ds.FieldByName("acText")->SetAsString(text);
        ds.FieldByName("acWide")->SetAsString(QStringLiteral("日本語 ščž"));
        ds.Post();
    }
    TkvDataset ds;
    ds.SetDatabase(&database);
    // Using the text as a parameter also checks how parameters are encoded. The varbinary cast
    // exposes the stored bytes, which must equal the original CP1250 bytes.
    ds.SQL.SetText("select acText, acWide, convert(varbinary(255), acText) as raw from tKey "
                   "where acText = :text");
    ds.ParamByName("text").SetAsString(text);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("acText")->AsString(), text);
    EXPECT_EQ(ds.FieldByName("raw")->AsBytes(), bytes);
    // The nvarchar column keeps characters that the narrow column could not hold.
    EXPECT_EQ(ds.FieldByName("acWide")->AsString(), QStringLiteral("日本語 ščž"));
}

// Trailing blanks are cut from the stored bytes of both kinds of text; characters whose code
// merely contains the blank's byte, and blanks inside the value, stay.
TEST_F(SqlServerTest, TrailingBlanksAreTrimmedFromBothKindsOfText)
{
    const struct
    {
        QString stored;
        QString read;
    } cases[] = {
        {QStringLiteral("ab  "), QStringLiteral("ab")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral(" a b "), QStringLiteral(" a b")},
        {QStringLiteral("\u0161\u010d\u017e  "), QStringLiteral("\u0161\u010d\u017e")},
        {QStringLiteral("x\u00a0"), QStringLiteral("x\u00a0")}, // no-break space
    };
    // These get a null narrow text, so add leaves acText unset and only acWide carries them.
    const QString wideOnly[] = {QStringLiteral("x\u2020"), QStringLiteral("x\u0120")};
    TkvDataset writer;
    writer.SetDatabase(&database);
    writer.SQL.SetText("select anId, acText, acWide from tKey");
    writer.Open();
    // Ids count up from 1 in insert order, so the ordered read below meets the rows in the same
    // order as cases and wideOnly.
    int id = 0;
    const auto add = [&](const QString& text, const QString& wide) {
        writer.Append();
        writer.FieldByName("anId")->SetAsInteger(++id);
        if (!text.isNull())
            writer.FieldByName("acText")->SetAsString(text);
        writer.FieldByName("acWide")->SetAsString(wide);
        writer.Post();
    };
    for (const auto& c : cases)
        add(c.stored, c.stored);
    for (const QString& wide : wideOnly)
        add(QString(), wide);
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anId, acText, acWide from tKey order by anId");
    ds.Open();
    for (const auto& c : cases) {
        ASSERT_FALSE(ds.Eof());
        EXPECT_EQ(ds.FieldByName("acText")->AsString(), c.read) << c.stored.toStdString();
        // Both the narrow and the wide column must read back with the same trimming.
        EXPECT_EQ(ds.FieldByName("acWide")->AsString(), c.read) << c.stored.toStdString();
        ds.Next();
    }
    for (const QString& wide : wideOnly) {
        ASSERT_FALSE(ds.Eof());
        EXPECT_EQ(ds.FieldByName("acWide")->AsString(), wide);
        ds.Next();
    }
}

TEST_F(SqlServerTest, ACharacterTheCodePageLacksIsRefusedBeforeSending)
{
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anId, acText from tKey");
    ds.Open();
    ds.Append();
    // The conversion fails inside the setter, so nothing reaches the server. Cancel then drops the
    // row that was appended.
    EXPECT_THROW(ds.FieldByName("acText")->SetAsString(QStringLiteral("æ")), EConvertError);
    ds.Cancel();
    // The count must be 0, and the select must still succeed after the failed conversion.
    EXPECT_EQ(database.SelectInt("select count(*) from tKey", -1), 0); // still usable
}

TEST_F(SqlServerTest, WithoutAKeyOneOfTwoEqualRowsChanges)
{
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anValue, acText from tDup");
    ds.Open();
    ds.Edit();
    ds.FieldByName("acText")->SetAsString("changed");
    ds.Post();
    // Both rows match the edited record's old values, yet the post changes only one of them,
    // leaving one row still 'same'.
    EXPECT_EQ(database.SelectInt("select count(*) from tDup where acText = 'changed'", -1), 1);
    EXPECT_EQ(database.SelectInt("select count(*) from tDup where acText = 'same'", -1), 1);
}

TEST_F(SqlServerTest, WithAKeyTheRowIsFoundByItAlone)
{
    server->Execute("erp", "INSERT INTO tKey (anId, acText, anValue) VALUES (1, 'x', 1)");
    server->Execute("erp", "INSERT INTO tKey (anId, acText, anValue) VALUES (2, 'x', 1)");
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anId, acText, anValue from tKey order by anId");
    ds.Open();
    // Moves to the second row in order, the one with anId 2.
    ds.Next();
    // Another session changes a column this edit leaves alone: the key still finds the row.
    server->Execute("erp", "UPDATE tKey SET acText = 'y' WHERE anId = 2");
    ds.Edit();
    ds.FieldByName("anValue")->SetAsInteger(5);
    ds.Post();
    // Only row 2 gets the new anValue. The other session's acText change survives, because this
    // post did not overwrite acText with the old cached 'x'.
    EXPECT_EQ(database.SelectInt("select anValue from tKey where anId = 2", -1), 5);
    EXPECT_EQ(database.SelectInt("select anValue from tKey where anId = 1", -1), 1);
    EXPECT_EQ(database.SelectInt("select count(*) from tKey where acText = 'y'", -1), 1);
}

TEST_F(SqlServerTest, ARefusedPostRaisesTheServersMessage)
{
    // The key already exists, so the appended row with the same anId must be refused by the
    // server.
    server->Execute("erp", "INSERT INTO tKey (anId) VALUES (5)");
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anId from tKey");
    ds.Open();
    ds.Append();
    ds.FieldByName("anId")->SetAsInteger(5);
    try {
        ds.Post();
        FAIL();
    } catch (const EOdbcError& e) {
        // The native error number and the message both come straight from the server.
        EXPECT_EQ(e.NativeError(), 2627);
        EXPECT_TRUE(e.Message().startsWith("Violation of PRIMARY KEY constraint"))
            << e.Message().toStdString();
    }
}

// A statement that fails after some of its rows came back raises the server's error: the rows
// before it are not the whole result.
TEST_F(SqlServerTest, AnErrorAfterSomeRowsRaisesTheServersMessage)
{
    // A separate TMSConnection is opened to ERP_Lookup, a database outside erp, where
    // tLookupDocuments is read.
    TMSConnection lookup;
    lookup.Server = server->Server();
    lookup.Username = test::SandboxServer::Login();
    lookup.Password = test::SandboxServer::Password();
    lookup.Database = QStringLiteral("ERP_Lookup");
    lookup.Connect();
    // Both fetching modes must raise the error: fetching all rows at open, and fetching in batches
    // of 100 as the cursor moves.
    for (const bool fetchAll : {true, false}) {
        SCOPED_TRACE(fetchAll ? "all rows at open" : "rows as the cursor moves");
        TMSQuery query;
        query.SetConnection(&lookup);
        query.SetFetchAll(fetchAll);
        query.FetchRows = 100;
        // When anQId reaches 3000, 3000 - anQId becomes 0, so the division fails at that row after
        // the earlier rows have already been produced.
        query.SQL.SetText("select anQId, 1 / (3000 - anQId) as anRatio from tLookupDocuments "
                          "where anQId <= 5000 order by anQId");
        int rows = 0;
        try {
            for (query.Open(); !query.Eof(); query.Next())
                ++rows;
            ADD_FAILURE() << rows << " rows came back as the whole result";
        } catch (const EOdbcError& e) {
            EXPECT_EQ(e.NativeError(), 8134);
            EXPECT_EQ(e.Message(), "Divide by zero error encountered.");
        }
        // The count stays below 3000 because the loop can only count rows produced before the
        // failing one.
        EXPECT_LT(rows, 3000);
    }
}

TEST_F(SqlServerTest, AnInsertedRowGetsItsIdentity)
{
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anQId, acName from tIdent");
    ds.Open();
    for (const char* name : {"a", "b"}) {
        ds.Append();
        ds.FieldByName("acName")->SetAsString(name);
        ds.Post();
    }
    // After the second Post, the current record already holds row 'b''s identity as the server
    // assigned it, without the dataset being reopened.
    EXPECT_EQ(ds.FieldByName("anQId")->AsInteger(),
              database.SelectInt("select anQId from tIdent where acName = 'b'", -1));
    // Two inserts into an identity seeded at 1 with step 1 give 'b' a value of at least 2.
    EXPECT_GE(ds.FieldByName("anQId")->AsInteger(), 2);
}

TEST_F(SqlServerTest, TransactionsAndTheirCount)
{
    std::mutex mutex;
    QStringList texts;
    // The mutex guards texts because the log callback is reached through TSaveTransLogThread,
    // which the test waits for below.
    database.OnSaveTransToLog = [&](TkvDatabase*, const QString& text) {
        std::lock_guard lock(mutex);
        texts.append(text);
    };
    // The default database is set only around the overlapping StartTransaction and the wait, then
    // cleared again.
    SetDefaultDatabase(&database);
    EXPECT_EQ(database.TransactionCount(), 0);
    database.StartTransaction();
    EXPECT_EQ(database.TransactionCount(), 1);
    // A second StartTransaction while one is already open is logged as overlapped with the count
    // at 1, and the single Commit below brings the count back to 0.
    database.StartTransaction();
    // Waits for the logging threads to finish before texts is compared.
    TSaveTransLogThread::WaitForAll();
    SetDefaultDatabase(nullptr);
    EXPECT_EQ(texts, QStringList({"Overlapped StartTransaction, TransactionCount = 1"}));
    database.Commit();
    EXPECT_EQ(database.TransactionCount(), 0);
}

} // namespace
} // namespace kestrin
