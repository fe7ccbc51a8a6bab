// Streaming the sample's 200,000-row lookup table: how fast the sandbox sends it (a bare socket
// reader that only counts bytes) against how fast the FreeTDS ODBC client consumes it. The
// sandbox must never be the bottleneck: the first rate must be above the second. The client's rate
// end to end cannot outrun the server, so its rate per CPU second is printed too.
#include "bench/support/RunRecorder.h"
#include "tests/sandbox/RawTdsClient.h"
#include "tests/support/SandboxServer.h"

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <memory>

namespace kestrin {
namespace {

// Rows each pass must deliver: ServerSendRate treats a reply under kRows * 20 bytes (4,000,000) as
// cut short, and FreeTdsReceiveRate needs exactly this many fetched rows.
constexpr int kRows = 200000;
const char* const kQuery = "select anQId, acKey, acName, adDate from tLookupDocuments";

// Started on the first call only, through the function-local static, and shared by both benchmarks
// until the program exits; a null result is what both benchmarks report as the sandbox not being
// built.
test::SandboxServer* Server()
{
    static std::unique_ptr<test::SandboxServer> server = test::SandboxServer::Start();
    return server.get();
}

void ServerSendRate(benchmark::State& state)
{
    if (!Server()) {
        state.SkipWithError("kestrin-sandbox is not built");
        return;
    }
    // Connecting and logging in happen before the timing loop, so each timed pass is only sending
    // the batch and draining its reply.
    test::RawTdsClient client;
    if (!client.Connect(Server()->Port()) ||
        !client.Login(test::SandboxServer::Login(), test::SandboxServer::Password(),
                      QStringLiteral("ERP_Lookup"))) {
        state.SkipWithError("cannot log in");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        client.SendBatch(QString::fromLatin1(kQuery));
        const qint64 received = client.DrainReply();
        // The floor asks for at least 20 bytes per row on average; a shorter reply skips the
        // benchmark rather than reporting a rate for a partial table.
        if (received < kRows * 20) {
            state.SkipWithError("the reply was cut short");
            return;
        }
        bytes += received;
    }
    // Rows are credited as kRows per iteration rather than counted from the reply; kIsRate turns
    // both totals into per-second rates over the measured time.
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
}

void FreeTdsReceiveRate(benchmark::State& state)
{
    if (!Server()) {
        state.SkipWithError("kestrin-sandbox is not built");
        return;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // The password sits in braces so that characters such as ';' inside it do not end the PWD
    // field of the ODBC connection string.
    const QByteArray connection =
        QStringLiteral(
            "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%1;UID=sa;PWD={%2};DATABASE=ERP_Lookup;"
            "TDS_Version=7.4;ClientCharset=CP1250")
            .arg(Server()->Port())
            .arg(test::SandboxServer::Password())
            .toUtf8();
    // One connection serves every iteration, so login cost stays outside the timed loop.
    if (!SQL_SUCCEEDED(SQLDriverConnect(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.constData())),
            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        // A fresh statement handle per pass, so allocating, executing and freeing it are part of
        // each timed pass.
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kQuery)), SQL_NTS);
        int rows = 0;
        SQLINTEGER id = 0;
        // These buffers are reused for every row; SQLGetData writes at most the buffer size, and
        // the returned lengths are overwritten column by column and never read.
        char key[32];
        char name[128];
        SQL_TIMESTAMP_STRUCT date{};
        SQLLEN length = 0;
        // The loop ends on SQL_NO_DATA or on any failure alike; a stream that fails midway
        // therefore shows up only as a row count below kRows.
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &length);
            SQLGetData(stmt, 2, SQL_C_CHAR, key, sizeof key, &length);
            SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &length);
            SQLGetData(stmt, 4, SQL_C_TYPE_TIMESTAMP, &date, sizeof date, &length);
            benchmark::DoNotOptimize(id);
            ++rows;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // break leaves the timing loop, but the counters below are still set and the handles still
        // freed.
        if (rows != kRows) {
            state.SkipWithError("the client did not read every row");
            break;
        }
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

} // namespace
} // namespace kestrin

// Each benchmark runs for at least two seconds, and wall time is reported, so time the client
// spends waiting on the server is counted.
BENCHMARK(kestrin::ServerSendRate)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(kestrin::FreeTdsReceiveRate)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Passed as the reporter, it keeps each run under its function name so the rates can be read
    // back after all runs.
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    // A run that was skipped or not selected yields 0 here, which the check below uses to print
    // nothing.
    const double server = recorder.Counter("kestrin::ServerSendRate", "rows/s");
    const double serverBytes = recorder.Counter("kestrin::ServerSendRate", "bytes/s");
    const double client = recorder.Counter("kestrin::FreeTdsReceiveRate", "rows/s");
    if (server > 0 && client > 0) {
        // Above 1 the sandbox outruns the client: 500,000 sent against 250,000 consumed prints
        // 2.00.
        std::printf("The sandbox sends %.0f rows/s (%.1f MB/s); the FreeTDS client consumes %.0f "
                    "rows/s: ratio %.2f (target > 1.00)\n",
                    server, serverBytes / 1e6, client, server / client);
        // What the client could take if the rows were there at once.
        const double clientCpuMs =
            recorder.runs.at("kestrin::FreeTdsReceiveRate").GetAdjustedCPUTime();
        // The CPU time is in milliseconds per iteration, one pass of kRows rows: 400 ms gives
        // 200,000 / 0.4 = 500,000 rows per CPU second.
        const double clientPerCpuSecond = kestrin::kRows / (clientCpuMs / 1e3);
        std::printf("The client's own CPU time would allow %.0f rows/s: ratio %.2f\n",
                    clientPerCpuSecond, server / clientPerCpuSecond);
    }
    return 0;
}
