// The change operation over 200 sandbox databases through the session, against the raw cost of
// the same work (connect, select, update per database through raw ODBC in one loop), and against
// raw ODBC sending the same requests as the session does; then the session's walk with its login
// encrypted and with the whole session encrypted, against the plain walk.
#include "app/MaintenanceSession.h"
#include "bench/support/Interleaving.h"
#include "bench/support/RunRecorder.h"
#include "tests/app/RecordingView.h"
#include "tests/support/SandboxServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <stdexcept>

namespace kestrin {
namespace {

// Number of databases walk001 to walk200 each pass covers; per-database figures divide a pass's
// time by it.
constexpr int Databases = 200;

// Zero-padded to three digits: 7 gives walk007, 200 gives walk200.
QString DatabaseName(int i)
{
    return QStringLiteral("walk%1").arg(i, 3, 10, QLatin1Char('0'));
}

// The same 200 databases on a server without TLS (the plain walk) and on one that offers it.
test::SandboxServer& Server(test::SandboxEncryption encryption = test::SandboxEncryption::None)
{
    // Fails by throwing when the sandbox is not built; otherwise creates and fills the databases
    // before returning the server.
    const auto start = [](test::SandboxEncryption kind) {
        auto s = test::SandboxServer::Start(false, kind);
        if (!s)
            throw std::runtime_error("kestrin-sandbox is not built");
        QString create;
        QString fill;
        for (int i = 1; i <= Databases; ++i) {
            create += QStringLiteral("CREATE DATABASE %1;\n").arg(DatabaseName(i));
            // Each database gets the one table the change operation edits, holding a single row,
            // so the raw walk's select always fetches one row.
            fill += QStringLiteral(
                        "USE %1;\nCREATE TABLE tZE_AnlyParameters (anQId int IDENTITY(1,1) "
                        "PRIMARY KEY, acOlapServer varchar(50), acOLAPDatabase varchar(50), "
                        "acHostingUser varchar(50), acHostingPassword varchar(50));\nINSERT INTO "
                        "tZE_AnlyParameters (acOlapServer, acOLAPDatabase, acHostingUser, "
                        "acHostingPassword) VALUES ('s', 'd', 'u', 'p');\n")
                        .arg(DatabaseName(i));
        }
        // CREATE must run before the fill batch, whose USE statements switch into each new
        // database in turn.
        s->Execute(QStringLiteral("master"), create);
        s->Execute(QStringLiteral("master"), fill);
        return s;
    };
    // Both statics are reached on the very first call, so that call starts and fills both servers
    // whatever encryption it asks for.
    static const std::unique_ptr<test::SandboxServer> plain = start(test::SandboxEncryption::None);
    static const std::unique_ptr<test::SandboxServer> offering =
        start(test::SandboxEncryption::Offered);
    return encryption == test::SandboxEncryption::None ? *plain : *offering;
}

// Turns an ODBC failure into a std::runtime_error carrying what, so a failed step stops the
// benchmark.
void Check(SQLRETURN rc, const char* what)
{
    if (!SQL_SUCCEEDED(rc))
        throw std::runtime_error(what);
}

// What the system sends on every connection beyond the bare work: the isolation level, the
// session id and the ERP user probe; and the key lookup before an update.
void SystemRequests(SQLHDBC dbc)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // Every result set is fetched to the end and its cursor closed before the same statement
    // handle runs the next request.
    for (const char* sql :
         {"select @@SPID", "if object_id('dbo.fQX_UserGetCurrentUserID') is not null   SELECT "
                           "dbo.fQX_UserGetCurrentUserID() else   SELECT 0"}) {
        Check(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), "setup query");
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        }
        SQLCloseCursor(stmt);
    }
    // The primary-key lookup uses the same statement handle after its cursor was closed by the
    // loop above.
    Check(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"tZE_AnlyParameters", SQL_NTS),
          "primary keys");
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// withSystemRequests: the same requests on the wire as the session sends, so that the difference
// is our own layers' cost alone.
void RawWalk(benchmark::State& state, bool withSystemRequests)
{
    test::SandboxServer& server = Server();
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // Counts passes so that each pass writes a new value ("olap1", "olap2", …), and every update
    // changes the row.
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 1; i <= Databases; ++i) {
            // A new connection handle per database, so connecting and disconnecting are timed for
            // all 200 in every pass.
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
            const QByteArray connection =
                QStringLiteral("DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%1;UID=sa;PWD={%2};"
                               "DATABASE=%3;TDS_Version=7.4;ClientCharset=CP1250")
                    .arg(server.Port())
                    .arg(test::SandboxServer::Password(), DatabaseName(i))
                    .toUtf8();
            // The isolation level is set before connecting, so it is in force from the new
            // connection's start.
            if (withSystemRequests)
                SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                                  reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_UNCOMMITTED), 0);
            Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.constData(), SQL_NTS, nullptr,
                                   0, nullptr, SQL_DRIVER_NOPROMPT),
                  "connect");
            if (withSystemRequests)
                SystemRequests(dbc);
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            Check(
                SQLExecDirect(stmt,
                              (SQLCHAR*)"select anQId, acOlapServer, acOLAPDatabase, "
                                        "acHostingUser, acHostingPassword from tZE_AnlyParameters",
                              SQL_NTS),
                "select");
            SQLINTEGER id = 0;
            char text[4][64];
            SQLLEN length = 0;
            // A missing row makes SQLFetch return SQL_NO_DATA, which Check treats as a failure.
            Check(SQLFetch(stmt), "fetch");
            SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &length);
            for (int c = 0; c < 4; ++c)
                SQLGetData(stmt, SQLUSMALLINT(c + 2), SQL_C_CHAR, text[c], sizeof text[c], &length);
            SQLCloseCursor(stmt);
            // value and valueLength must live until SQLExecDirect below, since the bound parameter
            // reads them only at execution.
            const QByteArray value = "olap" + QByteArray::number(round);
            SQLLEN valueLength = value.size();
            // The text is sent with its explicit length and a column size of 50, matching the
            // varchar(50) column.
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 50, 0,
                             (SQLPOINTER)value.constData(), 0, &valueLength);
            // The id just fetched is bound, so the update targets the one row the select returned.
            SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0,
                             nullptr);
            Check(SQLExecDirect(stmt,
                                (SQLCHAR*)"update tZE_AnlyParameters set acOlapServer = ? "
                                          "where anQId = ?",
                                SQL_NTS),
                  "update");
            // The statement is freed and the connection closed before the handle is released;
            // freeing a still-connected handle fails in ODBC.
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

void RawOdbc(benchmark::State& state)
{
    RawWalk(state, false);
}

void RawOdbcSameRequests(benchmark::State& state)
{
    RawWalk(state, true);
}

// The session's change operation over every database, each signed on with the given encryption.
void Walk(benchmark::State& state, test::SandboxEncryption server, EncryptMode mode)
{
    // The recording view carries the server, credentials and OLAP value the session reads, and
    // collects the list and info lines it writes.
    test::RecordingView view;
    view.server = Server(server).Server();
    view.user = test::SandboxServer::Login();
    view.password = test::SandboxServer::Password();
    TMaintenanceSession session(view);
    EncryptionSettings encryption;
    encryption.mode = mode;
    session.SetEncryption(encryption);
    session.Start();
    // Sign-on fills view.list; the walk is skipped before timing unless it lists exactly Databases
    // entries.
    session.SignOn();
    if (view.list.size() != size_t(Databases)) {
        state.SkipWithError("sign-on did not list the databases");
        return;
    }
    // Ticking every listed database makes each change operation visit all of them.
    session.SetAllTicked(true);
    int round = 0;
    for (auto _ : state) {
        // A new value per pass, as in the raw walk, so each pass really updates every row.
        view.olapServer = QStringLiteral("olap%1").arg(++round);
        session.ChangeAnalyticsParameters();
        // Any info line containing ERROR skips the benchmark and ends the loop.
        if (view.info.join(QLatin1Char('\n')).contains(QLatin1String("ERROR"))) {
            state.SkipWithError("a database reported an error");
            break;
        }
    }
    session.Shutdown();
}

void Session(benchmark::State& state)
{
    // Optional encryption against the server without TLS: the plain walk the other two are
    // compared against.
    Walk(state, test::SandboxEncryption::None, EncryptMode::Optional);
}

// What SQL Server does with a client that allows encryption: the login alone goes in TLS.
void SessionLoginEncrypted(benchmark::State& state)
{
    Walk(state, test::SandboxEncryption::Offered, EncryptMode::Optional);
}

void SessionEncrypted(benchmark::State& state)
{
    // Mandatory encryption against the server that offers TLS, so the whole session runs
    // encrypted.
    Walk(state, test::SandboxEncryption::Offered, EncryptMode::Mandatory);
}

} // namespace
} // namespace kestrin

// Each runs two passes at a time, in turns with the others; the median of each counts.
BENCHMARK(kestrin::RawOdbc)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(12)
    ->DisplayAggregatesOnly()
    ->UseRealTime();
// All five share these options: two passes per repetition, twelve repetitions in shuffled turns,
// milliseconds of wall time, and the median kept by RunRecorder.
BENCHMARK(kestrin::RawOdbcSameRequests)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(12)
    ->DisplayAggregatesOnly()
    ->UseRealTime();
BENCHMARK(kestrin::Session)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(12)
    ->DisplayAggregatesOnly()
    ->UseRealTime();
BENCHMARK(kestrin::SessionLoginEncrypted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(12)
    ->DisplayAggregatesOnly()
    ->UseRealTime();
BENCHMARK(kestrin::SessionEncrypted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(12)
    ->DisplayAggregatesOnly()
    ->UseRealTime();

int main(int argc, char** argv)
{
    // The Qt application object exists before any session starts and lasts through every run.
    QCoreApplication app(argc, argv);
    // Repetitions are shuffled across benchmarks, so each walk shares machine conditions with its
    // baselines.
    kestrin::bench::InitializeInterleaved(argc, argv);
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    using kestrin::Databases;
    // Milliseconds per pass over all databases.
    const auto passMs = [&](const char* name) {
        // Time gives the median's real time per iteration, one pass over all databases: 600 ms is
        // 3.00 ms per database.
        return recorder.Time(std::string("kestrin::") + name);
    };
    const double raw = passMs("RawOdbc");
    const double rawSameRequests = passMs("RawOdbcSameRequests");
    const double session = passMs("Session");
    // Session 650 ms against raw 500 ms prints 3.25 ms, 2.50 ms and ratio 1.30, just within the
    // target.
    if (raw > 0 && session > 0) {
        std::printf(
            "per database: session %.2f ms, raw ODBC %.2f ms: ratio %.2f (target <= 1.30)\n",
            session / Databases, raw / Databases, session / raw);
    }
    // The gap left here is the session's own layers, since both sides send the same requests.
    if (rawSameRequests > 0 && session > 0) {
        std::printf("per database: raw ODBC with the session's requests %.2f ms: ratio %.2f\n",
                    rawSameRequests / Databases, session / rawSameRequests);
    }
    // What TLS costs each database against the plain walk.
    for (const auto& [name, what] :
         {std::pair("SessionLoginEncrypted", "login encrypted (optional)"),
          std::pair("SessionEncrypted", "whole session encrypted (mandatory)")}) {
        // Encrypted 800 ms against plain 600 ms prints 4.00 ms against 3.00 ms, +1.00 ms and ratio
        // 1.33.
        const double encrypted = passMs(name);
        if (encrypted > 0 && session > 0) {
            std::printf("per database: %s %.2f ms against plain %.2f ms: +%.2f ms, ratio %.2f\n",
                        what, encrypted / Databases, session / Databases,
                        (encrypted - session) / Databases, encrypted / session);
        }
    }
    return 0;
}
