// The connection pool against a local kestrin-sandbox through FreeTDS.
#include "provider/RoConnectionPool.h"

#include "platform/odbc/MSDataSet.h"
#include "platform/odbc/OraSession.h"
#include "provider/RoCommon.h"
#include "provider/RoStrConst.h"
#include "tests/platform/odbc/OraRecording.h"
#include "tests/platform/odbc/PrintQString.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <random>
#include <set>

namespace kestrin {
namespace {

// Each test gets a new sandbox with an empty erp database and one table, plus a new pool. The
// pool's OnCreateConnection counts every connection in created and points it at that database.
class RoConnectionPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("KESTRIN_ODBC_DRIVER"); // FreeTDS
        server = test::SandboxServer::Start(false);
        // A null server means kestrin-sandbox is not built; the skip leaves SetUp at once, and the
        // test body is skipped too.
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        server->Execute("master", "CREATE DATABASE erp");
        server->Execute("erp", "CREATE TABLE tRow (anId int PRIMARY KEY, acText varchar(20))");
        pool = std::make_unique<TRoConnectionPool>();
        pool->ApplicationName = "pool test";
        pool->OnCreateConnection = [this](TRoConnection* connection) {
            ++created;
            // The cast assumes the SQL Server client, which this pool creates because its
            // ProviderKind is not set. The Oracle test sets pkOracle and casts to TOraSession
            // instead.
            Configure(*static_cast<TMSConnection*>(connection->Native().Connection()));
        };
    }

    void Configure(TMSConnection& client) const
    {
        client.Server = server->Server();
        client.Username = test::SandboxServer::Login();
        client.Password = test::SandboxServer::Password();
        client.Database = "erp";
    }

    // Borrows the pooled connection's session for one query and reads the first column of the
    // first row as an integer. It runs inside the pool's transaction, which is why @@TRANCOUNT
    // reads 1. The query is detached from the connection before it is destroyed.
    static int Scalar(TRoConnection* connection, const QString& sql)
    {
        TMSQuery query;
        connection->AssignToDataSet(&query);
        query.SQL.SetText(sql);
        query.Open();
        const int value = query.Fields(0)->AsInteger();
        query.SetConnection(nullptr);
        return value;
    }

    // A session of its own, outside the pool.
    int CountRows() const
    {
        // A separate session, so a count of 1 shows that the pool's session committed the insert,
        // not only that the row is visible inside its own transaction.
        TMSConnection client;
        Configure(client);
        client.Connect();
        TMSQuery query;
        query.SetConnection(&client);
        query.SQL.SetText("select count(*) from tRow");
        query.Open();
        return query.Fields(0)->AsInteger();
    }

    // The server closes a session a little after the client does.
    int SessionsSettledAt(int expected) const
    {
        // Polls every 20 ms for up to five seconds. It returns the count rather than a bool, so
        // EXPECT_EQ shows the last value seen when the count never settles.
        const QDeadlineTimer deadline(5000);
        int sessions = server->OpenSessions();
        while (sessions != expected && !deadline.hasExpired()) {
            QThread::msleep(20);
            sessions = server->OpenSessions();
        }
        return sessions;
    }

    std::unique_ptr<test::SandboxServer> server;
    std::unique_ptr<TRoConnectionPool> pool;
    // Atomic because connections are created on several threads. Tests compare it with
    // pool->Count() to tell a reused connection from a new one.
    std::atomic<int> created{0};
};

// A connection belongs to the thread that took it, so a second thread gets a second connection.
// Each hand-out opens a pool transaction, and each connection has its own server session.
TEST_F(RoConnectionPoolTest, TwoHandOutsOnTwoThreadsAreTwoConnectionsInTransactions)
{
    TRoConnection* mine = pool->GetConnection();
    TRoConnection* theirs = nullptr;
    std::thread::id theirThread;
    std::thread other([&] {
        theirs = pool->GetConnection();
        theirThread = std::this_thread::get_id();
    });
    other.join();

    ASSERT_NE(mine, theirs);
    for (TRoConnection* connection : {mine, theirs}) {
        EXPECT_TRUE(connection->InUse());
        EXPECT_TRUE(connection->Native().Connected());
        EXPECT_TRUE(connection->PoolTransaction());
        EXPECT_FALSE(connection->ComInitialized());
    }
    EXPECT_EQ(mine->ThreadId(), std::this_thread::get_id());
    EXPECT_EQ(theirs->ThreadId(), theirThread);
    EXPECT_EQ(Scalar(mine, "select @@TRANCOUNT"), 1);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(SessionsSettledAt(2), 2);

    TRoConnectionPool::ReleaseConnection(mine);
    // Released from the thread that took it, since a release from any other thread is refused.
    // ReleaseConnection takes the pointer by reference and sets it to null.
    std::thread([&] { TRoConnectionPool::ReleaseConnection(theirs); }).join();
    EXPECT_EQ(theirs, nullptr);
    // Released connections stay in the pool as idle ones: both are still counted.
    EXPECT_EQ(pool->Count(), 2);
}

TEST_F(RoConnectionPoolTest, ReleaseCommitsAndTheNextHandOutReusesTheConnection)
{
    TRoConnection* connection = pool->GetConnection();
    TRoConnection* const first = connection;
    // Runs inside the transaction the pool opened at the hand-out.
    connection->Native().ExecSQL("insert into tRow values (:id, :text)", {1, "one"});

    TRoConnectionPool::ReleaseConnection(connection);
    EXPECT_EQ(connection, nullptr);
    EXPECT_FALSE(first->InUse());
    EXPECT_FALSE(first->Native().InTransaction());
    EXPECT_EQ(CountRows(), 1); // committed, never rolled back

    connection = pool->GetConnection();
    // The idle connection is handed out again, so created stays 1, and a new pool transaction is
    // opened on it.
    EXPECT_EQ(connection, first);
    EXPECT_TRUE(connection->PoolTransaction());
    EXPECT_EQ(Scalar(connection, "select @@TRANCOUNT"), 1);
    EXPECT_EQ(created, 1);
    TRoConnectionPool::ReleaseConnection(connection);
}

TEST_F(RoConnectionPoolTest, ASecondReleaseReturnsAtOnce)
{
    // The first release nulls only its own argument. Releasing copy then finds the connection
    // already free and returns without an error, and the pool keeps its one connection.
    TRoConnection* connection = pool->GetConnection();
    TRoConnection* copy = connection;
    TRoConnectionPool::ReleaseConnection(connection);
    TRoConnectionPool::ReleaseConnection(copy);
    EXPECT_EQ(connection, nullptr);
    EXPECT_NE(copy, nullptr); // the second call left its variable as it was
    EXPECT_FALSE(copy->InUse());
    EXPECT_EQ(pool->Count(), 1);
    EXPECT_EQ(pool->GetConnection(), copy);
    TRoConnectionPool::ReleaseConnection(copy);
}

TEST_F(RoConnectionPoolTest, TheHoldersOwnTransactionStaysOpenOverARelease)
{
    // OnConnected opens the holder's own transaction, so PoolTransaction is false. The release
    // leaves that transaction uncommitted, and it is still open at the next hand-out.
    pool->OnConnected = [](TRoConnection* connection) {
        connection->Native().StartTransaction(TIsolationLevel::ilReadCommitted);
    };
    TRoConnection* connection = pool->GetConnection();
    TRoConnection* const held = connection;
    EXPECT_FALSE(connection->PoolTransaction());
    connection->Native().ExecSQL("insert into tRow values (:id, :text)", {1, "one"});

    TRoConnectionPool::ReleaseConnection(connection);
    EXPECT_TRUE(held->Native().InTransaction());

    connection = pool->GetConnection();
    ASSERT_EQ(connection, held);
    EXPECT_FALSE(connection->PoolTransaction());
    EXPECT_EQ(Scalar(connection, "select @@TRANCOUNT"), 1);
    // Only this commit makes the row visible to CountRows.
    connection->Native().Commit();
    EXPECT_EQ(CountRows(), 1);
    TRoConnectionPool::ReleaseConnection(connection);
}

TEST_F(RoConnectionPoolTest, AForcedReleaseClosesAndTheNextHandOutCreatesAnother)
{
    TRoConnection* connection = pool->GetConnection();
    connection->Native().ExecSQL("insert into tRow values (:id, :text)", {1, "one"});
    // true forces a close: the pool commits its transaction, closes the session and drops the
    // connection from the pool.
    TRoConnectionPool::ReleaseConnection(connection, true);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(pool->Count(), 0);
    EXPECT_EQ(SessionsSettledAt(0), 0);
    EXPECT_EQ(CountRows(), 1); // the pool's transaction is committed before the close

    connection = pool->GetConnection();
    // The closed connection is gone, so a second one is created.
    EXPECT_EQ(created, 2);
    EXPECT_EQ(pool->Count(), 1);
    TRoConnectionPool::ReleaseConnection(connection);
}

TEST_F(RoConnectionPoolTest, ACommitThatFailsAtReleaseClosesTheConnectionAndIsRaised)
{
    TRoConnection* connection = pool->GetConnection();
    // Makes sure the pool's session is open on the server before the fault is set.
    ASSERT_EQ(SessionsSettledAt(1), 1);
    // The server drops the session at its next statement; the holder's statement fails and
    // the commit then finds no session.
    server->Execute("erp", "exec sandbox_fault_drop_after_statements 1");
    connection->Native().ExecSQL("insert into tRow values (:id, :text)", {1, "one"});
    EXPECT_THROW(connection->Native().ExecSQL("select 1", {}), EDatabaseError);
    server->Execute("erp", "exec sandbox_fault_clear");

    // ReleaseConnection raises the failed commit. The connection is still closed, removed from the
    // pool and the pointer nulled, and the insert never reached the table.
    EXPECT_THROW(TRoConnectionPool::ReleaseConnection(connection), EDatabaseError);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(pool->Count(), 0);
    EXPECT_EQ(SessionsSettledAt(0), 0);
    EXPECT_EQ(CountRows(), 0);

    // A new connection replaces the dropped one.
    connection = pool->GetConnection();
    EXPECT_EQ(created, 2);
    TRoConnectionPool::ReleaseConnection(connection);
}

// By default only the taking thread may release a connection. A release from another thread throws
// ERoDataProviderError with SConnectionNotOwnedByThread and changes nothing, not even the caller's
// pointer.
TEST_F(RoConnectionPoolTest, AReleaseFromAnotherThreadIsRefusedAndTheSlotStaysInUse)
{
    TRoConnection* connection = pool->GetConnection();
    TRoConnection* const held = connection;
    QString message;
    std::thread([&] {
        try {
            TRoConnectionPool::ReleaseConnection(connection);
        } catch (const ERoDataProviderError& e) {
            message = e.Message();
        }
    }).join();
    EXPECT_EQ(message, RoStrConst::SConnectionNotOwnedByThread.toString());
    EXPECT_EQ(connection, held); // the holder can still give it back
    EXPECT_TRUE(held->InUse());

    TRoConnection* other = nullptr;
    // A thread asking meanwhile cannot get the refused connection, which is still in use, so the
    // pool creates a second one.
    std::thread([&] {
        other = pool->GetConnection();
        TRoConnectionPool::ReleaseConnection(other);
    }).join();
    EXPECT_EQ(created, 2); // the refused slot was not handed to the other thread

    TRoConnectionPool::ReleaseConnection(connection);
    EXPECT_FALSE(held->InUse());

    // Allowed, another thread may give it back.
    connection = pool->GetConnection();
    // Lets any thread give this connection back, for this hand-out only.
    connection->SetAllowForeignRelease(true);
    std::thread([&] { TRoConnectionPool::ReleaseConnection(connection); }).join();
    EXPECT_EQ(connection, nullptr);
    connection = pool->GetConnection();
    EXPECT_FALSE(connection->AllowForeignRelease()); // every hand-out clears it
    TRoConnectionPool::ReleaseConnection(connection);
}

TEST_F(RoConnectionPoolTest, WithoutOnCreateConnectionAHandOutRaises)
{
    // With no handler the pool raises ERoError with SNoCreateConnectionEvent and keeps no entry.
    pool->OnCreateConnection = nullptr;
    try {
        pool->GetConnection();
        FAIL() << "no exception";
    } catch (const ERoError& e) {
        EXPECT_EQ(e.Message(), RoStrConst::SNoCreateConnectionEvent.toString());
    }
    EXPECT_EQ(pool->Count(), 0);
}

TEST_F(RoConnectionPoolTest, AFailedConnectIsFreedAndThePoolGoesOn)
{
    // The sandbox refuses logins, so the connect throws. The pool keeps no entry for the failed
    // connection, and once the fault is cleared a hand-out succeeds.
    server->Execute("erp", "exec sandbox_fault_refuse_logins 1");
    EXPECT_THROW(pool->GetConnection(), EDatabaseError);
    EXPECT_EQ(pool->Count(), 0);
    server->Execute("erp", "exec sandbox_fault_clear");
    TRoConnection* connection = pool->GetConnection();
    EXPECT_EQ(pool->Count(), 1);
    TRoConnectionPool::ReleaseConnection(connection);
}

TEST_F(RoConnectionPoolTest, AFailedHandOutOfAPooledConnectionFreesItAndThePoolGoesOn)
{
    // The holder ends the pool's transaction and loses its session; the connection goes back
    // to the pool without a commit, and starting the next transaction on it fails.
    TRoConnection* connection = pool->GetConnection();
    connection->Native().Commit();
    server->Execute("erp", "exec sandbox_fault_drop_after_statements 1");
    connection->Native().ExecSQL("select 1", {});
    EXPECT_THROW(connection->Native().ExecSQL("select 1", {}), EDatabaseError);
    server->Execute("erp", "exec sandbox_fault_clear");
    // The release succeeds and the connection stays pooled, although its session is gone.
    TRoConnectionPool::ReleaseConnection(connection);
    ASSERT_EQ(pool->Count(), 1);

    // Starting the pool transaction on the dead session throws, and the pool frees that
    // connection. The next hand-out creates a new connection with its transaction open.
    EXPECT_THROW(pool->GetConnection(), EDatabaseError);
    EXPECT_EQ(pool->Count(), 0);
    connection = pool->GetConnection();
    EXPECT_EQ(Scalar(connection, "select @@TRANCOUNT"), 1);
    EXPECT_EQ(created, 2);
    TRoConnectionPool::ReleaseConnection(connection);
}

// Destroying the pool closes the idle connection's session at once. The handed-out one stays
// connected and in use, and its later release still commits, closes and frees it.
TEST_F(RoConnectionPoolTest, DestroyingThePoolClosesIdleConnectionsAndDetachesHandedOutOnes)
{
    TRoConnection* idle = pool->GetConnection();
    TRoConnection* held = pool->GetConnection();
    held->Native().ExecSQL("insert into tRow values (:id, :text)", {1, "one"});
    TRoConnectionPool::ReleaseConnection(idle);
    ASSERT_EQ(SessionsSettledAt(2), 2);

    pool.reset();
    EXPECT_EQ(SessionsSettledAt(1), 1);
    EXPECT_TRUE(held->InUse());
    EXPECT_TRUE(held->Native().Connected());

    // Its transaction is committed, then the connection closes and frees itself.
    TRoConnectionPool::ReleaseConnection(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(SessionsSettledAt(0), 0);
    EXPECT_EQ(CountRows(), 1);
}

// Eight threads take and give back connections, now and then closing one; no connection is
// ever held by two threads, and none is left open on the server.
TEST_F(RoConnectionPoolTest, StressManyThreadsNeverShareAConnectionNorLeakSessions)
{
    // 8 threads times 500 cycles make 4,000 hand-outs. Each thread seeds its own generator with t
    // + 1, so every run repeats the same pattern of statements and forced closes.
    constexpr int kThreads = 8;
    constexpr int kCycles = 500;
    std::mutex heldLock;
    std::set<TRoConnection*> held;
    std::atomic<int> shared{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(unsigned(t) + 1);
            for (int i = 0; i < kCycles; ++i) {
                try {
                    TRoConnection* connection = pool->GetConnection();
                    {
                        const std::lock_guard lock(heldLock);
                        // The insert fails only when another thread holds the same connection;
                        // that counts as a share.
                        if (!held.insert(connection).second)
                            ++shared;
                    }
                    // Each hand-out must belong to the thread that took it and have an open
                    // transaction.
                    if (connection->ThreadId() != std::this_thread::get_id() ||
                        !connection->Native().InTransaction())
                        ++failures;
                    // About one cycle in 50 runs a statement on the session.
                    if (random() % 50 == 0)
                        connection->Native().ExecSQL("select 1", {});
                    {
                        const std::lock_guard lock(heldLock);
                        // Erased before the release: once released, another thread may take the
                        // connection, and erasing afterwards could remove that thread's entry.
                        held.erase(connection);
                    }
                    // About one release in 20 is forced, closing the connection so that later
                    // hand-outs create new ones.
                    TRoConnectionPool::ReleaseConnection(connection, random() % 20 == 0);
                    // Every release, forced or not, must null the pointer.
                    if (connection)
                        ++failures;
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(shared, 0);
    EXPECT_EQ(failures, 0);
    // Each thread holds at most one connection at a time, so the pool needs no more than eight.
    EXPECT_LE(pool->Count(), kThreads);
    EXPECT_GT(created, pool->Count()); // forced releases made new ones
    // Every connection left in the pool has one session, and forced closes left no sessions
    // behind.
    EXPECT_EQ(SessionsSettledAt(pool->Count()), pool->Count());
    pool.reset();
    EXPECT_EQ(SessionsSettledAt(0), 0);
}

// No Oracle server exists here: the recording driver shows what a pooled session sends.
TEST(RoConnectionPoolOracle, ASessionIsNamedAfterThePoolOnceAndCommitsAtRelease)
{
    // test::OraRecording takes the place of the Oracle client driver and records what the session
    // sends as text lines, read back with Lines().
    test::OraRecording recording;
    ASSERT_TRUE(recording.IsValid());
    TRoConnectionPool pool;
    pool.ProviderKind = TRoProviderKind::pkOracle;
    pool.ApplicationName = "Kestrin lookup";
    pool.OnCreateConnection = [](TRoConnection* connection) {
        auto* session = static_cast<TOraSession*>(connection->Native().Connection());
        session->Driver = test::OraRecording::Driver();
        session->Server = "ORCL";
        session->Username = "scott";
        session->Password = "tiger";
        // DateFormat set in the handler becomes the ALTER SESSION statement that follows the
        // connect.
        connection->Native().Params.SetValue("DateFormat", "DD.MM.YYYY");
    };
    TRoConnection* connection = pool.GetConnection();
    TRoConnectionPool::ReleaseConnection(connection);
    connection = pool.GetConnection();
    TRoConnectionPool::ReleaseConnection(connection);

    // The two attribute lines recorded at the start of each pool transaction.
    const QStringList transaction = {"attr 108 2", "attr 102 0"};
    // One connect, then the session setup. The first transaction sets the session identifier to
    // the pool's ApplicationName and commits. The second hand-out reuses the session, so it shows
    // no connect and no identifier, only a transaction and its commit.
    EXPECT_EQ(
        recording.Lines(),
        QStringList({"connect DRIVER={" + test::OraRecording::Driver() +
                     "};DBQ={ORCL};UID={scott};PWD={tiger};"}) +
            QStringList({"exec ALTER SESSION SET NLS_DATE_FORMAT = 'DD.MM.YYYY'", "attr 102 0"}) +
            transaction +
            QStringList(
                {"exec BEGIN DBMS_SESSION.SET_IDENTIFIER(?); END; [Kestrin lookup]", "commit"}) +
            transaction + QStringList({"commit"}));
    // The pool turned auto-commit off: it stays off between the pool's transactions.
}

// --- The native connection, no server needed ---

struct ProviderNameCase
{
    // The text passed to SetProviderName.
    const char* name;
    // Whether that name must give an Oracle session rather than the SQL Server client.
    bool oracle;
};

constexpr ProviderNameCase kProviderNames[] = {
    {"SQL Server", false}, {"sql server", false}, {"SQL SERVER", false},
    {"sQl SeRvEr", false}, {"Oracle", true},      {"ORACLE", true},
};

// Matching ignores letter case, but each name must otherwise be exact; the next test shows near
// misses.
TEST(RoNativeConnection, ProviderNamesInAnyLetterCaseChooseTheClient)
{
    for (const ProviderNameCase& c : kProviderNames) {
        TRoNativeConnection native;
        native.SetProviderName(c.name);
        EXPECT_EQ(qobject_cast<TOraSession*>(native.Connection()) != nullptr, c.oracle) << c.name;
        EXPECT_EQ(qobject_cast<TMSConnection*>(native.Connection()) != nullptr, !c.oracle)
            << c.name;
    }
}

TEST(RoNativeConnection, AnUnknownProviderNameRaisesAndLeavesNoClient)
{
    // No space, a trailing space, an empty name and another product's name are all rejected. The
    // name is still stored, and the client made by the earlier "Oracle" is dropped.
    for (const char* name : {"SQLServer", "Oracle ", "", "Sybase"}) {
        TRoNativeConnection native;
        native.SetProviderName("Oracle");
        try {
            native.SetProviderName(name);
            ADD_FAILURE() << "no exception for " << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Invalid provider name %1, must be \"SQL Server\" "
                                     "or \"Oracle\"")
                          .arg(name));
        }
        EXPECT_EQ(native.Connection(), nullptr) << name;
        EXPECT_EQ(native.ProviderName(), name);
    }
}

// A Params value reaches the client as soon as it is set. A key of the other provider is ignored
// without an error, and a key that no client uses is simply kept. DateFormat set before the
// provider is applied when the client is created.
TEST(RoNativeConnection, OptionsTakeEffectAsTheyAreSetAndOnlyForTheirProvider)
{
    TRoNativeConnection sqlServer;
    sqlServer.SetProviderName("SQL Server");
    auto& ms = *static_cast<TMSConnection*>(sqlServer.Connection());
    sqlServer.Params.SetValue("Encrypt", "TRUE");
    EXPECT_TRUE(ms.Options.Encrypt);
    sqlServer.Params.SetValue("encrypt", "yes"); // only "True" in any case is true
    EXPECT_FALSE(ms.Options.Encrypt);
    sqlServer.Params.SetValue("Authentication", "auWindows");
    EXPECT_EQ(ms.Authentication, TMSAuthentication::auWindows);
    sqlServer.Params.SetValue("Authentication", "auServer");
    EXPECT_EQ(ms.Authentication, TMSAuthentication::auServer);
    // An authentication value other than auWindows or auServer throws.
    EXPECT_THROW(sqlServer.Params.SetValue("Authentication", "auNone"), Exception);
    sqlServer.Params.Clear();
    sqlServer.Params.SetValue("Schema", "SALES"); // an Oracle key: no effect, no error
    sqlServer.Params.SetValue("ApplicationName", "kept for the handler");
    EXPECT_EQ(sqlServer.Params.Value("ApplicationName"), "kept for the handler");

    TRoNativeConnection oracle;
    oracle.Params.SetValue("DateFormat", "YYYY-MM-DD"); // before the provider: applied with it
    oracle.SetProviderName("Oracle");
    auto& ora = *static_cast<TOraSession*>(oracle.Connection());
    EXPECT_EQ(ora.Options.DateFormat, "YYYY-MM-DD");
    oracle.Params.SetValue("AutoCommit", "false");
    oracle.Params.SetValue("Charset", "EE8MSWIN1250");
    oracle.Params.SetValue("schema", "SALES");
    oracle.Params.SetValue("Direct", "true");
    oracle.Params.SetValue("UseUnicode", "True");
    oracle.Params.SetValue("Encrypt", "True"); // a SQL Server key: ignored
    EXPECT_FALSE(ora.AutoCommit);
    EXPECT_EQ(ora.Options.Charset, "EE8MSWIN1250");
    EXPECT_EQ(ora.Schema, "SALES");
    EXPECT_TRUE(ora.Options.Direct);
    EXPECT_TRUE(ora.Options.UseUnicode);
}

// A connection made with a pool copies the pool's ApplicationName into its Params and, for Oracle,
// turns auto-commit off. Without a pool, Params stays empty and auto-commit stays on.
TEST(RoConnection, APooledConnectionGetsItsProviderAndPoolOptions)
{
    TRoConnectionPool pool;
    pool.ApplicationName = "Kestrin lookup";
    TRoConnection sqlServer(&pool, TRoProviderKind::pkSQLServer);
    EXPECT_EQ(sqlServer.Native().ProviderName(), "SQL Server");
    EXPECT_EQ(sqlServer.Native().Params.Value("ApplicationName"), "Kestrin lookup");

    TRoConnection oracle(&pool, TRoProviderKind::pkOracle);
    EXPECT_EQ(oracle.Native().ProviderName(), "Oracle");
    EXPECT_FALSE(static_cast<TOraSession*>(oracle.Native().Connection())->AutoCommit);

    TRoConnection alone(nullptr, TRoProviderKind::pkOracle);
    EXPECT_TRUE(static_cast<TOraSession*>(alone.Native().Connection())->AutoCommit);
    EXPECT_EQ(alone.Native().Params.Count(), 0);
}

} // namespace
} // namespace kestrin
