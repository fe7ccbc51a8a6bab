// 100,000 journal entries queued and written by one flush, against raw SQLite inserts of the same
// rows (one prepared statement, bound values) in one transaction. Prints the ratio of the rates.
#include "journal/kvlog.h"

#include "bench/support/RunRecorder.h"
#include "dbaccess/kvDatabase.h"
#include "platform/core/Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>

namespace kestrin {
namespace {

// Every timed pass writes this many rows. The `entries/s` counters of both benchmarks and the
// row-count checks all depend on it.
constexpr int Entries = 100000;
// The raw baseline creates its table with this statement before its clock runs. Its insert names
// nine columns, so AnNo and Cas take their key and default.
const char* const CreateLog =
    "CREATE TABLE IF NOT EXISTS Log (AnNo INTEGER PRIMARY KEY, Cas DATETEXT DEFAULT "
    "CURRENT_TIMESTAMP, AppName TEXT,FormName TEXT,ControlName TEXT,Sendername TEXT,ObjectName "
    "TEXT,Operation TEXT,ExceptObject TEXT,BuildNo INTEGER,TickCount INTEGER,Error "
    "TEXT,SenderProp TEXT);";

// Both benchmarks use this text, so their payloads match. Each row differs by its number, e.g. i =
// 7 ends in "anId = 7" and a newline.
QString Detail(int i)
{
    return QStringLiteral("SQL --> select acKey, anValue from tHE_Order where anId = %1\n").arg(i);
}

// Counts the Log rows through a separate SQLite connection. It returns -1 when the count query
// yields no row, which never equals Entries, so the check fails.
int RowCount(const QString& fileName)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(fileName).constData(), &db);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Log", -1, &count, nullptr);
    const int rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

// The app name, build number, form and dataset names set here match the literals RawInserts binds.
void JournalEntries(benchmark::State& state)
{
    SetTraceToJournal(true);
    SetJournalAppName("Kestrin tool");
    SetJournalBuildNo("412");
    QObject form;
    form.setObjectName("frmOrders");
    TkvDataset dataSet(&form);
    dataSet.setObjectName("qryOrders");
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass gets a fresh directory and an empty journal file, removed when `dir` leaves
        // scope at the end of the pass.
        QTemporaryDir dir;
        SetJournalFileName(dir.filePath("journal.db"));
        Journal(); // the file and its table exist before the clock runs
        state.ResumeTiming();
        // The timed part: queue every action, then one Flush writes them all.
        for (int i = 0; i < Entries; ++i)
            JournalAction(&dataSet, QStringLiteral("BeforeOpen"), Detail(i));
        Journal()->Flush();
        state.PauseTiming();
        // With timing paused, the pass counts as failed if anything is still queued or the file
        // holds a different row count.
        if (!Journal()->Queue().isEmpty() || RowCount(JournalFileName()) != Entries)
            state.SkipWithError("the journal did not write every entry");
        // FreeJournal runs while `dir` still exists, before the directory is removed.
        FreeJournal();
        state.ResumeTiming();
    }
    // Leaves the journal without the path of a directory that no longer exists.
    SetJournalFileName({});
    // kIsRate divides by the measured time, e.g. 3 iterations × 100,000 entries over the timed
    // seconds.
    state.counters["entries/s"] = benchmark::Counter(double(Entries) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void RawInserts(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString fileName = dir.filePath("raw.db");
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(fileName).constData(), &db);
        // SQLite honours auto_vacuum only if it is set before the first table is created, so it
        // precedes CreateLog.
        sqlite3_exec(db, "PRAGMA auto_vacuum = 1;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, CreateLog, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // One transaction around all inserts, so SQLite commits once rather than once per row.
        sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        // Prepared once inside the timed part and reused for every row.
        sqlite3_prepare_v2(db,
                           "insert into log (FormName, ControlName, SenderName, ObjectName, "
                           "AppName, BuildNo, TickCount, Operation, SenderProp) values "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        for (int i = 0; i < Entries; ++i) {
            // SQLITE_STATIC does not copy, so `detail` must outlive the step that reads it.
            const QByteArray detail = Detail(i).toUtf8();
            sqlite3_bind_text(insert, 1, "frmOrders", -1, SQLITE_STATIC);
            sqlite3_bind_null(insert, 2);
            sqlite3_bind_text(insert, 3, "TkvDataset", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, "qryOrders", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, "Kestrin tool", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, "412", -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 7, GetTickCount());
            sqlite3_bind_text(insert, 8, "BeforeOpen", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 9, detail.constData(), int(detail.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            // Reset lets the same statement run again; every value is bound anew on the next row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The close is untimed; RowCount then reads the committed file over its own connection.
        state.PauseTiming();
        sqlite3_close(db);
        if (RowCount(fileName) != Entries)
            state.SkipWithError("the raw loop did not write every row");
        state.ResumeTiming();
    }
    state.counters["entries/s"] = benchmark::Counter(double(Entries) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

} // namespace
} // namespace kestrin

int main(int argc, char** argv)
{
    // The journal's flush timer needs the application's event dispatcher.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // RawSqliteInserts is registered first; each runs 3 iterations.
    benchmark::RegisterBenchmark("RawSqliteInserts", kestrin::RawInserts)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("JournalEntries", kestrin::JournalEntries)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    const double journal = recorder.Counter("JournalEntries", "entries/s");
    const double raw = recorder.Counter("RawSqliteInserts", "entries/s");
    // Prints only when both rates are positive.
    if (journal > 0 && raw > 0)
        std::printf("%d entries: the journal writes %.0f entries/s, raw SQLite inserts %.0f "
                    "rows/s: ratio %.2f\n",
                    kestrin::Entries, journal, raw, journal / raw);
    return 0;
}
