// Get and release of a pooled connection against what a caller does without the pool: open a
// new connection, start a transaction, commit it and close, against the same sandbox. Both end
// with a committed transaction on an open session; the pool saves the sign-on and the sign-off.
#include "bench/support/Interleaving.h"
#include "bench/support/RunRecorder.h"
#include "platform/odbc/MSConnection.h"
#include "provider/RoConnectionPool.h"
#include "tests/support/SandboxServer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace kestrin {
namespace {

test::SandboxServer& Server()
{
    static const std::unique_ptr<test::SandboxServer> server = [] {
        auto s = test::SandboxServer::Start(false);
        if (!s)
            throw std::runtime_error("kestrin-sandbox is not built");
        s->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE erp"));
        return s;
    }();
    return *server;
}

void Configure(TMSConnection& client)
{
    client.Server = Server().Server();
    client.Username = test::SandboxServer::Login();
    client.Password = test::SandboxServer::Password();
    client.Database = QStringLiteral("erp");
}

void OpenAndClose(benchmark::State& state)
{
    qunsetenv("KESTRIN_ODBC_DRIVER");
    for (auto _ : state) {
        TMSConnection client;
        Configure(client);
        client.Connect();
        client.StartTransaction();
        client.Commit();
        client.Close();
    }
}

void PooledGetAndRelease(benchmark::State& state)
{
    qunsetenv("KESTRIN_ODBC_DRIVER");
    TRoConnectionPool pool;
    pool.OnCreateConnection = [](TRoConnection* connection) {
        Configure(*static_cast<TMSConnection*>(connection->Native().Connection()));
    };
    TRoConnection* first = pool.GetConnection(); // the one sign-on, outside the timing
    TRoConnectionPool::ReleaseConnection(first);
    for (auto _ : state) {
        TRoConnection* connection = pool.GetConnection();
        TRoConnectionPool::ReleaseConnection(connection);
    }
}

} // namespace
} // namespace kestrin

BENCHMARK(kestrin::OpenAndClose)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50)
    ->Repetitions(12)
    ->DisplayAggregatesOnly()
    ->UseRealTime();
BENCHMARK(kestrin::PooledGetAndRelease)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50)
    ->Repetitions(12)
    ->DisplayAggregatesOnly()
    ->UseRealTime();

int main(int argc, char** argv)
{
    kestrin::bench::InitializeInterleaved(argc, argv);
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    const auto microseconds = [&](const char* name) {
        const auto run = recorder.runs.find(std::string("kestrin::") + name);
        return run == recorder.runs.end() ? 0.0 : run->second.GetAdjustedRealTime();
    };
    const double open = microseconds("OpenAndClose");
    const double pooled = microseconds("PooledGetAndRelease");
    if (open > 0 && pooled > 0) {
        std::printf("per connection: open and close %.0f us, pooled get and release %.0f us: "
                    "open/pooled ratio %.1f\n",
                    open, pooled, open / pooled);
    }
    return 0;
}
