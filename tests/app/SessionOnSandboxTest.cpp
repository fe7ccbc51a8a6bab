// The maintenance session end to end: the real data layer and ODBC driver against a sandbox.
#include "app/MaintenanceSession.h"
#include "dbaccess/kvDatabase.h"
#include "tests/app/RecordingView.h"
#include "tests/app/StoredParameters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::RecordingView;
using kestrin::test::SandboxServer;

namespace {

// The rule the walk writes between two databases in the info log; the expected logs below never
// have one after the last database.
const QString kSeparator(54, QLatin1Char('-'));
// The closing line of a change walk; the hash and reset walks end with their own closing lines
// instead.
const QString kFinished = QStringLiteral("Changing OLAP data has finished.");

// Quotes a name as a bracketed T-SQL identifier by doubling each closing bracket, so
// "close]bracket" becomes "[close]]bracket]" and names with blanks or semicolons can be created.
QString Bracketed(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1String("]"), QLatin1String("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}

// Makes a Unicode string literal with each single quote doubled, so "it's" becomes N'it''s'; the N
// prefix lets non-ASCII passwords such as "Geslo-šČž1" reach the server as Unicode.
QString Literal(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("''"));
    return QStringLiteral("N'") + quoted + QLatin1Char('\'');
}

// How CreateErpDatabase builds the parameter table: with an identity primary key, with no key so
// equal rows cannot be told apart by one, or not at all so the server reports an invalid object
// name.
enum class Table { WithPrimaryKey, WithoutPrimaryKey, Missing };

class SessionOnSandbox : public testing::Test
{
protected:
    // A null server skips the test rather than failing it; otherwise the view gets the sandbox's
    // address and login before the session starts, and SignOn reads them from the view.
    void SetUp() override
    {
        server = SandboxServer::Start(false);
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        view.server = server->Server();
        view.user = SandboxServer::Login();
        view.password = SandboxServer::Password();
        session.Start();
    }

    void TearDown() override { session.Shutdown(); }

    // An ERP database whose parameter table holds the given rows, each "server|db|user|password".
    void CreateErpDatabase(const QString& name, const QStringList& rows = {},
                           Table table = Table::WithPrimaryKey)
    {
        // Runs in master because the new database cannot be connected to before it exists.
        server->Execute(QStringLiteral("master"),
                        QStringLiteral("CREATE DATABASE ") + Bracketed(name));
        // Table::Missing stops here, leaving an empty database without the parameter table.
        if (table == Table::Missing)
            return;
        // The identity column goes first, so the four parameter columns keep the same order in
        // both table shapes.
        const QString key = table == Table::WithPrimaryKey
                                ? QStringLiteral("anQId int IDENTITY(1,1) PRIMARY KEY, ")
                                : QString();
        server->Execute(name, QStringLiteral("CREATE TABLE tZE_AnlyParameters (") + key +
                                  QStringLiteral("acOlapServer varchar(50) NULL, "
                                                 "acOLAPDatabase varchar(50) NULL, "
                                                 "acHostingUser varchar(50) NULL, "
                                                 "acHostingPassword varchar(50) NULL)"));
        // Each row is split on '|' without trimming and each piece quoted by Literal, so "a|b|c|d"
        // becomes VALUES (N'a', N'b', N'c', N'd') and "s|d|u|   " stores a password of three
        // blanks.
        for (const QString& row : rows) {
            QStringList values;
            for (const QString& value : row.split(QLatin1Char('|')))
                values << Literal(value);
            server->Execute(name, QStringLiteral("INSERT INTO tZE_AnlyParameters (acOlapServer, "
                                                 "acOLAPDatabase, acHostingUser, acHostingPassword)"
                                                 " VALUES (") +
                                      values.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
    }

    // Reads back over a separate connection, so the result is what the server stored, not what the
    // session holds.
    QStringList Rows(const QString& database) { return StoredParameterRows(*server, database); }

    // The list must come from the server before Tick can mark names in it; a sign-on error fails
    // here and prints the error texts.
    void SignOnAndTick(const QStringList& names)
    {
        session.SignOn();
        ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join(QLatin1Char('\n')).toStdString();
        view.Tick(names);
    }

    std::unique_ptr<SandboxServer> server;
    RecordingView view;
    // Built on view and declared after it, so members are destroyed in reverse order: the session
    // first, then the view it was given.
    TMaintenanceSession session{view};
};

TEST_F(SessionOnSandbox, SignOnListsTheUserDatabasesByName)
{
    // Created out of order so that the sorting of the list shows.
    for (const char* name : {"gamma", "Alpha", "beta"})
        CreateErpDatabase(QString::fromUtf8(name));

    session.SignOn();

    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join(QLatin1Char('\n')).toStdString();
    // One lamp change, to on, for the one successful sign-on.
    EXPECT_EQ(view.lamp, std::vector<bool>{true});
    EXPECT_EQ(view.ListNames(), (QStringList{"Alpha", "beta", "gamma"}));
    // Both depths are back at zero: every begin of busy state and of list update was matched by an
    // end.
    EXPECT_EQ(view.busyDepth, 0);
    EXPECT_EQ(view.listUpdateDepth, 0);
}

TEST_F(SessionOnSandbox, SignOnWithoutUserDatabasesShowsAnEmptyListAndAGreenLamp)
{
    // The server's own system databases are left out: the list is empty although master exists.
    session.SignOn();
    EXPECT_TRUE(view.errors.isEmpty());
    EXPECT_EQ(view.lamp, std::vector<bool>{true});
    EXPECT_TRUE(view.list.empty());
}

TEST_F(SessionOnSandbox, FailedSignOnKeepsTheListAndTheLampButRefusesOperations)
{
    CreateErpDatabase(QStringLiteral("erp"));
    SignOnAndTick({"erp"});

    // Only the view's password changes; the list and the lamp from the first sign-on must survive
    // the failed one.
    view.password = QStringLiteral("wrong");
    session.SignOn();

    // The text is "Connection error: ", a carriage return, then the server's own message.
    EXPECT_EQ(view.errors,
              QStringList{QStringLiteral("Connection error: \rLogin failed for user 'sa'.")});
    EXPECT_EQ(view.lamp, std::vector<bool>{true});
    EXPECT_EQ(view.ListNames(), QStringList{"erp"});
    EXPECT_FALSE(session.SignOnDatabase()->Connected());
    // With the sign-on database disconnected the change refuses before asking or walking; its
    // warning has no exclamation mark, unlike the hash operations.
    session.ChangeAnalyticsParameters();
    EXPECT_EQ(view.warnings, QStringList{"Not connected"});
}

TEST_F(SessionOnSandbox, WalkSeparatesDatabasesAndGoesOnAfterAConnectionError)
{
    for (const char* name : {"a1", "b2", "c3"})
        CreateErpDatabase(QString::fromUtf8(name), {"a|b|c|d"});
    SignOnAndTick({"a1", "b2", "c3"});
    // Dropped after the sign-on, so b2 is still listed and ticked but can no longer be opened.
    server->Execute(QStringLiteral("master"), QStringLiteral("DROP DATABASE b2"));
    // Only the OLAP server is typed; the empty fields leave b, c and d as stored.
    view.olapServer = QStringLiteral("olap1");

    session.ChangeAnalyticsParameters();

    // b2 gets its connecting line and the server's refusal, is still followed by a separator, and
    // the walk goes on to c3.
    EXPECT_EQ(
        view.info,
        (QStringList{"Connecting to: a1", "Changing data in : a1", kSeparator, "Connecting to: b2",
                     "     CONNECTION ERROR: Cannot open database \"b2\" requested by the "
                     "login. The login failed.",
                     kSeparator, "Connecting to: c3", "Changing data in : c3", kFinished}));
    EXPECT_EQ(Rows("a1"), QStringList{"olap1|b|c|d"});
    EXPECT_EQ(Rows("c3"), QStringList{"olap1|b|c|d"});

    // What each line is about, and how the walk went for each database.
    QStringList about;
    // Read against view.info, step 1 goes with "Connecting to", 2 with "Changing data in", 0 with
    // the separator and 6 with the closing line, which carries no database; b2's error rides on a
    // second step-1 line.
    for (const TInfoLine& line : view.lines)
        about << QStringLiteral("%1 %2 %3")
                     .arg(int(line.step))
                     .arg(line.database, line.error.value_or(QStringLiteral("-")));
    const QString lost =
        QStringLiteral("Cannot open database \"b2\" requested by the login. The login failed.");
    EXPECT_EQ(about, (QStringList{"1 a1 -", "2 a1 -", "0 b2 -", "1 b2 -", "1 b2 " + lost, "0 c3 -",
                                  "1 c3 -", "2 c3 -", "6  -"}));
    // The walk's summary: done and failed in walk order, nothing left untouched, and not stopped.
    ASSERT_TRUE(session.LastWalk());
    EXPECT_EQ(session.LastWalk()->done, (QStringList{"a1", "c3"}));
    EXPECT_EQ(session.LastWalk()->failed, QStringList{"b2"});
    EXPECT_TRUE(session.LastWalk()->notTouched.isEmpty());
    EXPECT_FALSE(session.LastWalk()->stopped);
    // The view was told once that the walk began and once that it ended.
    EXPECT_EQ(view.walkRunning, (std::vector<bool>{true, false}));
}

// One way of stopping a walk over a1, b2 and c3, with the databases expected done and untouched
// and the report line expected just before the closing one.
struct StopCase
{
    const char* name;
    const char* stopAfterLine; // empty: asked before the walk
    QStringList done;
    QStringList notTouched;
    const char* stopLine;
};

class StopWalkTest : public SessionOnSandbox, public testing::WithParamInterface<StopCase>
{
};

// A stop lets the database under way finish and leaves the others as they were.
TEST_P(StopWalkTest, FinishesTheDatabaseUnderWayAndNamesTheOthers)
{
    const StopCase& c = GetParam();
    for (const char* name : {"a1", "b2", "c3"})
        CreateErpDatabase(QString::fromUtf8(name), {"s|d|u|p"});
    SignOnAndTick({"a1", "b2", "c3"});
    view.olapServer = QStringLiteral("olap1");
    // An empty stopAfterLine means the stop is asked for before the walk writes anything.
    view.stopRequested = QLatin1String(c.stopAfterLine).isEmpty();
    // Once the named line is written the request stays set; the session acts on it only after
    // finishing the database it is working on.
    view.onInfo = [&](const QString& line) {
        view.stopRequested = view.stopRequested || line == QLatin1String(c.stopAfterLine);
    };

    session.ChangeAnalyticsParameters();

    ASSERT_TRUE(session.LastWalk());
    EXPECT_TRUE(session.LastWalk()->stopped);
    EXPECT_EQ(session.LastWalk()->done, c.done);
    EXPECT_TRUE(session.LastWalk()->failed.isEmpty());
    EXPECT_EQ(session.LastWalk()->notTouched, c.notTouched);
    ASSERT_GE(view.info.size(), 2);
    EXPECT_EQ(view.info[view.info.size() - 2], QString::fromUtf8(c.stopLine));
    EXPECT_EQ(view.info.last(), kFinished);
    // One "Connecting to" line per done database: no database is begun after the stop.
    EXPECT_EQ(view.info.filter(QStringLiteral("Connecting to: ")).size(), c.done.size());
    // Done databases carry the new server; the others keep "s".
    for (const char* name : {"a1", "b2", "c3"}) {
        const bool done = c.done.contains(QString::fromUtf8(name));
        EXPECT_EQ(Rows(QString::fromUtf8(name)),
                  QStringList{done ? QStringLiteral("olap1|d|u|p") : QStringLiteral("s|d|u|p")})
            << name;
    }
}

// "whileConnectingToTheFirst" stops after a1's first line yet a1 still gets done; "inTheLast"
// stops during c3, so nothing is left and the stop line names no databases.
INSTANTIATE_TEST_SUITE_P(
    Table, StopWalkTest,
    testing::Values(StopCase{"beforeTheWalk",
                             "",
                             {},
                             {"a1", "b2", "c3"},
                             "Stopped by the operator; not touched: a1, b2, c3"},
                    StopCase{"whileConnectingToTheFirst",
                             "Connecting to: a1",
                             {"a1"},
                             {"b2", "c3"},
                             "Stopped by the operator; not touched: b2, c3"},
                    StopCase{"inTheLast",
                             "Changing data in : c3",
                             {"a1", "b2", "c3"},
                             {},
                             "Stopped by the operator"}),
    [](const auto& i) { return std::string(i.param.name); });

// The table shape and rows before one change, and every row expected after it in read-back order.
struct ChangeCase
{
    const char* name;
    Table table;
    QStringList rowsBefore;
    QStringList rowsAfter;
};

class ChangeParametersTest : public SessionOnSandbox, public testing::WithParamInterface<ChangeCase>
{
};

TEST_P(ChangeParametersTest, WritesTheTypedValuesIntoTheFirstRowOnly)
{
    const ChangeCase& c = GetParam();
    CreateErpDatabase(QStringLiteral("erp"), c.rowsBefore, c.table);
    SignOnAndTick({"erp"});
    view.olapServer = QStringLiteral("olap1");
    view.olapDatabase = QStringLiteral("cube");
    // Two blanks are not empty: they are written as they stand and read back untrimmed.
    view.hostUser = QStringLiteral("  ");
    view.hostPassword = QStringLiteral("pw");

    session.ChangeAnalyticsParameters();

    EXPECT_EQ(view.info, (QStringList{"Connecting to: erp", "Changing data in : erp", kFinished}))
        << c.name;
    EXPECT_EQ(Rows("erp"), c.rowsAfter) << c.name;
}

// "empty table gets a row" inserts one; "several rows" and the keyless equal rows show that only
// the first row read back changes.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeParametersTest,
    testing::Values(ChangeCase{"one row", Table::WithPrimaryKey, {"s|d|u|p"}, {"olap1|cube|  |pw"}},
                    ChangeCase{
                        "empty table gets a row", Table::WithPrimaryKey, {}, {"olap1|cube|  |pw"}},
                    ChangeCase{"several rows",
                               Table::WithPrimaryKey,
                               {"s1|d|u|p", "s2|d|u|p", "s3|d|u|p"},
                               {"olap1|cube|  |pw", "s2|d|u|p", "s3|d|u|p"}},
                    ChangeCase{"no primary key, equal rows",
                               Table::WithoutPrimaryKey,
                               {"s|d|u|p", "s|d|u|p"},
                               {"olap1|cube|  |pw", "s|d|u|p"}}),
    [](const testing::TestParamInfo<ChangeCase>& param) { return std::to_string(param.index); });

TEST_F(SessionOnSandbox, TakeDatabaseNameWritesEachDatabasesOwnName)
{
    CreateErpDatabase(QStringLiteral("first"), {"s|d|u|p"});
    CreateErpDatabase(QStringLiteral("second"), {"s|d|u|p"});
    SignOnAndTick({"first", "second"});
    // Ignored while olapLikeDb is set: each database gets its own name in the OLAP database
    // column.
    view.olapDatabase = QStringLiteral("ignored");
    view.olapLikeDb = true;

    session.ChangeAnalyticsParameters();

    EXPECT_EQ(Rows("first"), QStringList{"s|first|u|p"});
    EXPECT_EQ(Rows("second"), QStringList{"s|second|u|p"});
}

TEST_F(SessionOnSandbox, AllFieldsBlankAskFirst)
{
    CreateErpDatabase(QStringLiteral("erp"), {"s|d|u|p"});
    SignOnAndTick({"erp"});
    // A line left from earlier shows whether the log gets cleared.
    view.info << QStringLiteral("earlier report");
    // Blanks alone count as empty for the check that asks first.
    view.hostUser = QStringLiteral("   ");

    // Answering no leaves both the log and the row as they were.
    view.confirmAnswer = false;
    session.ChangeAnalyticsParameters();
    EXPECT_EQ(view.confirms, QStringList{"Missing required data for change operation!\r"
                                         "Continue with empty values?"});
    EXPECT_EQ(view.info, QStringList{"earlier report"});
    EXPECT_EQ(Rows("erp"), QStringList{"s|d|u|p"});

    // Answering yes runs the walk, which starts a fresh log; with every field empty nothing stored
    // changes.
    view.confirmAnswer = true;
    view.hostUser.clear();
    session.ChangeAnalyticsParameters();
    EXPECT_EQ(view.info, (QStringList{"Connecting to: erp", "Changing data in : erp", kFinished}));
    EXPECT_EQ(Rows("erp"), QStringList{"s|d|u|p"});
}

TEST_F(SessionOnSandbox, DatabaseWithoutTheTableReportsTheServersMessage)
{
    // The database exists but has no parameter table.
    CreateErpDatabase(QStringLiteral("bare"), {}, Table::Missing);
    SignOnAndTick({"bare"});
    view.olapServer = QStringLiteral("olap1");

    session.ChangeAnalyticsParameters();

    // The server's message for the missing table is the data error; with one database no separator
    // appears.
    EXPECT_EQ(view.info, (QStringList{"Connecting to: bare", "Changing data in : bare",
                                      "     CHANGING DATA ERROR: Invalid object name "
                                      "'tZE_AnlyParameters'.",
                                      kFinished}));
}

// The connection drops while the facts of the session are read (the driver's own statement after
// the login goes, the session id drops): one error line, the server's.
TEST_F(SessionOnSandbox, AConnectionLostWhileConnectingIsOneConnectionError)
{
    for (const char* name : {"a1", "b2"})
        CreateErpDatabase(QString::fromUtf8(name), {"s|d|u|p"});
    SignOnAndTick({"a1", "b2"});
    // Set after the sign-on, so only the change walk's connection to a1 is hit.
    server->Execute(QStringLiteral("a1"),
                    QStringLiteral("EXEC sandbox_fault_drop_after_statements 1"));
    view.olapServer = QStringLiteral("olap1");

    session.ChangeAnalyticsParameters();

    ASSERT_EQ(view.info.size(), 6) << view.info.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(view.info[0], "Connecting to: a1");
    EXPECT_TRUE(view.info[1].startsWith("     CONNECTION ERROR: ")) << view.info[1].toStdString();
    // The lost connection gives a single error, the server's, and no later one from the dataset it
    // closed.
    EXPECT_FALSE(view.info[1].contains("closed dataset"));
    EXPECT_EQ(view.info.mid(2),
              (QStringList{kSeparator, "Connecting to: b2", "Changing data in : b2", kFinished}));
    // Cleared first, or the read-back connection to a1 would drop as well.
    server->Execute(QStringLiteral("a1"), QStringLiteral("EXEC sandbox_fault_clear"));
    EXPECT_EQ(Rows("a1"), QStringList{"s|d|u|p"});
}

// The window shows a list it could not read as an empty one; the session keeps the reason.
TEST_F(SessionOnSandbox, AListThatCannotBeReadLeavesItsReason)
{
    // A first sign-on without the fault shows the list can be read and leaves no reason behind.
    CreateErpDatabase(QStringLiteral("erp"));
    session.SignOn();
    EXPECT_TRUE(session.ListError().isEmpty());
    EXPECT_EQ(view.ListNames(), QStringList{"erp"});

    // The driver's own statement after the login and the session id go; the list drops.
    server->Execute(QStringLiteral("master"),
                    QStringLiteral("EXEC sandbox_fault_drop_after_statements 2"));
    session.SignOn();

    // No error is shown: the failure goes to ListError and the list is left empty.
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(view.list.empty());
    EXPECT_FALSE(session.ListError().isEmpty());
}

TEST_F(SessionOnSandbox, AValueTheColumnCannotHoldChangesNothing)
{
    CreateErpDatabase(QStringLiteral("erp"), {"s|d|u|p"});
    SignOnAndTick({"erp"});
    view.olapServer = QStringLiteral("olap1");
    // 4000 characters cannot fit the varchar(50) column.
    view.hostUser = QString(4000, QLatin1Char('x'));

    session.ChangeAnalyticsParameters();

    // Connecting, changing, the server's truncation error and the closing line.
    ASSERT_EQ(view.info.size(), 4);
    EXPECT_TRUE(view.info[2].startsWith(
        QStringLiteral("     CHANGING DATA ERROR: String or binary data would be truncated")))
        << view.info[2].toStdString();
    // Not even the server column, whose value alone would fit, changes.
    EXPECT_EQ(Rows("erp"), QStringList{"s|d|u|p"});
}

TEST_F(SessionOnSandbox, DatabaseNamesThatNeedQuoting)
{
    // Names with a blank, a closing bracket, a semicolon, a closing brace and a non-ASCII letter,
    // each needing quoting in SQL or in an ODBC connection string.
    const QStringList names{"with blank", "close]bracket", "semi;colon", "brace}name", "Šumnik"};
    for (const QString& name : names)
        CreateErpDatabase(name, {"s|d|u|p"});
    SignOnAndTick(names);
    view.olapLikeDb = true;

    session.ChangeAnalyticsParameters();

    // No database may fail to connect or to change.
    EXPECT_FALSE(view.info.join(QLatin1Char('\n')).contains(QLatin1String("ERROR")))
        << view.info.join(QLatin1Char('\n')).toStdString();
    for (const QString& name : names)
        EXPECT_EQ(Rows(name), QStringList{"s|" + name + "|u|p"}) << name.toStdString();
}

TEST_F(SessionOnSandbox, AnUpdateTheServerRefusesIsReportedAndTheWalkGoesOn)
{
    for (const char* name : {"a1", "b2", "c3"})
        CreateErpDatabase(QString::fromUtf8(name), {"s|d|u|p"});
    const QString refusal =
        QStringLiteral("The UPDATE statement conflicted with the CHECK constraint");
    // The fault is set on b2 before the sign-on; its text comes back as the server's message.
    server->Execute(QStringLiteral("b2"), QStringLiteral("EXEC sandbox_fault_fail_next_update "
                                                         "'tZE_AnlyParameters', 547, '") +
                                              refusal + QLatin1Char('\''));
    SignOnAndTick({"a1", "b2", "c3"});
    view.olapServer = QStringLiteral("olap1");

    session.ChangeAnalyticsParameters();

    // b2's refusal follows its changing line, then the separator, and the walk goes on to c3.
    EXPECT_EQ(view.info, (QStringList{"Connecting to: a1", "Changing data in : a1", kSeparator,
                                      "Connecting to: b2", "Changing data in : b2",
                                      "     CHANGING DATA ERROR: " + refusal, kSeparator,
                                      "Connecting to: c3", "Changing data in : c3", kFinished}));
    EXPECT_EQ(Rows("a1"), QStringList{"olap1|d|u|p"});
    EXPECT_EQ(Rows("b2"), QStringList{"s|d|u|p"});
    EXPECT_EQ(Rows("c3"), QStringList{"olap1|d|u|p"});
}

TEST_F(SessionOnSandbox, ADroppedConnectionFailsOnlyItsDatabase)
{
    for (const char* name : {"a1", "b2", "c3"})
        CreateErpDatabase(QString::fromUtf8(name), {"s|d|u|p"});
    SignOnAndTick({"a1", "b2", "c3"});
    // b2 loses its connection after the statements of the sign-on and the select.
    server->Execute(QStringLiteral("b2"),
                    QStringLiteral("EXEC sandbox_fault_drop_after_statements 3"));
    view.olapServer = QStringLiteral("olap1");

    session.ChangeAnalyticsParameters();

    const QString report = view.info.join(QLatin1Char('\n'));
    // Exactly one error line in the whole report, b2's.
    EXPECT_EQ(report.count(QLatin1String("ERROR: ")), 1) << report.toStdString();
    EXPECT_TRUE(view.info.contains(QStringLiteral("Changing data in : c3")))
        << report.toStdString();
    EXPECT_EQ(view.info.last(), kFinished);
    // Cleared before b2 is read back on a fresh connection.
    server->Execute(QStringLiteral("b2"), QStringLiteral("EXEC sandbox_fault_clear"));
    EXPECT_EQ(Rows("b2"), QStringList{"s|d|u|p"});
    EXPECT_EQ(Rows("c3"), QStringList{"olap1|d|u|p"});
}

// The row goes away between the select and the post: the post changes nothing, and says so.
TEST_F(SessionOnSandbox, APostThatChangesNoRowIsADataError)
{
    // The three operations that post the parameter row, the line each writes before posting and
    // the line each ends with.
    const struct
    {
        const char* name;
        std::function<void()> run;
        QString doing;
        QString finished;
    } operations[] = {
        {"change", [this] { session.ChangeAnalyticsParameters(); }, "Changing data in : erp",
         kFinished},
        {"hash", [this] { session.HashPassword(TMaintenanceSession::hmHash); },
         "Hashing password in: erp", "Hashing password has finished."},
        {"reset", [this] { session.HashPassword(TMaintenanceSession::hmReset); },
         "Reseting password in: erp", "Reseting password has finished."},
    };
    CreateErpDatabase(QStringLiteral("erp"));
    SignOnAndTick({"erp"});
    view.olapServer = QStringLiteral("olap1");
    // Each pass inserts a fresh row, since the pass before deleted it.
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        server->Execute(QStringLiteral("erp"),
                        QStringLiteral("INSERT INTO tZE_AnlyParameters (acOlapServer, "
                                       "acOLAPDatabase, acHostingUser, acHostingPassword) "
                                       "VALUES ('s', 'd', 'u', 'p')"));
        // Deleting when the doing line appears removes the row after it was read but before it is
        // posted; the lambda holds operation by reference, which stays valid while run is called.
        view.onInfo = [&](const QString& line) {
            if (line == operation.doing)
                server->Execute(QStringLiteral("erp"),
                                QStringLiteral("DELETE FROM tZE_AnlyParameters"));
        };
        operation.run();
        // A post that finds no row is a data error with a count of 0, and the walk still writes
        // its closing line.
        EXPECT_EQ(view.info, (QStringList{"Connecting to: erp", operation.doing,
                                          "     CHANGING DATA ERROR: Update failed. Found 0 "
                                          "records",
                                          operation.finished}));
        EXPECT_TRUE(Rows("erp").isEmpty());
    }
}

class HashTwiceTest : public SessionOnSandbox, public testing::WithParamInterface<const char*>
{
};

TEST_P(HashTwiceTest, RestoresTheStoredPassword)
{
    const QString password = QString::fromUtf8(GetParam());
    CreateErpDatabase(QStringLiteral("erp"), {"s|d|u|" + password});
    SignOnAndTick({"erp"});

    session.HashPassword(TMaintenanceSession::hmHash);
    // The confirmation is asked before anything is written.
    EXPECT_EQ(view.confirms, QStringList{"This option will hash written host password for all "
                                         "selected database(s).\rProceed with operation?"});
    EXPECT_EQ(view.info, (QStringList{"Connecting to: erp", "Hashing password in: erp",
                                      "Hashing password has finished."}));
    // The info log is repainted once for the whole walk.
    EXPECT_EQ(view.infoRepaints, 1);
    const QStringList once = Rows("erp");
    ASSERT_EQ(once.size(), 1);
    // After one hash the stored value differs from the password.
    EXPECT_NE(once[0], "s|d|u|" + password);

    // A second hash turns the stored value back into the password, so two hashes cancel out.
    session.HashPassword(TMaintenanceSession::hmHash);
    EXPECT_EQ(Rows("erp"), QStringList{"s|d|u|" + password});
}

// Passwords with non-ASCII letters, with trailing blanks, and with a tilde, a blank and a bang.
INSTANTIATE_TEST_SUITE_P(Passwords, HashTwiceTest,
                         testing::Values("Secr3t!", "Geslo-šČž1", "pw  ", "~ !"));

TEST_F(SessionOnSandbox, HashingALackingPasswordReportsItAndWritesNothing)
{
    // A password of three blanks counts as none, as does a table without rows.
    CreateErpDatabase(QStringLiteral("blank"), {"s|d|u|   "});
    CreateErpDatabase(QStringLiteral("empty"));
    SignOnAndTick({"blank", "empty"});

    session.HashPassword(TMaintenanceSession::hmHash);

    // Neither database gets a "Hashing password in" line; each gets a line naming the lacking
    // password instead.
    EXPECT_EQ(
        view.info,
        (QStringList{"Connecting to: blank", "     There is no password for: blank", kSeparator,
                     "Connecting to: empty", "     There is no password for: empty",
                     "Hashing password has finished."}));
    // The blank password stays as stored and no row is added to the empty table.
    EXPECT_EQ(Rows("blank"), QStringList{"s|d|u|   "});
    EXPECT_TRUE(Rows("empty").isEmpty());
}

TEST_F(SessionOnSandbox, ResetClearsThePasswordAndFillsAnEmptyTable)
{
    CreateErpDatabase(QStringLiteral("a_full"), {"s|d|u|secret"});
    CreateErpDatabase(QStringLiteral("b_empty"));
    // c_bare has no table, to show the reset reports it and still finishes.
    CreateErpDatabase(QStringLiteral("c_bare"), {}, Table::Missing);
    SignOnAndTick({"a_full", "b_empty", "c_bare"});

    session.HashPassword(TMaintenanceSession::hmReset);

    EXPECT_EQ(view.confirms, QStringList{"This option will delete host password for all selected "
                                         "database(s).\rProceed with operation?"});
    EXPECT_EQ(view.info,
              (QStringList{"Connecting to: a_full", "Reseting password in: a_full", kSeparator,
                           "Connecting to: b_empty", "Reseting password in: b_empty", kSeparator,
                           "Connecting to: c_bare", "Reseting password in: c_bare",
                           "     CHANGING DATA ERROR: Invalid object name 'tZE_AnlyParameters'.",
                           "Reseting password has finished."}));
    // The password becomes an empty string, not NULL, and the other columns keep their values.
    EXPECT_EQ(Rows("a_full"), QStringList{"s|d|u|"});
    // The empty table gets one row whose only non-NULL column is the empty password.
    EXPECT_EQ(Rows("b_empty"), QStringList{"<null>|<null>|<null>|"});
}

TEST_F(SessionOnSandbox, AnsweringNoToTheHashConfirmationChangesNothing)
{
    CreateErpDatabase(QStringLiteral("erp"), {"s|d|u|secret"});
    SignOnAndTick({"erp"});
    // Declining ends the operation before any line is written.
    view.confirmAnswer = false;

    session.HashPassword(TMaintenanceSession::hmReset);

    EXPECT_TRUE(view.info.isEmpty());
    EXPECT_EQ(Rows("erp"), QStringList{"s|d|u|secret"});
}

} // namespace
