/*
 * Tests TkvScript and TkvDatabase::ExecSQL on the SQLite fixture: what each run traces and
 * journals, blank input and closed connections, a failure with the busy cursor, and how scripts
 * bind to their connection, owner and runner. Recorder captures one connection's OnTrace calls and
 * the journal's action entries, and keeps tracing to the journal on while it lives.
 */
#include "tests/dbaccess/SqliteFixture.h"

#include "tests/dbaccess/CursorRecorder.h"

namespace kestrin {
namespace {

using test::SqliteDatabaseTest;

// One OnTrace call, stored in argument order.
struct TraceCall
{
    QObject* sender;
    QString caption;
    QString text;
    uint16_t elapsed;
    uint32_t start;
};

// Collects what a connection traces and what reaches the journal's action entry point.
class Recorder
{
public:
    // Sets the database's OnTrace and installs global journal handlers. The destructor turns
    // journal tracing off and removes the handlers.
    explicit Recorder(TkvDatabase& database)
    {
        database.OnTrace = [this](QObject* sender, const QString& caption, const QString& text,
                                  uint16_t elapsed, uint32_t start) {
            calls.push_back({sender, caption, text, elapsed, start});
        };
        InstallJournalHandlers(
            {[this](QObject* sender, const QString& operation, const QString& detail) {
                 actions.append(operation + ": " + detail);
                 actionSenders.append(sender);
             },
             {}});
        SetTraceToJournal(true);
    }
    ~Recorder()
    {
        SetTraceToJournal(false);
        InstallJournalHandlers({});
    }

    std::vector<TraceCall> calls;
    QStringList actions;
    QList<QObject*> actionSenders;
};

TEST_F(SqliteDatabaseTest, AScriptRunsItsStatementsAndTracesThemExactly)
{
    Recorder recorder(database);
    TkvScript* script = database.CreateScript();
    StringList sql;
    sql.SetText("insert into tZE (anQId, acName) values (3, 'third')");
    script->SetSQL(sql);
    script->Execute();
    const QString text = "insert into tZE (anQId, acName) values (3, 'third')\n";
    // Both steps journal the SQL plus a newline, with the script itself as sender. The After
    // Execute trace reports Records: 0 with the same start value.
    EXPECT_EQ(recorder.actions,
              QStringList({"BeforeExecute: SQL --> " + text, "AfterExecute: SQL --> " + text}));
    EXPECT_EQ(recorder.actionSenders, QList<QObject*>({script, script}));
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].sender, script);
    EXPECT_EQ(recorder.calls[0].caption, "Before Execute");
    EXPECT_EQ(recorder.calls[0].text, text);
    EXPECT_EQ(recorder.calls[0].elapsed, 0);
    EXPECT_EQ(recorder.calls[1].caption, "After Execute");
    EXPECT_EQ(recorder.calls[1].text, "Records: 0");
    EXPECT_EQ(recorder.calls[1].start, recorder.calls[0].start);
    EXPECT_EQ(database.SelectInt("select count(*) from tZE where acName = 'third'", -1), 1);
    delete script;
}

TEST_F(SqliteDatabaseTest, ExecSqlRunsOnlyNonBlankTextOnAnOpenConnection)
{
    Recorder recorder(database);
    const int scripts = ScriptList().size();
    // Text made only of spaces and line breaks runs nothing and traces nothing.
    database.ExecSQL("  \r\n ");
    EXPECT_TRUE(recorder.calls.empty());
    database.ExecSQL("insert into tZE (anQId) values (4);\r\n");
    ASSERT_EQ(recorder.calls.size(), 2u);
    // The trailing \r\n is traced as \n.
    EXPECT_EQ(recorder.calls[0].text, "insert into tZE (anQId) values (4);\n");
    EXPECT_EQ(database.SelectInt("select count(*) from tZE where anQId = 4", -1), 1);
    EXPECT_EQ(ScriptList().size(), scripts); // the script is freed again
    // No temporary script is left as a child of the database.
    EXPECT_TRUE(database.findChildren<TkvScript*>().isEmpty());

    database.Disconnect();
    recorder.calls.clear();
    // Once disconnected, ExecSQL neither runs, traces nor reconnects.
    database.ExecSQL("insert into tZE (anQId) values (5)");
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(database.Connected());
}

TEST_F(SqliteDatabaseTest, AFailingStatementReachesTheCallerAfterTheBusyIndicatorEnded)
{
    test::CursorRecorder cursors;
    Recorder recorder(database);
    try {
        database.ExecSQL("insert into missing values (1)");
        ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("no such table: missing")) << e.what();
    }
    // The busy cursor goes up and back down before the error reaches the caller. Only the before
    // step is traced and journaled.
    EXPECT_EQ(cursors.set, (std::vector<TCursor>{TCursor::crSQLWait, TCursor::crDefault}));
    ASSERT_EQ(recorder.calls.size(), 1u); // nothing is traced after the failure
    EXPECT_EQ(recorder.actions.size(), 1);
}

TEST_F(SqliteDatabaseTest, ScriptsFollowTheClientKindAndTheDefaultConnection)
{
    // The Oracle client kinds have no statement runner: nothing runs, 0 records.
    TkvDatabase oracle;
    oracle.SetConnectionType(TkvconnType::ctODAC);
    TkvScript* idle = oracle.CreateScript();
    // With no owner given, the database becomes the script's parent.
    EXPECT_EQ(idle->parent(), &oracle);
    EXPECT_EQ(idle->Database(), &oracle);
    EXPECT_EQ(idle->Runner(), nullptr);
    EXPECT_EQ(idle->SQL(), nullptr);
    EXPECT_FALSE(idle->Debug());
    Recorder recorder(oracle);
    idle->Execute();
    ASSERT_EQ(recorder.calls.size(), 2u);
    // With no runner, the traced SQL text is empty.
    EXPECT_EQ(recorder.calls[0].text, "");
    EXPECT_EQ(recorder.calls[1].text, "Records: 0");
    EXPECT_EQ(recorder.actions, QStringList({"BeforeExecute: SQL --> ", "AfterExecute: SQL --> "}));

    // Owned by the given owner; registered while it lives.
    QObject owner;
    TkvScript* owned = database.CreateScript(&owner);
    EXPECT_EQ(owned->parent(), &owner);
    ASSERT_NE(owned->Runner(), nullptr);
    EXPECT_EQ(owned->Runner()->Connection(), database.Connection());
    EXPECT_TRUE(ScriptList().contains(owned));
    delete owned;
    EXPECT_FALSE(ScriptList().contains(owned));

    // A script made on its own binds to the default connection.
    SetDefaultDatabase(&database);
    TkvScript standalone;
    SetDefaultDatabase(nullptr);
    EXPECT_EQ(standalone.Database(), &database);
    ASSERT_NE(standalone.Runner(), nullptr);
    EXPECT_EQ(standalone.Runner()->Connection(), database.Connection());
    // Unbinding the database clears the runner's connection but keeps the runner.
    standalone.SetDatabase(nullptr);
    EXPECT_EQ(standalone.Runner()->Connection(), nullptr);
}

} // namespace
} // namespace kestrin
