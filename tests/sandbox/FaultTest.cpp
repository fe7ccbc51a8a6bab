// Faults for the reliability tests, and what broken clients cannot do to the server.
#include "tests/sandbox/OdbcClient.h"
#include "tests/sandbox/RawTdsClient.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtEndian>

#include <atomic>
#include <thread>

namespace kestrin::test {
namespace {

// Each test gets its own sandbox server, started in SetUp. When the binary is not built the test
// is skipped and m_server stays null.
class SandboxFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = SandboxServer::Start();
        if (!m_server) {
            GTEST_SKIP() << "kestrin-sandbox is not built";
        }
    }

    // A failed connect is recorded as a test failure with the driver's diagnostics, but the
    // connection object is still returned. Later calls on it then fail with their own diagnostics
    // instead of crashing on a null pointer.
    std::unique_ptr<OdbcConnection> Connect(const QString& database)
    {
        auto connection = std::make_unique<OdbcConnection>();
        const SQLRETURN rc = connection->Connect(
            OdbcConnection::ConnectionString(m_server->Port(), SandboxServer::Password()),
            database);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Describe(connection->Diagnostics()).toStdString();
        return connection;
    }

    // Runs sql on a fresh statement; the diagnostics when it fails, empty when it succeeds.
    static std::vector<Diagnostic> Run(OdbcConnection& connection, const QString& sql,
                                       SQLULEN timeoutSeconds = 0)
    {
        // Each call uses a statement of its own, freed when it leaves scope, so nothing of an
        // earlier result is left on it.
        OdbcStatement statement(connection);
        if (timeoutSeconds > 0) {
            // ODBC passes an integer attribute in the pointer argument itself. With 0 the
            // attribute is left as the driver has it.
            SQLSetStmtAttr(statement.Handle(), SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(timeoutSeconds), 0);
        }
        const SQLRETURN rc = statement.Execute(sql);
        // SQL_NO_DATA is counted as success, because ODBC returns it for a searched update or
        // delete that touched no rows.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            return statement.Diagnostics();
        }
        // All rows are fetched and thrown away. An error such as a dropped connection can arrive
        // in the middle of a result, and only a fetch reports it.
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement.Handle(), &columns);
        if (columns > 0) {
            SQLRETURN fetched = SQL_SUCCESS;
            while (SQL_SUCCEEDED(fetched = SQLFetch(statement.Handle()))) {
            }
            // A normal end of rows returns SQL_NO_DATA, which is not an error. Only SQL_ERROR
            // hands back diagnostics.
            if (fetched == SQL_ERROR) {
                return statement.Diagnostics();
            }
        }
        return {};
    }

    // Compares the five-character SQLSTATE exactly.
    static bool Has(const std::vector<Diagnostic>& diagnostics, const QString& state)
    {
        return std::any_of(diagnostics.begin(), diagnostics.end(),
                           [&](const Diagnostic& d) { return d.state == state; });
    }

    // How FreeTDS reports a connection the server closed: "Unexpected EOF from the server".
    static bool Dropped(const std::vector<Diagnostic>& diagnostics)
    {
        return std::any_of(diagnostics.begin(), diagnostics.end(),
                           [&](const Diagnostic& d) { return d.native == 20017; });
    }

    // Null when SetUp skipped the test.
    std::unique_ptr<SandboxServer> m_server;
};

// The fault is set through the fixture's own session on ERP_Empty. A direct login to that database
// must then fail with native error 4060, and switching to it with USE from master must fail too,
// so the refusal covers both ways in. After sandbox_fault_clear, the Connect helper expects
// success.
TEST_F(SandboxFaults, RefusesLoginsToADatabaseUntilCleared)
{
    m_server->Execute(QStringLiteral("ERP_Empty"),
                      QStringLiteral("exec sandbox_fault_refuse_logins 1"));
    OdbcConnection refused;
    ASSERT_EQ(refused.Connect(
                  OdbcConnection::ConnectionString(m_server->Port(), SandboxServer::Password()),
                  QStringLiteral("ERP_Empty")),
              SQL_ERROR);
    const auto diagnostics = refused.Diagnostics();
    EXPECT_TRUE(std::any_of(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& d) {
        return d.native == 4060;
    })) << Describe(diagnostics).toStdString();
    auto other = Connect(QStringLiteral("master"));
    EXPECT_FALSE(Run(*other, QStringLiteral("USE ERP_Empty")).empty());

    m_server->Execute(QStringLiteral("ERP_Empty"), QStringLiteral("exec sandbox_fault_clear"));
    Connect(QStringLiteral("ERP_Empty"));
}

// With a 1500 delay on ERP_NoKey, a query there starts first and a query on ERP_One follows 100 ms
// later. The shared counter records which finished first, and ERP_One's query must win, so the
// delay does not hold up the whole server.
TEST_F(SandboxFaults, ADelayedDatabaseHoldsUpOnlyItsOwnSessions)
{
    m_server->Execute(QStringLiteral("ERP_NoKey"), QStringLiteral("exec sandbox_fault_delay 1500"));
    auto slow = Connect(QStringLiteral("ERP_NoKey"));
    auto fast = Connect(QStringLiteral("ERP_One"));
    // Atomic because both threads increment it. slowOrder is read only after join, which orders
    // the thread's write before the read.
    std::atomic<int> finished{0};
    int slowOrder = 0;
    int fastOrder = 0;
    std::thread slowQuery([&] {
        Run(*slow, QStringLiteral("select count(*) from tZE_AnlyParameters"));
        slowOrder = ++finished;
    });
    // The pause lets the slow query reach the server before the fast one is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Run(*fast, QStringLiteral("select count(*) from tZE_AnlyParameters")).empty());
    fastOrder = ++finished;
    slowQuery.join();
    EXPECT_EQ(fastOrder, 1);
    EXPECT_EQ(slowOrder, 2);
}

// The 4000 delay outlasts the 1-second query timeout, so the driver cancels and reports HYT00, the
// ODBC timeout state. After the fault is cleared, the same connection must still answer a query,
// showing the session survives the cancel.
TEST_F(SandboxFaults, AQueryTimeoutCancelsAndTheSessionGoesOn)
{
    m_server->Execute(QStringLiteral("ERP_NoKey"), QStringLiteral("exec sandbox_fault_delay 4000"));
    auto connection = Connect(QStringLiteral("ERP_NoKey"));
    const auto diagnostics = Run(*connection, QStringLiteral("select 1"), 1);
    EXPECT_TRUE(Has(diagnostics, QStringLiteral("HYT00"))) << Describe(diagnostics).toStdString();
    m_server->Execute(QStringLiteral("ERP_NoKey"), QStringLiteral("exec sandbox_fault_clear"));
    OdbcStatement statement(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(QStringLiteral("select 41 + 1"))))
        << Describe(statement.Diagnostics()).toStdString();
    EXPECT_EQ(statement.Scalar(), QStringLiteral("42"));
}

// A 30-second waitfor with a 1-second timeout must end well under 20 seconds. The wide margin
// spares a slow machine but still catches a wait that ran to its end.
TEST_F(SandboxFaults, AQueryTimeoutEndsAWaitAndTheSessionGoesOn)
{
    auto connection = Connect(QStringLiteral("master"));
    QElapsedTimer elapsed;
    elapsed.start();
    const auto diagnostics = Run(*connection, QStringLiteral("waitfor delay '00:00:30'"), 1);
    EXPECT_TRUE(Has(diagnostics, QStringLiteral("HYT00"))) << Describe(diagnostics).toStdString();
    EXPECT_LT(elapsed.elapsed(), 20000) << "the wait was not cut short";
    OdbcStatement statement(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(QStringLiteral("select 41 + 1"))))
        << Describe(statement.Diagnostics()).toStdString();
    EXPECT_EQ(statement.Scalar(), QStringLiteral("42"));
}

// With a limit of 2, the third statement of the session is the one that meets a closed connection.
TEST_F(SandboxFaults, DropsTheConnectionAfterSomeStatements)
{
    m_server->Execute(QStringLiteral("ERP_One"),
                      QStringLiteral("exec sandbox_fault_drop_after_statements 2"));
    auto connection = Connect(QStringLiteral("ERP_One"));
    EXPECT_TRUE(Run(*connection, QStringLiteral("select 1")).empty());
    EXPECT_TRUE(Run(*connection, QStringLiteral("select 2")).empty());
    const auto dropped = Run(*connection, QStringLiteral("select 3"));
    EXPECT_TRUE(Dropped(dropped)) << Describe(dropped).toStdString();
    // Each new session gets its own count; the server itself goes on.
    auto next = Connect(QStringLiteral("ERP_One"));
    EXPECT_TRUE(Run(*next, QStringLiteral("select 1")).empty());
}

// The server closes the connection partway through a large result. The driver then fails a fetch
// after at least one and at most 1000 rows. A new session on master then shows the server is still
// serving.
TEST_F(SandboxFaults, DropsTheConnectionInTheMiddleOfAResultSet)
{
    m_server->Execute(QStringLiteral("ERP_Lookup"),
                      QStringLiteral("exec sandbox_fault_drop_after_rows 1000"));
    auto connection = Connect(QStringLiteral("ERP_Lookup"));
    OdbcStatement statement(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(QStringLiteral("select * from tLookupDocuments"))));
    int rows = 0;
    SQLRETURN rc = SQL_SUCCESS;
    while (SQL_SUCCEEDED(rc = SQLFetch(statement.Handle()))) {
        ++rows;
    }
    // The loop must end on an error, not on SQL_NO_DATA, because the rows stop without a proper
    // end of the result.
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_GT(rows, 0);
    EXPECT_LE(rows, 1000);
    EXPECT_TRUE(Dropped(statement.Diagnostics()))
        << Describe(statement.Diagnostics()).toStdString();
    auto master = Connect(QStringLiteral("master"));
    EXPECT_TRUE(Run(*master, QStringLiteral("select 1")).empty());
}

// The fault fails only the next update of the named table, with the given number and text. The
// message is checked with endsWith because the driver puts its own prefix before the server's
// text. The same update must then succeed, since the fault is used up.
TEST_F(SandboxFaults, FailsTheNextUpdateOfATableOnce)
{
    m_server->Execute(QStringLiteral("ERP_One"),
                      QStringLiteral("exec sandbox_fault_fail_next_update 'tZE_AnlyParameters', "
                                     "50001, 'The row is locked by the year-end closing.'"));
    auto connection = Connect(QStringLiteral("ERP_One"));
    const QString update = QStringLiteral("update tZE_AnlyParameters set acHostingUser = 'x'");
    const auto failed = Run(*connection, update);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front().native, 50001);
    EXPECT_TRUE(failed.front().message.endsWith(
        QStringLiteral("The row is locked by the year-end closing.")));
    EXPECT_TRUE(Run(*connection, update).empty());
}

// Closing the cursor after five rows discards the rest of the result. The next statement on the
// same connection must then read its own count, 200000, and no leftover rows of the first result.
TEST_F(SandboxFaults, ClosingAStatementWithUnreadRowsCancelsIt)
{
    auto connection = Connect(QStringLiteral("ERP_Lookup"));
    {
        OdbcStatement statement(*connection);
        ASSERT_TRUE(
            SQL_SUCCEEDED(statement.Execute(QStringLiteral("select * from tLookupDocuments"))));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement.Handle())));
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFreeStmt(statement.Handle(), SQL_CLOSE)));
    }
    OdbcStatement next(*connection);
    ASSERT_TRUE(
        SQL_SUCCEEDED(next.Execute(QStringLiteral("select count(*) from tLookupDocuments"))));
    EXPECT_EQ(next.Scalar(), QStringLiteral("200000"));
    // A small result is all sent before the client cancels: the cancel reaches an idle session.
    for (int i = 0; i < 3; ++i) {
        // Repeated three times so the cancels pile up on one session; the final select 42 must
        // still get its own answer.
        OdbcStatement small(*connection);
        ASSERT_TRUE(SQL_SUCCEEDED(small.Execute(QStringLiteral("select 1 union all select 2"))));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFreeStmt(small.Handle(), SQL_CLOSE)));
    }
    OdbcStatement last(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(last.Execute(QStringLiteral("select 42"))));
    EXPECT_EQ(last.Scalar(), QStringLiteral("42"));
}

// Two rounds on the same connection each cancel after 1000 fetched rows, after which a fetch must
// fail. The count read afterwards must still be the full 200000.
TEST_F(SandboxFaults, CancelsAFetchOfManyRowsAndTheConnectionIsUsedAgain)
{
    auto connection = Connect(QStringLiteral("ERP_Lookup"));
    for (int round = 0; round < 2; ++round) {
        OdbcStatement statement(*connection);
        ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(
            QStringLiteral("select anQId, acKey, acName, adDate from tLookupDocuments"))));
        // The driver sends the cancel and reads the rest of the reply up to its
        // acknowledgement before SQLCancel returns.
        for (int row = 0; row < 1000; ++row) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement.Handle())));
        }
        EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(statement.Handle())))
            << Describe(statement.Diagnostics()).toStdString();
        // Once cancelled, the statement has no rows left to give.
        EXPECT_FALSE(SQL_SUCCEEDED(SQLFetch(statement.Handle())));
    }
    OdbcStatement next(*connection);
    ASSERT_TRUE(
        SQL_SUCCEEDED(next.Execute(QStringLiteral("select count(*) from tLookupDocuments"))))
        << Describe(next.Diagnostics()).toStdString();
    EXPECT_EQ(next.Scalar(), QStringLiteral("200000"));
}

// Sixteen sessions each add 1 to the one row, so the row must end at 16 and no session may fail.
// Each failure is reported from the thread that saw it.
TEST_F(SandboxFaults, WaitsForLocksInsteadOfGivingUp)
{
    m_server->Execute(QStringLiteral("master"), QStringLiteral("create database Locks"));
    m_server->Execute(QStringLiteral("Locks"),
                      QStringLiteral("create table tCounter (anId int primary key, anValue int "
                                     "not null) insert into tCounter values (1, 0)"));
    // Many sessions change one row at once; each waits for the one before.
    constexpr int kSessions = 16;
    // Atomic because the threads count failures concurrently.
    std::atomic<int> failed = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&] {
            auto connection = Connect(QStringLiteral("Locks"));
            const auto diagnostics =
                Run(*connection, QStringLiteral("begin tran update tCounter set anValue = anValue "
                                                "+ 1 where anId = 1 commit"));
            if (!diagnostics.empty()) {
                ++failed;
                ADD_FAILURE() << Describe(diagnostics).toStdString();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed, 0);
    auto reader = Connect(QStringLiteral("Locks"));
    OdbcStatement count(*reader);
    ASSERT_TRUE(SQL_SUCCEEDED(
        count.Execute(QStringLiteral("select anValue from tCounter where anId = 1"))));
    EXPECT_EQ(count.Scalar(), QString::number(kSessions));

    // A session holding the row: SET LOCK_TIMEOUT gives up with 1222, the default waits.
    auto holder = Connect(QStringLiteral("Locks"));
    // Autocommit off keeps the holder's update in an open transaction, so its lock on the row
    // stays until EndTransaction.
    ASSERT_TRUE(SQL_SUCCEEDED(holder->SetAutocommit(false)));
    EXPECT_TRUE(
        Run(*holder, QStringLiteral("update tCounter set anValue = -1 where anId = 1")).empty());
    auto waiter = Connect(QStringLiteral("Locks"));
    // With a 300 ms lock timeout the update gives up, and its first diagnostic must be 1222.
    const auto timedOut =
        Run(*waiter, QStringLiteral("set lock_timeout 300 update tCounter set anValue = 7 "
                                    "where anId = 1 select @@lock_timeout"));
    ASSERT_FALSE(timedOut.empty());
    EXPECT_EQ(timedOut.front().native, 1222) << Describe(timedOut).toStdString();
    // A non-empty placeholder, so a thread that never stored its result fails the emptiness check
    // below.
    std::vector<Diagnostic> waited{{QStringLiteral("none"), 0, QString()}};
    std::thread patient([&] {
        waited = Run(*waiter, QStringLiteral("set lock_timeout -1 update tCounter set anValue = "
                                             "anValue + 100 where anId = 1"));
    });
    // The pause gives the waiter time to block on the row before the holder commits. The commit
    // sets the row to -1, and the waiter's +100 then makes 99.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(SQL_SUCCEEDED(holder->EndTransaction(true)));
    patient.join();
    EXPECT_TRUE(waited.empty()) << Describe(waited).toStdString();
    OdbcStatement after(*reader);
    ASSERT_TRUE(SQL_SUCCEEDED(
        after.Execute(QStringLiteral("select anValue from tCounter where anId = 1"))));
    EXPECT_EQ(after.Scalar(), QStringLiteral("99"));
}

// The holder keeps the row locked while the waiter's update, with a 1-second timeout, blocks on
// it. The timeout's cancel must end the wait while the lock is still held.
TEST_F(SandboxFaults, ACancelEndsALockWaitAtOnce)
{
    m_server->Execute(QStringLiteral("master"), QStringLiteral("create database Held"));
    m_server->Execute(QStringLiteral("Held"),
                      QStringLiteral("create table tRow (anId int primary key, anValue int) "
                                     "insert into tRow values (1, 0)"));
    auto holder = Connect(QStringLiteral("Held"));
    ASSERT_TRUE(SQL_SUCCEEDED(holder->SetAutocommit(false)));
    ASSERT_TRUE(Run(*holder, QStringLiteral("update tRow set anValue = 1 where anId = 1")).empty());
    // The holder lets go only when the waiter has returned, or after a long time so that a
    // waiter that never saw its cancel fails the test instead of hanging it.
    std::atomic<bool> waiterReturned = false;
    // Set just before the holder's rollback, so the main thread can tell whether its waiter
    // returned before the lock was given up.
    std::atomic<bool> released = false;
    std::thread releaser([&] {
        const QDeadlineTimer deadline(60000);
        while (!waiterReturned && !deadline.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        released = true;
        // Rolling back restores anValue to 0, the value the final check expects: the holder's 1 is
        // undone and the waiter's 2 was cancelled.
        holder->EndTransaction(false);
    });
    auto waiter = Connect(QStringLiteral("Held"));
    const auto diagnostics =
        Run(*waiter, QStringLiteral("update tRow set anValue = 2 where anId = 1"), 1);
    // Read before waiterReturned is set. Once that flag is up, the releaser sets released, and the
    // check would fail although the waiter returned in time.
    const bool returnedWhileHeld = !released;
    waiterReturned = true;
    releaser.join();
    EXPECT_TRUE(returnedWhileHeld) << "the cancel was seen only when the lock was released";
    EXPECT_TRUE(Has(diagnostics, QStringLiteral("HYT00"))) << Describe(diagnostics).toStdString();
    OdbcStatement statement(*waiter);
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(QStringLiteral("select anValue from tRow"))))
        << Describe(statement.Diagnostics()).toStdString();
    EXPECT_EQ(statement.Scalar(), QStringLiteral("0"));
}

// Builds the 8-byte header of a TDS packet: type, status, then the packet length including these 8
// bytes in big-endian order. The last four bytes stay zero.
QByteArray Header(uint8_t type, uint8_t status, uint16_t length)
{
    QByteArray header(8, '\0');
    header[0] = char(type);
    header[1] = char(status);
    qToBigEndian<uint16_t>(length, header.data() + 2);
    return header;
}

// afterLogin chooses whether the raw client logs in before sending; bytes builds the message on
// demand.
struct BadInput
{
    const char* name;
    bool afterLogin;
    QByteArray (*bytes)();
};

// Each case breaks one rule of the framing or of a message body. The cases are: a length of 4,
// below the header's own 8 bytes; a user name offset far past the login payload; a login whose
// leading length is 0x7FFFFFFF; a first packet with status 0 followed by one of another type; a
// header block claiming 4000 bytes in a short batch; a batch whose UTF-16 text has an odd byte
// count; an RPC value claiming more bytes than are present.
const BadInput kBadInputs[] = {
    {"Garbage", false, [] { return QByteArray("GET / HTTP/1.1\r\nHost: sandbox\r\n\r\n"); }},
    {"LengthBelowHeader", false, [] { return Header(0x12, 1, 4) + QByteArray(16, 'x'); }},
    {"UnknownType", false, [] { return Header(0x42, 1, 12) + QByteArray(4, 'x'); }},
    {"LoginStringsOutside", false,
     [] {
         QByteArray login = RawTdsClient::LoginPayload(QStringLiteral("sa"), QStringLiteral("x"),
                                                       QStringLiteral("master"));
         qToLittleEndian<uint16_t>(0xFFF0, login.data() + 40); // user name offset
         return Header(0x10, 1, uint16_t(8 + login.size())) + login;
     }},
    {"LoginLengthLies", false,
     [] {
         QByteArray login = RawTdsClient::LoginPayload(QStringLiteral("sa"), QStringLiteral("x"),
                                                       QStringLiteral("master"));
         qToLittleEndian<uint32_t>(0x7FFFFFFF, login.data());
         return Header(0x10, 1, uint16_t(8 + login.size())) + login;
     }},
    {"TypeChangesInsideAMessage", true,
     [] {
         return Header(0x01, 0, 12) + QByteArray(4, 'x') + Header(0x03, 1, 12) + QByteArray(4, 'x');
     }},
    {"HeadersLongerThanTheBatch", true,
     [] {
         QByteArray batch = RawTdsClient::BatchPayload(QStringLiteral("select 1"));
         qToLittleEndian<uint32_t>(4000, batch.data());
         return Header(0x01, 1, uint16_t(8 + batch.size())) + batch;
     }},
    {"OddBatchText", true,
     [] {
         const QByteArray batch = RawTdsClient::BatchPayload(QStringLiteral("select 1")) + 'x';
         return Header(0x01, 1, uint16_t(8 + batch.size())) + batch;
     }},
    {"RpcValueLongerThanItsMessage", true,
     [] {
         QByteArray rpc = RawTdsClient::BatchPayload(QString()); // ALL_HEADERS only
         rpc += QByteArray::fromHex("ffff0a000000");             // sp_executesql, flags
         rpc += QByteArray::fromHex("0000e7401f0904d00034");     // unnamed NVARCHAR(4000)
         rpc += QByteArray::fromHex("401f4100");                 // claims 8000 bytes, holds 2
         return Header(0x03, 1, uint16_t(8 + rpc.size())) + rpc;
     }},
};

// Derives from SandboxFaults, so each case starts its own server and shares the helpers.
class SandboxBadInput : public SandboxFaults, public ::testing::WithParamInterface<BadInput>
{
};

// A bystander session on ERP_One is opened before the bad input. Afterwards it must still run a
// query and a new login to master must succeed, so only the offending connection was closed.
TEST_P(SandboxBadInput, ClosesThatConnectionOnly)
{
    const BadInput& input = GetParam();
    auto bystander = Connect(QStringLiteral("ERP_One"));
    RawTdsClient client;
    ASSERT_TRUE(client.Connect(m_server->Port()));
    if (input.afterLogin) {
        ASSERT_TRUE(client.Login(SandboxServer::Login(), SandboxServer::Password(),
                                 QStringLiteral("master")));
    }
    client.SendRaw(input.bytes());
    EXPECT_TRUE(client.ClosedWithin(5000));
    EXPECT_TRUE(Run(*bystander, QStringLiteral("select count(*) from tZE_AnlyParameters")).empty());
    Connect(QStringLiteral("master"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& param) { return std::string(param.param.name); });

// Each packet is 32768 bytes with status 0, so the batch never ends. A chunk of 32 packets is
// 1,048,576 bytes, and 66 chunks come to 69,206,016 bytes.
TEST_F(SandboxFaults, ClosesAConnectionWhoseMessageOutgrowsTheLimit)
{
    RawTdsClient client;
    ASSERT_TRUE(client.Connect(m_server->Port()));
    ASSERT_TRUE(
        client.Login(SandboxServer::Login(), SandboxServer::Password(), QStringLiteral("master")));
    // 65 MB of a batch that never ends.
    const QByteArray packet = Header(0x01, 0, 32768) + QByteArray(32760, 'a');
    QByteArray chunk;
    for (int i = 0; i < 32; ++i) {
        chunk += packet;
    }
    // ClosedWithin(0) only checks the current state, so sending stops as soon as the server has
    // closed.
    for (int i = 0; i < 66 && !client.ClosedWithin(0); ++i) {
        client.SendRaw(chunk);
    }
    EXPECT_TRUE(client.ClosedWithin(5000));
    Connect(QStringLiteral("master"));
}

// The header announces 200 bytes, but only 28 are sent before the client is destroyed and its
// socket closes mid-packet. The new Connect shows the server survives it.
TEST_F(SandboxFaults, SurvivesAClientThatLeavesHalfwayThroughAPacket)
{
    {
        RawTdsClient client;
        ASSERT_TRUE(client.Connect(m_server->Port()));
        client.SendRaw(Header(0x12, 1, 200) + QByteArray(20, 'x'));
    }
    Connect(QStringLiteral("master"));
}

} // namespace
} // namespace kestrin::test
