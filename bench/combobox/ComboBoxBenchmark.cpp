// The lookup combo box against a local kestrin-sandbox's 200,000 documents, each figure against
// its baseline in the same run:
//  1. from the end of the typing pause to the popup's first screen of rows painted, against the
//     raw ODBC time to fetch the same first rows with the same statement, its value bound as the
//     provider binds it, and the same driver (target <= 1.30 of it); and, to tell the combo
//     box's own share, against the raw time of what the provider's open asks of the server, its
//     count statement and then the same first rows;
//  2. the longest gap between turns of the event loop while keys are typed and a 200,000-row
//     fetch runs behind the popup, against the longest gap of an idle loop (target < 16 ms).
#include "bench/support/EventLoopGap.h"
#include "bench/support/RawOdbcConnection.h"
#include "bench/support/RunRecorder.h"
#include "bench/support/SampleSandbox.h"
#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBox.h"
#include "lookup/RoPopupWindow.h"
#include "platform/data/Params.h"
#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/MSConnection.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Timer.h"
#include "provider/RoConnectionPool.h"
#include "provider/RoLookupSQL.h"
#include "provider/RoSQLParser.h"
#include "tests/support/SandboxServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace kestrin {
namespace {

constexpr int Rows = 200000;
constexpr int Repetitions = 8;
// Typed before the pause: the keys of 1995 beginning "95-0", 999 of them.
const QString Typed = QStringLiteral("95-0");

std::unique_ptr<test::SandboxServer> server;
ParsedStatement statement;      // the combo box's statement for the lookup of Typed
ParsedStatement countStatement; // the provider's count of its rows
QHash<QString, QString> values; // the text of each parameter, by name
int firstRows = 0;              // the rows of its first screen
double longestTypingGapMs = 0;
double longestIdleGapMs = 0;

TRoDataSourceInfo Documents()
{
    TRoDataSourceInfo info;
    info.Name = QStringLiteral("Documents");
    info.SQL = QStringLiteral("SELECT anQId, acKey, acName, adDate FROM tLookupDocuments");
    info.SearchFields = QStringLiteral("acKey");
    info.KeyFields = QStringLiteral("acKey");
    info.ResultField = QStringLiteral("acKey");
    info.DisplayValue = QStringLiteral("[acName]");
    info.Columns.FieldNames = QStringLiteral("acKey|acName|adDate|anQId");
    info.Columns.Widths = QStringLiteral("90|300|130|80");
    return info;
}

// One raw ODBC connection for the baseline.
class RawConnection : public bench::RawOdbcConnection
{
public:
    RawConnection() : RawOdbcConnection(server->Server(), QStringLiteral("ERP_Lookup")) {}

    // Runs the count statement and reads its one value.
    int Count()
    {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, Handle(), &stmt);
        SQLINTEGER count = -1;
        SQLLEN length = 0;
        SQLBindCol(stmt, 1, SQL_C_SLONG, &count, 0, &length);
        Execute(stmt, countStatement);
        SQLFetch(stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return count;
    }

    // Runs the statement and fetches its first `limit` rows, bound by column; closing the
    // statement is not timed.
    int Fetch(int limit, benchmark::State& state)
    {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, Handle(), &stmt);
        SQLINTEGER id = 0;
        char key[16];
        char name[64];
        SQL_TIMESTAMP_STRUCT date;
        SQLLEN lengths[4];
        SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &lengths[0]);
        SQLBindCol(stmt, 2, SQL_C_CHAR, key, sizeof key, &lengths[1]);
        SQLBindCol(stmt, 3, SQL_C_CHAR, name, sizeof name, &lengths[2]);
        SQLBindCol(stmt, 4, SQL_C_TYPE_TIMESTAMP, &date, sizeof date, &lengths[3]);
        Execute(stmt, statement);
        int rows = 0;
        while (rows < limit && SQL_SUCCEEDED(SQLFetch(stmt))) {
            benchmark::DoNotOptimize(id);
            ++rows;
        }
        state.PauseTiming();
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        state.ResumeTiming();
        return rows;
    }

private:
    // Runs a statement with each marker's value bound as the provider binds text: as nvarchar of
    // its own length.
    static void Execute(SQLHSTMT stmt, const ParsedStatement& parsed)
    {
        std::vector<QString> texts;
        std::vector<SQLLEN> lengths(size_t(parsed.markers.size()));
        texts.reserve(lengths.size());
        for (qsizetype i = 0; i < parsed.markers.size(); ++i) {
            const QString& text = texts.emplace_back(values.value(parsed.markers[i]));
            lengths[size_t(i)] = SQLLEN(text.size() * 2);
            SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                             SQLULEN(std::max<qsizetype>(text.size(), 1)), 0,
                             const_cast<QChar*>(text.constData()), lengths[size_t(i)],
                             &lengths[size_t(i)]);
        }
        const QByteArray sql = parsed.text.toUtf8();
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.constData())),
                      SQL_NTS);
    }
};

// Counts the paints a widget has received.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget& widget) : m_widget(&widget) { widget.installEventFilter(this); }
    ~PaintCounter() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

// A form with the combo box, shown, its edit focused.
struct Window
{
    Window()
    {
        form.SetBounds(0, 0, 500, 300);
        box = new TRoLookupComboBox(&form);
        box->SetBounds(10, 10, 300, 21);
        box->Lookup().SetDataSource(QStringLiteral("Documents"));
        form.show();
        form.activateWindow();
        box->InnerEdit().setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }

    void Key(const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&box->InnerEdit(), &press);
    }
    void Type(const QString& text)
    {
        for (const QChar c : text)
            Key(QString(c));
    }
    TRoDataProvider& Provider() { return box->Lookup().DataProvider(); }
    // Closes the popup, empties the edit and waits until no fetch runs.
    void Reset()
    {
        box->CloseUp(TcxEditCloseUpReason::crCancel);
        box->SetText(QString());
        while (Provider().GetFetching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    TForm form;
    TRoLookupComboBox* box = nullptr;
};

void ComboFirstScreen(benchmark::State& state)
{
    ManualTimerClock clock;
    Window window;
    const int pause = window.box->Lookup().TypingTimeout();
    for (auto _ : state) {
        state.PauseTiming();
        window.Reset();
        window.Type(Typed.left(Typed.size() - 1));
        clock.Advance(pause - 1);
        window.Type(Typed.right(1));
        clock.Advance(pause - 1);
        TRoGrid& grid = *window.box->Lookup().Grid();
        PaintCounter painted(*grid.viewport());
        QElapsedTimer deadline;
        deadline.start();
        state.ResumeTiming();
        // The pause ends: the lookup runs, the popup opens, and once the window system has shown
        // it the event loop paints its first screen (a repaint before that paints nothing).
        const qint64 start = deadline.nsecsElapsed();
        clock.Advance(1);
        const qint64 opened = deadline.nsecsElapsed();
        while (painted.paints == 0 && deadline.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 shown = deadline.nsecsElapsed();
        state.PauseTiming();
        // The share of each part, so that a slow figure tells where to look.
        state.counters["lookup_ms"] = double(opened - start) / 1e6;
        state.counters["paint_ms"] = double(shown - opened) / 1e6;
        if (painted.paints == 0)
            state.SkipWithError("the popup's grid was not painted");
        const TRoPopupEditPopupWindow* popup = window.box->PopupWindow();
        if (!popup || !popup->isVisible() || grid.RecordNumberOf(grid.TopRow()) == 0)
            state.SkipWithError("the popup did not show its first rows");
        firstRows = window.Provider().OpenParams().RecordLimit;
        TRoDataProviderOpenParams params = window.Provider().OpenParams();
        TRoLookupSQL builder(params, sdSQLServer, false, false);
        TRoParamsEx parameters;
        TRoParamsEx locate;
        const QString sql = builder.Finalize(builder.Build(parameters, locate, true), parameters);
        statement = ParseParameters(sql);
        countStatement = ParseParameters(TRoSQLParser(sql, sdSQLServer).CountSQL(false));
        values.clear();
        for (int i = 0; i < parameters.Count(); ++i)
            values.insert(parameters.Items(i).Name, parameters.Items(i).Value.AsString());
        state.ResumeTiming();
    }
    window.Reset();
}

void RawFirstRows(benchmark::State& state)
{
    RawConnection raw;
    if (!raw.Connected() || statement.text.isEmpty())
        state.SkipWithError("the raw loop cannot run");
    for (auto _ : state) {
        if (raw.Fetch(firstRows, state) < firstRows)
            state.SkipWithError("the raw loop did not read the first rows");
    }
}

void RawCountAndFirstRows(benchmark::State& state)
{
    RawConnection raw;
    if (!raw.Connected() || statement.text.isEmpty())
        state.SkipWithError("the raw loop cannot run");
    for (auto _ : state) {
        if (raw.Count() < firstRows || raw.Fetch(firstRows, state) < firstRows)
            state.SkipWithError("the raw loop did not count or read the first rows");
    }
}

// The popup lists every row (a drop-down on the empty control): the 200,000-row result is
// fetched in the background until the fetch limit, while a key goes into the edit every 20 ms;
// the typing timer is the event loop's.
void TypingWhileFetching(benchmark::State& state)
{
    Window window;
    window.box->Lookup().SetTypingTimeout(10000); // the keys' own lookup does not run
    double longest = 0;
    for (auto _ : state) {
        window.Reset();
        QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
        QCoreApplication::sendEvent(&window.box->InnerEdit(), &altDown);
        if (!window.Provider().GetFetching())
            state.SkipWithError("no background fetch runs behind the popup");
        QTimer keys;
        int typed = 0;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            window.Key(QString(QChar(u'a' + typed % 26)));
            ++typed;
        });
        keys.start(20);
        longest =
            std::max(longest, bench::LongestGap([&] { return !window.Provider().GetFetching(); }));
        keys.stop();
        const TRoLookupComboBoxProperties& properties = window.box->Properties();
        if (properties.FetchLimitTotal != Rows || properties.FetchLimitShown < 10000)
            state.SkipWithError("the fetch did not run to its limit");
    }
    longestTypingGapMs = std::max(longestTypingGapMs, longest);
    window.Reset();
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

bool Start()
{
    server = bench::StartSampleSandbox();
    if (!server)
        return false;
    auto pool = std::make_unique<TRoConnectionPool>();
    pool->OnCreateConnection = [](TRoConnection* connection) {
        auto& native = *static_cast<TMSConnection*>(connection->Native().Connection());
        native.Server = server->Server();
        native.Username = test::SandboxServer::Login();
        native.Password = test::SandboxServer::Password();
        native.Database = QStringLiteral("ERP_Lookup");
    };
    SetLookupConnectionPool(std::move(pool));
    RegisterDataSource(Documents());
    return true;
}

} // namespace
} // namespace kestrin

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    qunsetenv("KESTRIN_ODBC_DRIVER");
    benchmark::Initialize(&argc, argv);
    if (!kestrin::Start())
        return 0;
    const auto add = [](const char* name, void (*function)(benchmark::State&)) {
        kestrin::bench::RegisterSinglePasses(name, function, kestrin::Repetitions);
    };
    add("ComboFirstScreen", kestrin::ComboFirstScreen);
    add("RawFirstRows", kestrin::RawFirstRows);
    add("RawCountAndFirstRows", kestrin::RawCountAndFirstRows);
    add("TypingWhileFetching", kestrin::TypingWhileFetching);
    add("IdleEventLoop", kestrin::IdleEventLoop);
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const auto median = [&](const char* name) { return recorder.Time(name); };
    std::printf("statement: %s\n", qPrintable(kestrin::statement.text));
    for (auto value = kestrin::values.cbegin(); value != kestrin::values.cend(); ++value)
        std::printf("  %s = '%s'\n", qPrintable(value.key()), qPrintable(value.value()));
    if (median("RawFirstRows") > 0)
        std::printf("first screen of %d rows: from the typing pause's end to painted %.1f ms, the "
                    "raw fetch of the same rows %.1f ms: ratio %.2f (target <= 1.30)\n",
                    kestrin::firstRows, median("ComboFirstScreen"), median("RawFirstRows"),
                    median("ComboFirstScreen") / median("RawFirstRows"));
    std::printf("  of which the lookup until the popup opened %.2f ms, the event loop until the "
                "first screen was painted %.2f ms\n",
                recorder.Counter("ComboFirstScreen", "lookup_ms"),
                recorder.Counter("ComboFirstScreen", "paint_ms"));
    if (median("RawCountAndFirstRows") > 0 && median("RawFirstRows") > 0) {
        std::printf("  against the raw count and fetch of the same rows %.1f ms: ratio %.2f\n",
                    median("RawCountAndFirstRows"),
                    median("ComboFirstScreen") / median("RawCountAndFirstRows"));
        // The open counts before it fetches: no client that does so can go below this.
        std::printf("  the raw count and fetch alone against the raw fetch: ratio %.2f\n",
                    median("RawCountAndFirstRows") / median("RawFirstRows"));
    }
    std::printf("event loop: longest gap %.1f ms while typing over a %d-row fetch, %.1f ms idle "
                "(target < 16 ms)\n",
                kestrin::longestTypingGapMs, kestrin::Rows, kestrin::longestIdleGapMs);
    kestrin::SetLookupConnectionPool(nullptr);
    kestrin::server.reset();
    return 0;
}
