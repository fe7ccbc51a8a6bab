// The stored procedure component; its calls run against a local kestrin-sandbox.
#include "dbaccess/kvDatabase.h"
#include "platform/odbc/OdbcApi.h"
#include "tests/dbaccess/CursorRecorder.h"
#include "tests/platform/odbc/PrintQString.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// One entry captured by the OnTrace handler that Record installs; tests compare start between the
// Before and After entries of one call to show they belong together.
struct TraceCall
{
    QString caption;
    QString text;
    uint32_t start;
};

// Each test gets a new sandbox with database erp, holding tItem, five procedures and the catalog
// from DescribeCatalog, plus a TkvDatabase whose settings point at it but which is not yet
// connected.
class StoredProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("KESTRIN_ODBC_DRIVER"); // FreeTDS
        // When the sandbox is not available, Start returns null and GTEST_SKIP ends SetUp, so the
        // test is skipped rather than failed and server stays null.
        server = test::SandboxServer::Start(false);
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        server->Execute("master", "CREATE DATABASE erp");
        server->Execute("erp", "CREATE TABLE tItem (anId int IDENTITY(1,1) PRIMARY KEY, "
                               "acName varchar(20) NOT NULL, anQty int)");
        // pAddItem inserts into tItem, whose acName is NOT NULL, so a call with acName left unset
        // fails on the server.
        server->Execute("erp", "CREATE PROCEDURE pAddItem @acName varchar(20), @anQty int AS "
                               "INSERT INTO tItem (acName, anQty) VALUES (@acName, @anQty)");
        server->Execute("erp", "CREATE PROCEDURE pTouch AS "
                               "INSERT INTO tItem (acName, anQty) VALUES ('touched', 0)");
        // pTotal ignores @acName and sets @anTotal to 1 whatever it receives, so a test that sends
        // 12 can see the output value replace its input.
        server->Execute("erp", "CREATE PROCEDURE pTotal @acName nvarchar(20), @anTotal bigint "
                               "OUTPUT AS SET @anTotal = 1");
        // pDouble reads @anValue and writes both parameters; its catalog rows make @anValue in/out
        // and @acNote output only, so only @anValue needs a value before the call.
        server->Execute("erp", "CREATE PROCEDURE pDouble @anValue int OUTPUT, @acNote "
                               "varchar(20) OUTPUT AS SELECT @anValue = @anValue * 2, "
                               "@acNote = 'doubled'");
        // The bracketed name holds a blank, so the call reaches this procedure only if the name is
        // quoted as one identifier.
        server->Execute("erp", "CREATE PROCEDURE [p Touch] AS "
                               "INSERT INTO tItem (acName, anQty) VALUES ('blank', 0)");
        // The catalog has to exist before any procedure is named, because SetStoredProcName reads
        // the parameter list through sp_sproc_columns.
        DescribeCatalog();
        // Only the settings are assigned; nothing connects here, so tests can check which step
        // opens the connection.
        database.Server = server->Server();
        database.Username = test::SandboxServer::Login();
        database.Password = test::SandboxServer::Password();
        database.DatabaseName = "erp";
    }
    void TearDown() override
    {
        // Clears process-wide state set by the tests (the default database, journal tracing and
        // the handlers capturing this fixture), so nothing outlives the fixture's database or
        // lambdas.
        SetDefaultDatabase(nullptr);
        SetTraceToJournal(false);
        InstallJournalHandlers({});
    }

    // The driver asks the server's catalog procedure sp_sproc_columns for a procedure's
    // parameters. The sandbox has no catalog of parameters, so the fixture stands in for it with
    // rows as SQL Server gives them: the return value first, OUTPUT parameters as in/out (2).
    void DescribeCatalog()
    {
        // column_type uses the ODBC parameter codes (1 input, 2 in/out, 4 output, 5 return value),
        // and data_type uses the ODBC SQL type codes matching type_name, such as -5 for bigint.
        server->Execute("erp", "CREATE TABLE tProcColumns (procedure_name nvarchar(128), "
                               "column_name nvarchar(128), column_type smallint, "
                               "data_type smallint, type_name nvarchar(128), precision int, "
                               "ordinal int)");
        // Each procedure's return value has ordinal 0 and comes first; pTouch and 'p Touch' have
        // only that row, so their calls carry no parameters.
        for (const char* row : {"'pAddItem', '@RETURN_VALUE', 5, 4, 'int', 10, 0",
                                "'pAddItem', '@acName', 1, 12, 'varchar', 20, 1",
                                "'pAddItem', '@anQty', 1, 4, 'int', 10, 2",
                                "'pTouch', '@RETURN_VALUE', 5, 4, 'int', 10, 0",
                                "'pTotal', '@RETURN_VALUE', 5, 4, 'int', 10, 0",
                                "'pTotal', '@acName', 1, -9, 'nvarchar', 20, 1",
                                "'pTotal', '@anTotal', 2, -5, 'bigint', 19, 2",
                                "'pDouble', '@RETURN_VALUE', 5, 4, 'int', 10, 0",
                                "'pDouble', '@anValue', 2, 4, 'int', 10, 1",
                                "'pDouble', '@acNote', 4, 12, 'varchar', 20, 2",
                                "'p Touch', '@RETURN_VALUE', 5, 4, 'int', 10, 0"})
            server->Execute("erp", QStringLiteral("INSERT INTO tProcColumns VALUES (%1)").arg(row));
        // Matches by exact name with no pattern, so 'p Touch' finds its row unquoted, and a name
        // missing from tProcColumns gives an empty result and an empty parameter list.
        server->Execute(
            "erp",
            "CREATE PROCEDURE sp_sproc_columns @procedure_name nvarchar(390), "
            "@procedure_owner nvarchar(384) = NULL, @procedure_qualifier sysname = NULL, "
            "@column_name nvarchar(384) = NULL, @ODBCVer int = 2, @fUsePattern bit = 1 AS "
            "SELECT db_name() AS PROCEDURE_QUALIFIER, 'dbo' AS PROCEDURE_OWNER, "
            "procedure_name + ';1' AS PROCEDURE_NAME, column_name AS COLUMN_NAME, "
            "column_type AS COLUMN_TYPE, data_type AS DATA_TYPE, type_name AS TYPE_NAME, "
            "precision AS PRECISION, precision AS LENGTH, NULL AS SCALE, NULL AS RADIX, "
            "1 AS NULLABLE, NULL AS REMARKS, NULL AS COLUMN_DEF, data_type AS SQL_DATA_TYPE, "
            "NULL AS SQL_DATETIME_SUB, NULL AS CHAR_OCTET_LENGTH, ordinal AS ORDINAL_POSITION, "
            "'YES' AS IS_NULLABLE, 0 AS SS_DATA_TYPE FROM tProcColumns "
            "WHERE procedure_name = @procedure_name ORDER BY ordinal");
    }

    // Captures trace calls into calls and journal entries into actions as "operation: detail".
    // Journal entries arrive only while SetTraceToJournal is on, so tests call this after Connect
    // and switch it off around their own check queries.
    void Record()
    {
        database.OnTrace = [this](QObject*, const QString& caption, const QString& text, uint16_t,
                                  uint32_t start) {
            calls.push_back({caption, text, start});
        };
        InstallJournalHandlers({[this](QObject*, const QString& operation, const QString& detail) {
                                    actions.append(operation + ": " + detail);
                                },
                                {}});
        SetTraceToJournal(true);
    }

    std::unique_ptr<test::SandboxServer> server;
    TkvDatabase database;
    // Empty until Record is called; tests clear both lists to check a second call on its own.
    std::vector<TraceCall> calls;
    QStringList actions;
};

TEST_F(StoredProcTest, NamingTheProcedureConnectsAndReadsItsParameters)
{
    // With a default database set, a new TkvStoredProc takes it without SetDatabase, but its
    // runner gets the connection only when a name is set.
    SetDefaultDatabase(&database);
    TkvStoredProc proc;
    EXPECT_EQ(proc.Database(), &database);
    EXPECT_EQ(proc.Runner()->Connection(), nullptr); // bound only when the name is set
    EXPECT_FALSE(database.Connected());
    // Naming the procedure connects the closed default database and reads the parameters. Compare
    // ABoundButClosedConnectionIsOpenedByTheCall, where the runner is bound beforehand and nothing
    // is read.
    proc.SetStoredProcName("pTotal");
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(proc.Database(), &database);
    EXPECT_EQ(proc.Runner()->Connection(), database.Connection());
    // The catalog gives pTotal three rows; the ordinal-0 return value is dropped, which leaves
    // acName and anTotal.
    ASSERT_EQ(proc.Params().Count(), 2); // the return value is not read back
    EXPECT_EQ(proc.Params()[0].Name(), "acName");
    // nvarchar maps to ftWideString, bigint to ftLargeint, and column_type 2 maps to
    // ptInputOutput.
    EXPECT_EQ(proc.Params()[0].DataType, TFieldType::ftWideString);
    EXPECT_EQ(proc.Params()[0].ParamType, TParamType::ptInput);
    EXPECT_EQ(proc.Params()[1].Name(), "anTotal");
    EXPECT_EQ(proc.Params()[1].DataType, TFieldType::ftLargeint);
    EXPECT_EQ(proc.Params()[1].ParamType, TParamType::ptInputOutput);
    // ParamsText joins "@name := value" entries with CRLF, and an unset value prints as nothing
    // after ":= ".
    EXPECT_EQ(proc.ParamsText(), "@acName := \r\n@anTotal := ");
    // The lookup ignores case: "ANTOTAL" finds anTotal.
    proc.ParamByName("ANTOTAL").SetAsLargeInt(12);
    EXPECT_EQ(proc.ParamsText(), "@acName := \r\n@anTotal := 12");
    try {
        proc.ParamByName("anMissing");
        ADD_FAILURE() << "an unknown parameter was found";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'anMissing' not found");
    }
}

TEST_F(StoredProcTest, ExecProcCallsTheProcedureAndTracesItExactly)
{
    database.Connect();
    Record();
    TkvStoredProc proc;
    proc.SetDatabase(&database);
    proc.SetStoredProcName("pAddItem");
    proc.ParamByName("acName").SetAsString("screw");
    proc.ParamByName("anQty").SetAsInteger(5);
    proc.ExecProc();
    // The Before detail puts "Parameters -->" on its own line, followed at once by the ParamsText
    // of the call.
    EXPECT_EQ(actions, QStringList({"BeforeExecProc: Sp. name --> pAddItem\r\n"
                                    "Parameters -->@acName := screw\r\n@anQty := 5",
                                    "AfterExecProc: Sp. name --> pAddItem"}));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "Before ExecProc pAddItem");
    EXPECT_EQ(calls[0].text, "pAddItem(@acName := screw\r\n@anQty := 5)");
    EXPECT_EQ(calls[1].caption, "After ExecProc pAddItem");
    // The After trace reports 0 records for this call, even though the procedure inserted a row.
    EXPECT_EQ(calls[1].text, "records: 0");
    // The After entry repeats the Before entry's start, which pairs the two for the same call.
    EXPECT_EQ(calls[1].start, calls[0].start);
    // Tracing is switched off so that the check query adds no entries, then switched back on for
    // the second call.
    SetTraceToJournal(false);
    EXPECT_EQ(database.SelectInt("select anQty from tItem where acName = 'screw'", -1), 5);
    SetTraceToJournal(true);

    // Without parameters the detail ends with the heading.
    actions.clear();
    calls.clear();
    TkvStoredProc touch;
    touch.SetDatabase(&database);
    touch.SetStoredProcName("pTouch");
    touch.ExecProc();
    EXPECT_EQ(actions, QStringList({"BeforeExecProc: Sp. name --> pTouch\r\nParameters -->",
                                    "AfterExecProc: Sp. name --> pTouch"}));
    ASSERT_EQ(calls.size(), 2u);
    // A call with no parameters still gets empty parentheses in the trace text.
    EXPECT_EQ(calls[0].text, "pTouch()");
    EXPECT_EQ(database.SelectInt("select count(*) from tItem where acName = 'touched'", -1), 1);
}

TEST_F(StoredProcTest, OutputParametersAreReadBack)
{
    database.Connect();
    TkvStoredProc total;
    total.SetDatabase(&database);
    total.SetStoredProcName("pTotal");
    total.ParamByName("acName").SetAsString("screw");
    total.ParamByName("anTotal").SetAsLargeInt(12);
    total.ExecProc();
    // The 12 sent in was replaced by the 1 that pTotal assigns; the input parameter acName keeps
    // the value it was given.
    EXPECT_EQ(total.ParamByName("anTotal").Value().AsInt64(), 1);
    EXPECT_EQ(total.ParamByName("acName").AsString(), "screw");

    TkvStoredProc twice;
    twice.SetDatabase(&database);
    twice.SetStoredProcName("pDouble");
    // Catalog type 4 gives ptOutput, so @acNote is read back but not sent.
    EXPECT_EQ(twice.Params()[1].ParamType, TParamType::ptOutput);
    twice.ParamByName("anValue").SetAsInteger(21);
    twice.ExecProc();
    // 21 went in and came back doubled as 42, and @acNote received the text the procedure
    // assigned.
    EXPECT_EQ(twice.ParamsText(), "@anValue := 42\r\n@acNote := doubled");
}

// The name is the procedure's, whatever it holds: quoted, never read as SQL.
TEST_F(StoredProcTest, TheProcedureNameIsQuoted)
{
    database.Connect();
    TkvStoredProc blank;
    blank.SetDatabase(&database);
    blank.SetStoredProcName("p Touch");
    blank.ExecProc();
    EXPECT_EQ(database.SelectInt("select count(*) from tItem where acName = 'blank'", -1), 1);

    TkvStoredProc crafted;
    crafted.SetDatabase(&database);
    // The whole string is taken as one procedure name, which does not exist, so ExecProc throws
    // and pTouch never runs; the count of 'touched' rows stays 0.
    crafted.SetStoredProcName("pTouch() }; {call pTouch");
    EXPECT_THROW(crafted.ExecProc(), EDatabaseError);
    EXPECT_EQ(database.SelectInt("select count(*) from tItem where acName = 'touched'", -1), 0);
}

TEST_F(StoredProcTest, ABoundButClosedConnectionIsOpenedByTheCall)
{
    TkvStoredProc proc;
    proc.SetDatabase(&database);
    // SetDatabase bound the runner to the connection while it was closed, so naming the procedure
    // neither connects nor reads parameters, and Params stays empty.
    proc.SetStoredProcName("pAddItem"); // the runner has a connection: nothing is read yet
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(proc.Params().Count(), 0);
    TParams given;
    given.CreateParam("acName").SetAsString("nut");
    given.CreateParam("anQty").SetAsInteger(2);
    // With no catalog read, the parameters are given by hand, and their names must match the
    // procedure's.
    proc.SetParams(given);
    proc.ExecProc();
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(database.SelectInt("select anQty from tItem where acName = 'nut'", -1), 2);
}

TEST_F(StoredProcTest, AFailingCallReachesTheCallerAfterTheBusyIndicatorEnded)
{
    database.Connect();
    test::CursorRecorder cursors;
    Record();
    TkvStoredProc proc;
    proc.SetDatabase(&database);
    proc.SetStoredProcName("pAddItem");
    proc.ParamByName("anQty").SetAsInteger(1); // acName stays NULL: the insert is refused
    EXPECT_THROW(proc.ExecProc(), EOdbcError);
    // The wait cursor is set for the call and the default cursor restored before EOdbcError leaves
    // ExecProc.
    EXPECT_EQ(cursors.set, (std::vector<TCursor>{TCursor::crSQLWait, TCursor::crDefault}));
    // Only the BeforeExecProc entry is journalled; a failing call writes no After entry.
    EXPECT_EQ(actions.size(), 1);
    EXPECT_EQ(database.SelectInt("select count(*) from tItem", -1), 0);
}

// SetFetchAll(false) takes effect only when a database with multiple active result sets is
// attached at the moment of the call. Otherwise FetchAll stays true, so the setting is repeated
// after each change.
TEST(StoredProcSettingsTest, FetchAllOnDemandNeedsMultipleActiveResultSets)
{
    TkvDatabase database;
    TkvStoredProc proc;
    EXPECT_TRUE(proc.FetchAll());
    proc.SetFetchAll(false);
    EXPECT_TRUE(proc.FetchAll()); // no connection
    proc.SetDatabase(&database);
    proc.SetFetchAll(false);
    EXPECT_TRUE(proc.FetchAll()); // no multiple active result sets
    database.SetMultipleActiveResultSets(true);
    proc.SetFetchAll(false);
    EXPECT_FALSE(proc.FetchAll());
    proc.SetFetchAll(true);
    EXPECT_TRUE(proc.FetchAll());
}

TEST(StoredProcSettingsTest, SettingsAreTheRunnersAndTheOracleSwitchesStayOff)
{
    // Each live TkvStoredProc is in StoredProcList from construction to destruction, so the count
    // grows by one inside the block and is back to its earlier value after it.
    const int registered = StoredProcList().size();
    {
        TkvStoredProc proc;
        EXPECT_EQ(StoredProcList().size(), registered + 1);
        EXPECT_TRUE(proc.TrimVarChar());
        EXPECT_TRUE(proc.TrimFixedChar());
        // The trim settings are read from the runner's Options, and they default to true.
        EXPECT_TRUE(proc.Runner()->Options.TrimVarChar);
        EXPECT_EQ(proc.MSCursorType(), TMSCursorType::ctDefaultResultSet);
        EXPECT_EQ(proc.CommandTimeout(), 0);
        proc.SetMSCommandTimeout(30);
        EXPECT_EQ(proc.CommandTimeout(), 30);
        EXPECT_EQ(proc.Runner()->CommandTimeout, 30);
        proc.SetSQLUpdate("update tItem set anQty = :anQty");
        // The SQL text is stored with a trailing newline added.
        EXPECT_EQ(proc.Runner()->SQLUpdate.Text(), "update tItem set anQty = :anQty\n");
        proc.SetORAAutoCommit(true);
        proc.SetORANonBlocking(true);
        // The Oracle setters are accepted but have no effect, and both getters stay false.
        EXPECT_FALSE(proc.ORAAutoCommit());
        EXPECT_FALSE(proc.ORANonBlocking());
    }
    EXPECT_EQ(StoredProcList().size(), registered);
}

} // namespace
} // namespace kestrin
