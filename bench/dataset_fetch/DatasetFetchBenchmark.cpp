// Reading a 100,000-row, six-column result through TkvDataset against a raw ODBC loop
// (SQLFetch + SQLGetData) over the same query and driver, in one run: SQLite's driver, and
// FreeTDS against a local kestrin-sandbox when the sandbox is built.
#include "bench/support/Interleaving.h"
#include "bench/support/RunRecorder.h"
#include "dbaccess/kvDatabase.h"
#ifdef KESTRIN_BENCH_SANDBOX
#include "tests/support/SandboxServer.h"
#endif

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

namespace kestrin {
namespace {

// Each source holds exactly this many rows; both benchmarks skip with an error when a pass reads
// any other count, and their rows/s counters multiply it by the iterations.
constexpr int Rows = 100000;
// Each benchmark runs this often, in turns with the others; the median of each counts.
constexpr int Repetitions = 12;
// Both sides run this same text, and RawOdbc's SQLGetData column numbers 1 to 6 follow its column
// order.
const char* const Query = "select anId, acName, acWide, anAmount, adDate, anOptional from tRows";

// Per-driver sizes from one pass; main prints their ratio only when both are nonzero.
struct Results
{
    // Data bytes the raw loop read in one pass: fixed sizes for the integer, double and timestamp,
    // the driver's reported length for the two text columns, and nothing for a null anOptional.
    size_t rawBytes = 0;
    // What the dataset reports as its record memory after it has read every row.
    size_t heldBytes = 0;
};
// Keyed by Source::name, written inside the benchmark loops and read by main only after all runs.
std::map<std::string, Results> results; // by driver

// Where the rows are: the driver, the raw loop's connection string, and the dataset's settings.
struct Source
{
    std::string name;
    QString connectionString;
    // Called before Connect in Dataset: picks the driver through KESTRIN_ODBC_DRIVER and fills the
    // database's connection fields.
    std::function<void(TkvDatabase&)> configure;
};
std::vector<Source> sources;

QString DatabaseFile()
{
    // Static, so the file is built once, on the first call, and the directory outlives every
    // benchmark; later calls return the same path.
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString path = dir.filePath("bench.db");
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // The trailing "begin;" makes all inserts one transaction, committed at the end, instead
        // of one transaction per row.
        sqlite3_exec(db,
                     "create table tRows (anId integer primary key, acName varchar(40), "
                     "acWide nvarchar(40), anAmount float, adDate datetime, anOptional integer);"
                     "begin;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        // One prepared statement, rebound, stepped and reset for each row.
        sqlite3_prepare_v2(db, "insert into tRows values (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 1; i <= Rows; ++i) {
            const QByteArray name = "Artikel " + QByteArray::number(i);
            // Non-ASCII text stored as UTF-8; the raw loop reads this column back as SQL_C_WCHAR.
            const QByteArray wide = QStringLiteral("Šifra čšž %1").arg(i).toUtf8();
            // The day repeats every 1000 rows, so i = 1001 gets the same day as i = 1.
            const QByteArray date = QDateTime(QDate(2020, 1, 1).addDays(i % 1000), QTime(8, 30))
                                        .toString("yyyy-MM-dd HH:mm:ss")
                                        .toUtf8();
            sqlite3_bind_int(insert, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since name, wide and date are
            // destroyed at the end of each loop turn.
            sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, wide.constData(), int(wide.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, i * 1.25);
            sqlite3_bind_text(insert, 5, date.constData(), int(date.size()), SQLITE_TRANSIENT);
            // Every third row (i = 3, 6, 9, …) has a null anOptional, 33,333 in all; the others
            // hold i % 97, so i = 100 gives 3.
            if (i % 3 == 0)
                sqlite3_bind_null(insert, 6);
            else
                sqlite3_bind_int(insert, 6, i % 97);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    }();
    return file;
}

// The connection is made once per run, outside the timed loop; each iteration allocates a
// statement, executes Query, reads every column of every row with SQLGetData and frees the
// statement.
void RawOdbc(benchmark::State& state, const Source& source)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    QByteArray connect = source.connectionString.toUtf8();
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        state.SkipWithError("the raw loop cannot connect");
    for (auto _ : state) {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(Query)), SQL_NTS);
        size_t bytes = 0;
        int rows = 0;
        SQLINTEGER id, optional;
        char name[64];
        SQLWCHAR wide[64];
        double amount;
        SQL_TIMESTAMP_STRUCT date;
        SQLLEN length;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &length);
            bytes += sizeof id;
            SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length);
            // The byte length the driver reports, terminator excluded: "Artikel 100" counts 11.
            bytes += size_t(length);
            SQLGetData(stmt, 3, SQL_C_WCHAR, wide, sizeof wide, &length);
            // For SQL_C_WCHAR the length is in bytes, two for each UTF-16 unit.
            bytes += size_t(length);
            SQLGetData(stmt, 4, SQL_C_DOUBLE, &amount, 0, &length);
            bytes += sizeof amount;
            SQLGetData(stmt, 5, SQL_C_TYPE_TIMESTAMP, &date, sizeof date, &length);
            bytes += sizeof date;
            SQLGetData(stmt, 6, SQL_C_SLONG, &optional, 0, &length);
            // SQL_NULL_DATA marks a null anOptional, which adds no bytes.
            bytes += length == SQL_NULL_DATA ? 0 : sizeof optional;
            benchmark::DoNotOptimize(amount);
            ++rows;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (rows != Rows)
            state.SkipWithError("the raw loop did not read every row");
        // Overwritten each iteration; every pass reads the same rows, so the value stays the same.
        results[source.name].rawBytes = bytes;
    }
    // Rows times iterations, which kIsRate turns into rows per second of the run's measured time;
    // main reads this counter back by name.
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * double(state.iterations()), benchmark::Counter::kIsRate);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The database connects once per run; each iteration builds a new dataset, opens it with only the
// open timed separately, then walks every row reading every field's value.
void Dataset(benchmark::State& state, const Source& source)
{
    double openSeconds = 0;
    TkvDatabase database;
    source.configure(database);
    database.Connect();
    for (auto _ : state) {
        TkvDataset ds;
        ds.SetDatabase(&database);
        ds.SQL.SetText(QString::fromLatin1(Query));
        const auto started = std::chrono::steady_clock::now();
        ds.Open();
        openSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int rows = 0;
        const int fieldCount = ds.FieldCount();
        // Reading every field of every row matches the raw loop's six SQLGetData calls per row.
        for (ds.First(); !ds.Eof(); ds.Next()) {
            for (int f = 0; f < fieldCount; ++f)
                benchmark::DoNotOptimize(ds.Fields(f)->Value());
            ++rows;
        }
        if (rows != Rows)
            state.SkipWithError("the dataset did not read every row");
        // Taken after the walk, when the dataset has read every row.
        results[source.name].heldBytes = ds.RecordMemoryUsage();
    }
    // The part of a pass spent opening (execute and fetch); the rest reads the fields.
    state.counters["open ms"] =
        openSeconds * 1000.0 / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // Same rate as the raw loop's, so main's ratio compares like with like.
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace
} // namespace kestrin

namespace kestrin {
namespace {

#ifdef KESTRIN_BENCH_SANDBOX
// The same rows in a sandbox database, or the reason there are none.
std::unique_ptr<test::SandboxServer> StartSandbox(QString& reason)
{
    std::unique_ptr<test::SandboxServer> server;
    try {
        server = test::SandboxServer::Start(false);
        if (!server) {
            reason = "kestrin-sandbox is not built";
            return nullptr;
        }
        server->Execute("master", "CREATE DATABASE bench");
        server->Execute("bench", "CREATE TABLE tRows (anId int PRIMARY KEY, acName varchar(40), "
                                 "acWide nvarchar(40), anAmount float, adDate datetime, "
                                 "anOptional int)");
        // Rows go in 1000 per statement: first = 1, 1001, …, 99001, 100 INSERTs, and i <= Rows
        // stops the last batch at Rows.
        for (int first = 1; first <= Rows; first += 1000) {
            QStringList values;
            for (int i = first; i < first + 1000 && i <= Rows; ++i) {
                // Both %1 become i, and i * 1.25 gives 3.75 for i = 3; the null and date rules
                // match the SQLite file's, so both drivers read the same values.
                values.append(
                    QStringLiteral("(%1, 'Artikel %1', N'Šifra čšž %1', %2, '%3', %4)")
                        .arg(i)
                        .arg(i * 1.25)
                        .arg(QDateTime(QDate(2020, 1, 1).addDays(i % 1000), QTime(8, 30))
                                 .toString("yyyy-MM-dd HH:mm:ss"))
                        .arg(i % 3 == 0 ? QStringLiteral("NULL") : QString::number(i % 97)));
            }
            server->Execute("bench", "INSERT INTO tRows VALUES " + values.join(", "));
        }
    } catch (const std::exception& e) {
        // Any exception while starting or filling the sandbox becomes the reason, and the FreeTDS
        // pair is not registered.
        reason = QString::fromUtf8(e.what());
        return nullptr;
    }
    return server;
}
#endif

// SQLite3 is always registered; FreeTDS only when built with the sandbox and the server started.
void RegisterSources()
{
    // Calling DatabaseFile here builds the file before any benchmark is timed.
    sources.push_back({"SQLite3", "DRIVER=SQLite3;Database=" + DatabaseFile(), [](TkvDatabase& db) {
                           qputenv("KESTRIN_ODBC_DRIVER", "SQLite3");
                           db.DatabaseName = DatabaseFile();
                       }});
#ifdef KESTRIN_BENCH_SANDBOX
    // Static so the server lives to the end of the program, since the configure lambda reaches it
    // on every Dataset run.
    static QString reason;
    static const std::unique_ptr<test::SandboxServer> server = StartSandbox(reason);
    if (!server) {
        std::printf("FreeTDS pair skipped: %s\n", qPrintable(reason));
        return;
    }
    ConnectionSettings settings;
    settings.driver = QStringLiteral("FreeTDS");
    settings.server = server->Server();
    settings.username = test::SandboxServer::Login();
    settings.password = test::SandboxServer::Password();
    settings.clientCharset = QStringLiteral("CP1250");
    sources.push_back(
        {"FreeTDS", BuildConnectionString(settings) + "DATABASE=bench;", [](TkvDatabase& db) {
             qputenv("KESTRIN_ODBC_DRIVER", "FreeTDS");
             db.Server = server->Server();
             db.Username = test::SandboxServer::Login();
             db.Password = test::SandboxServer::Password();
             db.DatabaseName = QStringLiteral("bench");
         }});
#endif
}

} // namespace
} // namespace kestrin

int main(int argc, char** argv)
{
    kestrin::bench::InitializeInterleaved(argc, argv);
    kestrin::RegisterSources();
    // Each source gets a raw and a dataset benchmark, each run Repetitions times with only
    // aggregates shown; their names are what main looks up afterwards.
    for (const kestrin::Source& source : kestrin::sources) {
        benchmark::RegisterBenchmark(("RawOdbc/" + source.name).c_str(), kestrin::RawOdbc, source)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(kestrin::Repetitions)
            ->DisplayAggregatesOnly()
            ->UseRealTime();
        benchmark::RegisterBenchmark(("TkvDataset/" + source.name).c_str(), kestrin::Dataset,
                                     source)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(kestrin::Repetitions)
            ->DisplayAggregatesOnly()
            ->UseRealTime();
    }
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    // Only drivers whose benchmarks wrote into results are reported; for example 80,000 against
    // 100,000 rows/s prints ratio 0.80.
    for (const auto& [name, r] : kestrin::results) {
        const double raw = recorder.Counter("RawOdbc/" + name, "rows/s");
        const double dataset = recorder.Counter("TkvDataset/" + name, "rows/s");
        if (raw > 0 && dataset > 0) {
            std::printf(
                "%s: TkvDataset reads %.0f rows/s, the raw ODBC loop %.0f rows/s: ratio %.2f "
                "(target >= 0.80)\n",
                name.c_str(), dataset, raw, dataset / raw);
        }
        if (r.rawBytes > 0 && r.heldBytes > 0) {
            std::printf("%s: TkvDataset holds the rows in %zu bytes, their raw data is %zu bytes: "
                        "ratio %.2f (target <= 2.00)\n",
                        name.c_str(), r.heldBytes, r.rawBytes,
                        double(r.heldBytes) / double(r.rawBytes));
        }
    }
    return 0;
}
