/*
 * Tests TkvDatabase: the SpecificOptions lines kept in step with the option setters, the pairing
 * of connection and database kinds, how PrepareConnection fills its client, and loading settings
 * from an ini file and from the defaults file that makes the process-wide default database. The
 * tests on the SQLite fixture cover connecting once, SelectInt, commit on destruction, rollback,
 * anomaly reports passed to OnSaveTransToLog on a worker thread, the busy cursor, and the
 * registries of connections, scripts, stored procs, datasets and data sources.
 */
#include "tests/dbaccess/SqliteFixture.h"

#include "platform/core/Cursor.h"

#include <QFile>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace kestrin {
namespace {

using test::SqliteDatabaseTest;

TEST(kvDatabaseTest, SpecificOptionsMirrorTheSettings)
{
    TkvDatabase db;
    // A fresh database starts with these three lines. Charset appears only once a char set is
    // given, and it is appended after them.
    EXPECT_EQ(db.SpecificOptions.Lines(),
              QStringList({"AutoCommit=TRUE", "UseUnicode=FALSE", "Direct=TRUE"}));
    db.SetAutoCommit(false);
    db.SetCharSet("CP1252");
    db.SetUseUnicode(true);
    EXPECT_EQ(db.SpecificOptions.Lines(), QStringList({"AutoCommit=FALSE", "UseUnicode=TRUE",
                                                       "Direct=TRUE", "Charset=CP1252"}));
    // An empty char set removes the Charset line rather than writing an empty value.
    db.SetCharSet("");
    EXPECT_EQ(db.SpecificOptions.IndexOfName("Charset"), -1);

    // Lines written from outside set the properties; names without regard to case.
    db.SpecificOptions.SetText("autocommit=true\nCHARSET=CP1250\nschema=dbo\nUseUnicode=yes\nX=1");
    EXPECT_TRUE(db.AutoCommit());
    EXPECT_EQ(db.CharSet(), "CP1250");
    EXPECT_EQ(db.Schema, "dbo");
    EXPECT_FALSE(db.UseUnicode()); // only "True" is true
}

TEST(kvDatabaseTest, ConnectionAndDatabaseTypesFollowEachOther)
{
    TkvDatabase db;
    // Choosing the ODAC client kind switches the database type to Oracle. Choosing kvdbtSQL keeps
    // the Oracle client kind, and MSSQL forces SDAC.
    db.SetConnectionType(TkvconnType::ctODAC);
    EXPECT_EQ(db.DatabaseType(), TkvdbType::kvdbtOracle);
    db.SetDatabaseType(TkvdbType::kvdbtOracle);
    EXPECT_EQ(db.ConnectionType(), TkvconnType::ctODAC); // already an Oracle kind
    db.SetDatabaseType(TkvdbType::kvdbtSQL);
    EXPECT_EQ(db.ConnectionType(), TkvconnType::ctODAC);
    db.SetDatabaseType(TkvdbType::kvdbtMSSQL);
    EXPECT_EQ(db.ConnectionType(), TkvconnType::ctSDAC);
    db.SetConnectionType(TkvconnType::ctSDAC);
    // Starting from SDAC, choosing Oracle picks ODACNET, not ODAC.
    db.SetDatabaseType(TkvdbType::kvdbtOracle);
    EXPECT_EQ(db.ConnectionType(), TkvconnType::ctODACNET);
}

TEST(kvDatabaseTest, PrepareConnectionConfiguresTheClient)
{
    TkvDatabase db;
    db.Username = "u";
    db.Password = "p";
    db.Server = "host,1433";
    db.DatabaseName = "erp";
    db.ConnectionPrompt = true;
    db.UseWindowsAuthentication = true;
    db.SetCharSet("CP1252");
    db.SetMultipleActiveResultSets(true);
    int afterConnect = 0;
    db.AfterConnect = [&](QObject*) { ++afterConnect; };
    EXPECT_EQ(db.IntConnectionMS(), nullptr); // made on first need
    db.PrepareConnection();
    TMSConnection* client = db.IntConnectionMS();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Owner(), &db);
    EXPECT_EQ(client->Username, "u");
    EXPECT_EQ(client->Password, "p");
    EXPECT_EQ(client->Server, "host,1433");
    EXPECT_EQ(client->Database, "erp");
    EXPECT_TRUE(client->LoginPrompt);
    // The test never sets an isolation level, so read-uncommitted is what PrepareConnection gives
    // the client.
    EXPECT_EQ(client->IsolationLevel, TIsolationLevel::ilReadUnCommitted);
    EXPECT_EQ(client->Authentication, TMSAuthentication::auWindows);
    EXPECT_FALSE(client->Options.AutoTranslate);
    EXPECT_EQ(client->Options.ClientCharset, "CP1252");
    EXPECT_TRUE(client->Options.MultipleActiveResultSets);
    // Calling the client's AfterConnect by hand shows that PrepareConnection routed it to the
    // database's own AfterConnect handler.
    client->AfterConnect(client);
    EXPECT_EQ(afterConnect, 1);
    // With a client, the option is the client's.
    client->Options.MultipleActiveResultSets = false;
    EXPECT_FALSE(db.MultipleActiveResultSets());
}

TEST(kvDatabaseTest, OracleClientKindsConnectNothing)
{
    TkvDatabase db;
    db.SetConnectionType(TkvconnType::ctODAC);
    db.Server = "nowhere";
    // With an Oracle client kind, SetConnected(true) neither throws nor connects. Connection stays
    // null, and the transaction count reads -1.
    EXPECT_NO_THROW(db.SetConnected(true));
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Connection(), nullptr);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.TransactionCount(), -1);
}

TEST(kvDatabaseTest, ServerMajorVersionIsTheNumberBeforeTheFirstDot)
{
    struct Case
    {
        const char* text;
        int current;
        int expected;
    };
    // The number before the first dot is taken, and a text without a dot counts whole, so "16"
    // gives 16. When that part is empty or not a number, the current value comes back unchanged:
    // "v15.0" with 9 gives 9, "" with 7 gives 7, and ".5" with 3 gives 3.
    const Case cases[] = {
        {"11.00.2100", 0, 11}, {"15.0.2000.5", 9, 15}, {"16", 0, 16}, {"v15.0", 9, 9}, {"", 7, 7},
        {".5", 3, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(ServerMajorVersionOf(c.text, c.current), c.expected) << c.text;
}

TEST(kvDatabaseTest, LoadFromIniFileReadsTheSectionInAnyCase)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* types;
        TkvdbType databaseType;
        TkvconnType connectionType;
    };
    // An empty types text keeps the defaults, MSSQL with SDAC. Type values 1 and 2 read as SDAC
    // and ODAC. In the last case connection type 9 leaves the client kind at SDAC.
    const Case cases[] = {
        {"", TkvdbType::kvdbtMSSQL, TkvconnType::ctSDAC},
        {"database_type=2\nconnection_type=2\n", TkvdbType::kvdbtOracle, TkvconnType::ctODAC},
        // The connection type from the file wins over the one the database type implies.
        {"DATABASE_TYPE=2\nCONNECTION_TYPE=1\n", TkvdbType::kvdbtMSSQL, TkvconnType::ctSDAC},
        {"DATABASE_TYPE=0\nCONNECTION_TYPE=9\n", TkvdbType::kvdbtSQL, TkvconnType::ctSDAC},
    };
    for (const Case& c : cases) {
        const QString fileName = dir.filePath("defdatabase.ini");
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The [other] section holds a USERNAME that must not be read. "DATABASE" must find
        // [Database] and the lower-case keys inside it, the password keeps its semicolon, and
        // Windows_Auth=1 turns Windows authentication on.
        file.write("[other]\nUSERNAME=wrong\n[Database]\nusername=admin\nPassword=pw;x\n"
                   "DATABASE=erp\nServer=host,1433\nWindows_Auth=1\n");
        file.write(c.types);
        file.close();
        TkvDatabase db;
        // Each pass makes a new database from the same file name, so no earlier case can leak into
        // the next one.
        db.LoadFromIniFile(fileName, "DATABASE");
        EXPECT_EQ(db.Username, "admin");
        EXPECT_EQ(db.Password, "pw;x");
        EXPECT_EQ(db.DatabaseName, "erp");
        EXPECT_EQ(db.Server, "host,1433");
        EXPECT_TRUE(db.UseWindowsAuthentication);
        EXPECT_EQ(db.DatabaseType(), c.databaseType) << c.types;
        EXPECT_EQ(db.ConnectionType(), c.connectionType) << c.types;
    }
}

TEST(kvDatabaseTest, TheDefaultsFileMakesTheDefaultDatabase)
{
    QTemporaryDir dir;
    // The defaults file is looked up under XDG_CONFIG_HOME/kestrin. Pointing the variable at a
    // temporary directory keeps the user's own file out of the test, and the saved value is put
    // back at the end.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    ASSERT_EQ(DefaultDatabaseFileName(), dir.filePath("kestrin/defdatabase.ini"));
    LoadDefaultDatabase(); // no file: nothing
    EXPECT_EQ(DefaultDatabase(), nullptr);
    QDir(dir.path()).mkpath("kestrin");
    QFile file(DefaultDatabaseFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[DATABASE]\nSERVER=srv\nDATABASE=erp\n");
    file.close();
    LoadDefaultDatabase();
    ASSERT_NE(DefaultDatabase(), nullptr);
    EXPECT_EQ(DefaultDatabase()->Server, "srv");
    // A dataset created now binds to it.
    TkvDataset dataSet;
    EXPECT_EQ(dataSet.Database(), DefaultDatabase());
    SetDefaultDatabase(nullptr); // frees the one the module made
    // The dataset no longer reports the freed database once the default is cleared.
    EXPECT_EQ(dataSet.Database(), nullptr);
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(SqliteDatabaseTest, ConnectingTwiceConnectsOnce)
{
    EXPECT_TRUE(database.Connected());
    database.SetConnected(true);
    database.SetConnected(true);
    // The count stays at 1: the fixture's Connect made the one call, and SetConnected(true) on a
    // database that is already connected does not connect again.
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(database.ServerMajorVersion(), 3); // SQLite 3.x
    database.SetConnected(false);
    EXPECT_FALSE(database.Connected());
    // Between BeginLoading and Loaded, SetConnected is ignored. Loaded then ends the loading
    // state.
    database.BeginLoading();
    database.SetConnected(true); // ignored while loading
    EXPECT_FALSE(database.Connected());
    database.Loaded();
}

TEST_F(SqliteDatabaseTest, SelectIntReadsTheFirstFieldOrTheDefault)
{
    // Ordered descending, the first row is the second one, so the result is 20. An empty result
    // gives the default -1, while an SQL error is raised as EDatabaseError instead of becoming the
    // default.
    EXPECT_EQ(database.SelectInt("select anValue from tZE order by anQId desc", -1), 20);
    EXPECT_EQ(database.SelectInt("select anValue from tZE where 1 = 0", -1), -1);
    EXPECT_THROW(database.SelectInt("select nothing from nowhere", -1), EDatabaseError);
}

TEST_F(SqliteDatabaseTest, DestructionCommitsAnOpenTransaction)
{
    {
        // A second connection on the same file starts a transaction and inserts a row. Leaving the
        // block destroys it, and the fixture's connection then counts the row, so destruction
        // committed the work.
        TkvDatabase other;
        other.DatabaseName = database.DatabaseName;
        other.Connect();
        other.StartTransaction();
        EXPECT_TRUE(other.InTransaction());
        EXPECT_TRUE(other.TransactionStarted());
        TMSQuery q;
        q.SetConnection(other.Connection());
        q.SQL.SetText("insert into tZE (anQId, acName) values (3, 'kept')");
        q.Execute();
    }
    EXPECT_EQ(database.SelectInt("select count(*) from tZE where acName = 'kept'", -1), 1);
}

TEST_F(SqliteDatabaseTest, RolledBackWorkIsGone)
{
    database.StartTransaction();
    Exec("insert into tZE (anQId) values (4)");
    // Exec runs on the same connection, so Rollback undoes its insert and closes the transaction.
    database.Rollback();
    EXPECT_FALSE(database.TransactionStarted());
    EXPECT_EQ(database.SelectInt("select count(*) from tZE where anQId = 4", -1), 0);
}

TEST_F(SqliteDatabaseTest, AnOverlappedStartIsReportedOnAThreadOfItsOwn)
{
    std::mutex mutex;
    QStringList texts;
    bool onMainThread = true;
    // The handler runs on the report thread, so the mutex guards what it writes. WaitForAll joins
    // that thread before the checks read those values.
    database.OnSaveTransToLog = [&](TkvDatabase* sender, const QString& text) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(sender, &database);
        texts.append(text);
        onMainThread = IsMainThread();
    };
    SetDefaultDatabase(&database);
    database.StartTransaction();
    // The second StartTransaction, while one is open, writes a report through OnSaveTransToLog of
    // the default database instead of throwing.
    EXPECT_NO_THROW(database.StartTransaction()); // refused by the client, not raised
    TSaveTransLogThread::WaitForAll();
    SetDefaultDatabase(nullptr);
    EXPECT_TRUE(database.InTransaction());
    // This source has no @@TRANCOUNT, so the count reads -1.
    EXPECT_EQ(texts, QStringList({"Overlapped StartTransaction, TransactionCount = -1"}));
    EXPECT_FALSE(onMainThread);
    database.Commit();
}

TEST_F(SqliteDatabaseTest, AFailingAnomalyHandlerIsJournaledAndGoesNoFurther)
{
    QStringList journal;
    std::mutex mutex;
    // Only the error handler is installed; the first slot, for actions, is left empty.
    InstallJournalHandlers({{},
                            [&](const std::exception* error, QObject*, const QString& operation,
                                const QString& bugReport) {
                                std::lock_guard lock(mutex);
                                journal.append(operation + " " + bugReport + " " +
                                               QString::fromUtf8(error ? error->what() : ""));
                            }});
    // The throwing handler makes SaveTransToLog pass the exception to the journal's error handler.
    // The report text arrives untrimmed: operation, space, " anomaly ", space and the message give
    // the expected string with doubled spaces.
    database.OnSaveTransToLog = [](TkvDatabase*, const QString&) {
        throw EDatabaseError(QStringLiteral("log unavailable"));
    };
    SetDefaultDatabase(&database);
    SaveTransToLog("  "); // blank: no thread at all
    SaveTransToLog(" anomaly ");
    TSaveTransLogThread::WaitForAll();
    SetDefaultDatabase(nullptr);
    // Passing {} removes both handlers, so later tests journal nothing here.
    InstallJournalHandlers({});
    EXPECT_EQ(journal, QStringList({"SaveTransLogError  anomaly  log unavailable"}));
}

TEST_F(SqliteDatabaseTest, AConnectionWaitsForItsAnomalyHandlerBeforeItIsTornDown)
{
    auto connection = std::make_unique<TkvDatabase>();
    connection->DatabaseName = database.DatabaseName;
    connection->Connect();
    std::atomic<bool> started = false;
    std::atomic<int> connectedSeen = -1;
    // The handler sleeps 300 ms after it starts. It still sees the connection as connected, so
    // destroying the connection waited for it to finish.
    connection->OnSaveTransToLog = [&](TkvDatabase* sender, const QString&) {
        started = true;
        QThread::msleep(300);
        connectedSeen = sender->Connected() ? 1 : 0;
    };
    SetDefaultDatabase(connection.get());
    SaveTransToLog("anomaly");
    // Wait until the worker is inside the handler, so that reset() overlaps the running handler.
    while (!started)
        QThread::msleep(1);
    connection.reset();
    EXPECT_EQ(connectedSeen, 1);
    // Destroying the connection that was the default also clears the default.
    EXPECT_EQ(DefaultDatabase(), nullptr);
}

// The handler makes and frees components of its own on its thread while the main thread makes
// and frees others: the process-wide lists stay whole, and nobody waits for himself.
TEST(kvDatabaseTest, RegistriesStayWholeWhileTheAnomalyHandlerUsesThem)
{
    const auto makeAndFree = [] {
        for (int i = 0; i < 1000; ++i) {
            TkvDatabase database;
            TkvScript script;
            TkvStoredProc proc;
            TkvDataset dataSet;
        }
    };
    TkvDatabase host;
    host.SetConnectionType(TkvconnType::ctODAC); // no client connection for two threads to share
    // Snapshots of each registry taken before the run. After both threads have made and freed 1000
    // of each component, the lists must match them again.
    const QList<TkvDatabase*> databases = DatabaseList();
    const QList<TkvScript*> scripts = ScriptList();
    const QList<TkvStoredProc*> procs = StoredProcList();
    const QList<TDataSet*> reports = ReportDataSets();
    host.OnSaveTransToLog = [&](TkvDatabase*, const QString&) { makeAndFree(); };
    SetDefaultDatabase(&host);
    SaveTransToLog("anomaly");
    makeAndFree();
    TSaveTransLogThread::WaitForAll();
    SetDefaultDatabase(nullptr);
    // As vectors: Qt's QList == hands memcmp a null pointer when one of two empty lists never
    // allocated.
    const auto items = [](const auto& list) { return std::vector(list.begin(), list.end()); };
    EXPECT_EQ(items(DatabaseList()), items(databases));
    EXPECT_EQ(items(ScriptList()), items(scripts));
    EXPECT_EQ(items(StoredProcList()), items(procs));
    EXPECT_EQ(items(ReportDataSets()), items(reports));
}

TEST_F(SqliteDatabaseTest, TheBusyIndicatorShowsWhileTheServerWorks)
{
    (void)IsMainThread(); // this thread is the main one
    std::vector<TCursor> set;
    TCursor current = TCursor::crDefault;
    // The first function reads the current cursor and the second sets it, recording each change.
    InstallScreenCursorHook({[&] { return current; },
                             [&](TCursor c) {
                                 set.push_back(c);
                                 current = c;
                             }});
    database.SelectInt("select 1", 0);
    // The SQL wait cursor is shown for the query, and the default is put back afterwards.
    EXPECT_EQ(set, (std::vector<TCursor>{TCursor::crSQLWait, TCursor::crDefault}));
    set.clear();
    current = TCursor::crHourGlass; // an hourglass already up is left alone
    database.SelectInt("select 1", 0);
    // With an hourglass already current, the setter is not called at all.
    EXPECT_TRUE(set.empty());
    InstallScreenCursorHook({});
}

TEST_F(SqliteDatabaseTest, RegistriesTrackConnectionsAndDataSources)
{
    struct Source : IkvDataSource
    {
        TkvDatabase* bound = nullptr;
        QList<TkvDatabase*> setUps;
        TkvDatabase* Database() const override { return bound; }
        void SetUp(TkvDatabase* database) override { setUps.append(database); }
    };
    Source unbound;
    Source elsewhere;
    TkvDatabase other;
    elsewhere.bound = &other;
    // The unbound source has no database, and the other is bound to a second connection. Both
    // connections show up in DatabaseList.
    RegisterDataSource(&unbound);
    RegisterDataSource(&elsewhere);
    EXPECT_TRUE(DatabaseList().contains(&database));
    EXPECT_TRUE(DatabaseList().contains(&other));
    // Disconnect and connect again so that the registered sources are told of a fresh connect.
    database.Disconnect();
    database.Connect();
    // Only the source bound to no database is set up, and it receives the connection that
    // connected.
    EXPECT_EQ(unbound.setUps, QList<TkvDatabase*>({&database}));
    EXPECT_TRUE(elsewhere.setUps.isEmpty());
    UnregisterDataSource(&unbound);
    UnregisterDataSource(&elsewhere);
    // Both were unregistered before the locals that hold them go out of scope, leaving the list
    // empty.
    EXPECT_TRUE(DataSourceList().isEmpty());
}

} // namespace
} // namespace kestrin
