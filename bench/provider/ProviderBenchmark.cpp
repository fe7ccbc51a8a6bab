// The data provider against a local kestrin-sandbox's 200,000 documents, each figure against
// its baseline in the same run:
//  1. a background fetch of every row into Data against a raw ODBC block-fetch loop over the
//     same statement and driver (rows/s, target >= 0.80 of the raw loop);
//  2. Open with a record limit of 25 until the first 25 rows are held, against the raw time to
//     the first 25 rows of the same statement (target <= 1.20 of it);
//  3. the memory Data holds per row against the raw size of the rows' values (target <= 2.00);
//  4. the longest gap between turns of the owner's event loop while the fetch runs, against
//     the longest gap of an idle loop (target <= 16 ms).
#include "bench/support/EventLoopGap.h"
#include "bench/support/Interleaving.h"
#include "bench/support/RawOdbcConnection.h"
#include "bench/support/RunRecorder.h"
#include "bench/support/SampleSandbox.h"
#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/MSConnection.h"
#include "provider/RoConnectionPool.h"
#include "provider/RoDataProvider.h"
#include "provider/RoLookupSQL.h"
#include "tests/support/SandboxServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <functional>

namespace kestrin {
namespace {

constexpr int Rows = 200000;
// Each run's time swings by a tenth or more on a shared machine: the medians want many.
constexpr int Repetitions = 40;

std::unique_ptr<test::SandboxServer> server;
std::unique_ptr<TRoConnectionPool> pool;
QString statement; // the provider's statement for the open below
size_t rawBytes = 0;
size_t heldBytes = 0;
double longestFetchGapMs = 0;
double longestIdleGapMs = 0;

TRoDataProviderOpenParams Params(int recordLimit)
{
    TRoDataProviderOpenParams params;
    ResetOpenParams(params);
    params.Pool = pool.get();
    params.DataSource.Name = "Documents";
    params.DataSource.SQL = "SELECT anQId, acKey, acName, adDate FROM tLookupDocuments";
    params.DataSource.SearchFields = "acKey";
    params.DataSource.KeyFields = "acKey";
    params.RecordLimit = recordLimit;
    return params;
}

void Configure(TMSConnection& connection)
{
    connection.Server = server->Server();
    connection.Username = test::SandboxServer::Login();
    connection.Password = test::SandboxServer::Password();
    connection.Database = QStringLiteral("ERP_Lookup");
}

// One raw ODBC connection for the baselines.
class RawConnection : public bench::RawOdbcConnection
{
public:
    RawConnection() : RawOdbcConnection(server->Server(), QStringLiteral("ERP_Lookup")) {}

    // Runs the statement and block-fetches up to limit rows (80 per block, bound by column);
    // returns the rows and adds the size of their values to bytes. With state, closing the
    // statement (which drains what the server still sends) is not timed.
    int Fetch(int limit, size_t& bytes, benchmark::State* state = nullptr)
    {
        constexpr SQLULEN Block = 80;
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, Handle(), &stmt);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(Block), 0);
        SQLULEN fetched = 0;
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLINTEGER id[Block];
        char key[Block][16];
        char name[Block][64];
        SQL_TIMESTAMP_STRUCT date[Block];
        SQLLEN idLength[Block], keyLength[Block], nameLength[Block], dateLength[Block];
        SQLBindCol(stmt, 1, SQL_C_SLONG, id, 0, idLength);
        SQLBindCol(stmt, 2, SQL_C_CHAR, key, sizeof key[0], keyLength);
        SQLBindCol(stmt, 3, SQL_C_CHAR, name, sizeof name[0], nameLength);
        SQLBindCol(stmt, 4, SQL_C_TYPE_TIMESTAMP, date, sizeof date[0], dateLength);
        const QByteArray sql = statement.toUtf8();
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.constData())),
                      SQL_NTS);
        int rows = 0;
        while (rows < limit && SQL_SUCCEEDED(SQLFetch(stmt))) {
            for (SQLULEN r = 0; r < fetched; ++r) {
                bytes += sizeof id[0] + sizeof date[0] + size_t(std::max<SQLLEN>(keyLength[r], 0)) +
                         size_t(std::max<SQLLEN>(nameLength[r], 0));
                benchmark::DoNotOptimize(id[r]);
            }
            rows += int(fetched);
        }
        if (state)
            state->PauseTiming();
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (state)
            state->ResumeTiming();
        return rows;
    }
};

void WaitForFetch(TRoDataProvider& provider)
{
    while (provider.GetFetching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void RawFetchAll(benchmark::State& state)
{
    RawConnection raw;
    if (!raw.Connected())
        state.SkipWithError("the raw loop cannot connect");
    for (auto _ : state) {
        size_t bytes = 0;
        if (raw.Fetch(Rows, bytes) != Rows)
            state.SkipWithError("the raw loop did not read every row");
        rawBytes = bytes;
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The owner's loop waits for events, as an application's does.
void ProviderFetchAll(benchmark::State& state)
{
    TRoDataProvider provider;
    for (auto _ : state) {
        provider.Open(Params(RoAllRecords));
        WaitForFetch(provider);
        if (provider.GetRecordCount() != Rows)
            state.SkipWithError("the provider did not fetch every row");
        heldBytes = provider.Data()->RecordMemoryUsage();
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The gap measure turns the owner's loop without pause, which takes a core from the fetch: a
// run of its own, whose time is no figure.
void ProviderFetchGap(benchmark::State& state)
{
    TRoDataProvider provider;
    double longest = 0;
    for (auto _ : state) {
        provider.Open(Params(RoAllRecords));
        longest = std::max(longest, bench::LongestGap([&] { return !provider.GetFetching(); }));
        if (provider.GetRecordCount() != Rows)
            state.SkipWithError("the provider did not fetch every row");
    }
    longestFetchGapMs = std::max(longestFetchGapMs, longest);
}

void IdleEventLoop(benchmark::State& state)
{
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer idle;
        idle.start();
        longest = std::max(longest, bench::LongestGap([&] { return idle.elapsed() >= 200; }));
    }
    longestIdleGapMs = std::max(longestIdleGapMs, longest);
}

void RawFirstRows(benchmark::State& state)
{
    RawConnection raw;
    if (!raw.Connected())
        state.SkipWithError("the raw loop cannot connect");
    for (auto _ : state) {
        size_t bytes = 0;
        if (raw.Fetch(25, bytes, &state) < 25)
            state.SkipWithError("the raw loop did not read 25 rows");
    }
}

void ProviderFirstRows(benchmark::State& state)
{
    TRoDataProvider provider;
    for (auto _ : state) {
        provider.Open(Params(25));
        state.PauseTiming();
        if (provider.Data()->RecordCount() < 25)
            state.SkipWithError("the provider did not hold 25 rows");
        provider.Close();
        WaitForFetch(provider);
        while (pool->Count() > 1 || provider.GetFetching())
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

bool Start()
{
    server = bench::StartSampleSandbox();
    if (!server)
        return false;
    pool = std::make_unique<TRoConnectionPool>();
    pool->OnCreateConnection = [](TRoConnection* connection) {
        Configure(*static_cast<TMSConnection*>(connection->Native().Connection()));
    };
    TRoDataProviderOpenParams params = Params(RoAllRecords);
    TRoLookupSQL builder(params, sdSQLServer, false, true);
    TRoParamsEx values;
    TRoParamsEx locate;
    statement = builder.Finalize(builder.Build(values, locate, true), values);
    return true;
}

} // namespace
} // namespace kestrin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qunsetenv("KESTRIN_ODBC_DRIVER");
    kestrin::bench::InitializeInterleaved(argc, argv);
    if (!kestrin::Start())
        return 0;
    std::printf("statement: %s\n", qPrintable(kestrin::statement));
    const auto add = [](const char* name, void (*function)(benchmark::State&)) {
        kestrin::bench::RegisterSinglePasses(name, function, kestrin::Repetitions);
    };
    add("RawFetchAll", kestrin::RawFetchAll);
    add("ProviderFetchAll", kestrin::ProviderFetchAll);
    add("ProviderFetchGap", kestrin::ProviderFetchGap);
    add("RawFirstRows", kestrin::RawFirstRows);
    add("ProviderFirstRows", kestrin::ProviderFirstRows);
    add("IdleEventLoop", kestrin::IdleEventLoop);
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const double raw = recorder.Counter("RawFetchAll", "rows/s");
    const double provider = recorder.Counter("ProviderFetchAll", "rows/s");
    if (raw > 0 && provider > 0)
        std::printf("background fetch: the provider %.0f rows/s, the raw block-fetch loop %.0f "
                    "rows/s: ratio %.2f (target >= 0.80)\n",
                    provider, raw, provider / raw);
    const auto median = [&](const char* name) { return recorder.Time(name); };
    if (median("RawFirstRows") > 0)
        std::printf("first 25 rows: Open %.1f ms, the raw loop %.1f ms: ratio %.2f (target <= "
                    "1.20)\n",
                    median("ProviderFirstRows"), median("RawFirstRows"),
                    median("ProviderFirstRows") / median("RawFirstRows"));
    if (kestrin::rawBytes > 0)
        std::printf("memory: Data holds %zu bytes for %d rows whose values are %zu bytes: ratio "
                    "%.2f (target <= 2.00)\n",
                    kestrin::heldBytes, kestrin::Rows, kestrin::rawBytes,
                    double(kestrin::heldBytes) / double(kestrin::rawBytes));
    std::printf("event loop: longest gap %.1f ms while fetching, %.1f ms idle (target <= 16 "
                "ms)\n",
                kestrin::longestFetchGapMs, kestrin::longestIdleGapMs);
    kestrin::pool.reset();
    kestrin::server.reset();
    return 0;
}
