// The provider against a kestrin-sandbox's 200,000 documents: opening on a pooled connection,
// the background fetch with its budget, newer opens, destroying during a fetch, and the fate
// of a connection whose fetch failed.
#include "dbaccess/kvDatabase.h"
#include "platform/core/ApplicationErrors.h"
#include "provider/RoConnectionPool.h"
#include "provider/RoDataProvider.h"
#include "tests/provider/LookupSandbox.h"
#include "tests/provider/RecordingGrid.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WindowSystemInput.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace kestrin {
namespace {

// A control that keeps the row-cut notices it gets.
class NotifyTarget : public QObject
{
public:
    std::vector<std::pair<int, int>> notices;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == RoRowsCutEvent) {
            auto* cut = static_cast<TRoRowsCutEvent*>(event);
            notices.emplace_back(cut->Fetched, cut->Expected);
        }
    }
};

class RoDataProviderFetchTest : public test::LookupSandboxTest
{
protected:
    void SetUp() override
    {
        LookupSandboxTest::SetUp();
        if (IsSkipped())
            return;
        ConfigurePool(pool);
        provider = std::make_unique<TRoDataProvider>();
        provider->SetGrid(&grid);
        ResetOpenParams(params);
        params.Pool = &pool;
        params.DataSource.Name = "Documents";
        params.DataSource.SQL = "SELECT anQId, acKey, acName, adDate FROM tLookupDocuments";
        params.DataSource.SearchFields = "acKey|acName";
        params.DataSource.KeyFields = "acKey";
        params.DataSource.Columns.FieldNames = "acKey|acName";
        params.RecordLimit = RoAllRecords;
    }

    // A statement the fetch thread cannot open (its count works): a conversion error of the
    // server, after which the connection is sound.
    void FailInTheBackground()
    {
        params.DataSource.SQL =
            "SELECT anQId, acKey, CAST(acKey AS int) AS anBad FROM tLookupDocuments";
    }

    void TearDown() override
    {
        provider.reset();
        SetApplicationExceptionHandler(nullptr);
    }

    bool WaitForFetch(int timeoutMs = 120000)
    {
        return ProcessEventsUntil([this] { return !provider->GetFetching(); }, timeoutMs);
    }

    TRoConnectionPool pool;
    test::RecordingGrid grid;
    std::unique_ptr<TRoDataProvider> provider;
    TRoDataProviderOpenParams params;
};

TEST_F(RoDataProviderFetchTest, AllRowsArriveInTheBackgroundAndTheConnectionGoesBack)
{
    std::vector<int> progress;
    provider->OnProgress = [&](int count, int, bool, quint64) { progress.push_back(count); };
    provider->Open(params);
    EXPECT_TRUE(provider->GetFetching());
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(provider->GetRecordCount(), LookupRows);
    EXPECT_EQ(provider->GetCurrentRecNo(), 0); // none when the open returned
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.front(), -1);
    EXPECT_EQ(progress[1], 0);
    EXPECT_EQ(progress.back(), -2);
    EXPECT_EQ(pool.Count(), 1);
    TRoConnection* again = pool.GetConnection(); // the pool's one connection, free again
    EXPECT_EQ(pool.Count(), 1);
    TRoConnectionPool::ReleaseConnection(again);
}

TEST_F(RoDataProviderFetchTest, OnlyTheRowsOfTheNewerOpenLand)
{
    provider->Open(params);
    params.SearchValue = QStringLiteral("19-");
    params.MatchMode = TRoMatchMode::mmBeginning;
    const quint64 second = provider->Open(params);
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(provider->FetchId(), second);
    ASSERT_EQ(provider->GetRecordCount(), 8000);
    for (int recNo : {1, 4000, 8000}) {
        provider->GoToRecord(recNo);
        EXPECT_TRUE(provider->GetCurrentFieldValue(1).AsString().startsWith("19-"));
    }
    // The older fetch was answered stop and its connection went back: both are free.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        TRoConnection* a = pool.GetConnection();
        TRoConnection* b = pool.GetConnection();
        const bool reused = pool.Count() == 2;
        TRoConnectionPool::ReleaseConnection(a);
        TRoConnectionPool::ReleaseConnection(b);
        return reused;
    }));
}

TEST_F(RoDataProviderFetchTest, TheBudgetStopsAFetchAndTellsTheControl)
{
    NotifyTarget target;
    params.NotifyWindow = &target;
    params.RecordLimit = 20;
    provider->Open(params);
    EXPECT_EQ(provider->Data()->RecordCount(), 20); // held at once, the rest in the background
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(provider->GetRecordCount(), 20 + RoFetchBudget);
    EXPECT_EQ(target.notices, (std::vector<std::pair<int, int>>{{0, 0}, {10020, LookupRows}}));

    params.NotifyWindow = nullptr;
    provider->Open(params);
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(provider->GetRecordCount(), LookupRows);
}

TEST_F(RoDataProviderFetchTest, GoingToARowOfAFrozenProviderWaitsWithTimersRunning)
{
    // Given a frozen provider whose row 3 was kept, opened for every row in the background
    provider->Open(params);
    ASSERT_TRUE(ProcessEventsUntil([&] { return provider->Data()->RecordCount() >= 3; }));
    provider->Freeze(3);

    // When it goes to a row far down while a timer is due
    int rowsAtTimer = -1;
    QTimer::singleShot(0, [&] { rowsAtTimer = provider->Data()->RecordCount(); });
    provider->GoToRecord(5000);

    // Then the timer ran during the wait, before the row had come, and the row is current
    EXPECT_GE(rowsAtTimer, 0);
    EXPECT_LT(rowsAtTimer, 5000);
    EXPECT_FALSE(provider->GetFrozen());
    EXPECT_GE(provider->Data()->RecordCount(), 5000);
    // (the refreshed rows had not come when the kept row was looked for)
    EXPECT_EQ(provider->GetCurrentRecNo(), 5000);
}

TEST_F(RoDataProviderFetchTest, GoingToARowOfAFrozenProviderHoldsBackUserInputUntilTheWaitEnds)
{
    // Given a shown window and a frozen provider fetching every row
    QWidget widget;
    widget.resize(200, 100);
    widget.show();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    QWindow* window = widget.windowHandle();
    test::WindowEventLog log(window);
    provider->Open(params);
    ASSERT_TRUE(ProcessEventsUntil([&] { return provider->Data()->RecordCount() >= 3; }));
    provider->Freeze(3);
    // The cancelled fetch ends first: its thread and the refreshed one's would otherwise post
    // to the owner at once, under Qt's queue lock, which ThreadSanitizer cannot see.
    ASSERT_TRUE(WaitForFetch());

    // When the user types and clicks while the first rows land during the wait for row 20,000,
    // far more rows than one turn of the owner's loop takes in
    int batchesInTheWait = 0;
    provider->OnProgress = [&](int count, int, bool, quint64) {
        if (log.phase != "wait" || count <= 0) // rows of the refreshed fetch only
            return;
        if (batchesInTheWait++ == 0) {
            test::QueueKeystroke(window, Qt::Key_A, "a");
            test::QueueClick(window, QPointF(10, 10));
            test::QueueKeystroke(window, Qt::Key_B, "b");
            log.Post();
        }
    };
    log.phase = "wait";
    provider->GoToRecord(20000);
    log.phase = "after";
    ASSERT_GT(batchesInTheWait, 1) << "no batch landed after the input was queued";
    EXPECT_EQ(provider->GetCurrentRecNo(), 20000);

    // Then the wait delivered the posted event but none of the input, which comes afterwards,
    // each event once and in order
    const QStringList expected{"wait: posted",       "after: press a",       "after: release a",
                               "after: mouse press", "after: mouse release", "after: press b",
                               "after: release b"};
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.events.size() >= expected.size(); }))
        << log.events.join(", ").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(QWindowSystemInterface::windowSystemEventsQueued(), 0);
    EXPECT_EQ(log.events, expected);
}

TEST_F(RoDataProviderFetchTest, ARecordLimitAboveTheCountFetchesEverythingAtOnce)
{
    params.SearchValue = QStringLiteral("95-000");
    params.MatchMode = TRoMatchMode::mmBeginning;
    params.RecordLimit = 20; // 9 documents match
    provider->Open(params);
    EXPECT_FALSE(provider->GetFetching());
    EXPECT_EQ(provider->GetRecordCount(), 9);
    EXPECT_EQ(grid.calls.back(), "TruncateRows(9)");

    params.SearchValue = QStringLiteral("95-0");
    provider->Open(params); // 999 documents
    EXPECT_TRUE(provider->GetFetching());
    EXPECT_EQ(provider->Data()->RecordCount(), 20);
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(provider->GetRecordCount(), 999);
}

TEST_F(RoDataProviderFetchTest, DestroyingTheProviderDuringAFetchDrainsItAndReleasesTheConnection)
{
    provider->Open(params);
    ASSERT_TRUE(ProcessEventsUntil([&] { return provider->Data()->RecordCount() > 0; }));
    provider.reset();
    QCoreApplication::processEvents();
    TRoConnection* connection = pool.GetConnection(); // the released one, reused
    EXPECT_EQ(pool.Count(), 1);
    TRoConnectionPool::ReleaseConnection(connection);
}

TEST_F(RoDataProviderFetchTest, AHandledFetchErrorLeavesTheConnectionInThePool)
{
    FailInTheBackground();
    int errors = 0;
    provider->OnError = [&](TRoConnection* connection, ERoDataProviderError& error, quint64,
                            bool& handled) {
        ++errors;
        EXPECT_NE(connection, nullptr);
        EXPECT_FALSE(error.Message().isEmpty());
        handled = true;
    };
    provider->Open(params);
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(pool.Count(), 1);
}

TEST_F(RoDataProviderFetchTest, AnUnhandledFetchErrorReachesTheApplicationAndTheConnectionLeaves)
{
    FailInTheBackground();
    QStringList reported;
    SetApplicationExceptionHandler([&](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const ERoDataProviderError& e) {
            reported.append(e.ClassName());
        } catch (const std::exception& e) {
            reported.append(QString::fromUtf8(e.what()));
        }
    });
    provider->Open(params);
    ASSERT_TRUE(WaitForFetch());
    EXPECT_EQ(reported, QStringList{"ERoDataProviderError"});
    EXPECT_EQ(pool.Count(), 0); // closed and gone from the pool
}

TEST_F(RoDataProviderFetchTest, AnErrorWhileDestroyingIsJournaledAndNothingThrows)
{
    std::vector<QString> journaled;
    InstallJournalHandlers(
        {nullptr, [&](const std::exception* error, QObject*, const QString&, const QString&) {
             journaled.push_back(QString::fromUtf8(error->what()));
         }});
    server->Execute("ERP_Lookup", "exec sandbox_fault_drop_after_rows 5000");
    provider->Open(params);
    // The owner does not look at the event loop until the fetch has failed.
    ASSERT_TRUE(ProcessEventsUntil([&] { return provider->Data()->RecordCount() > 0; }));
    QThread::msleep(500);
    provider.reset();
    InstallJournalHandlers({});
    ASSERT_FALSE(journaled.empty()); // the fetch's error, and the failed commit of its release
    EXPECT_EQ(pool.Count(), 0);      // the broken connection left the pool
}

// A server that keeps the client waiting for two minutes, at the open or in the middle of the
// rows, while the provider is destroyed or the fetch closed.
struct StallCase
{
    const char* name;
    int rowsBeforeStall;
    int rowsShown; // the server sends only whole packets before it stalls
    bool destroy;
};

class RoDataProviderStalledServerTest : public RoDataProviderFetchTest,
                                        public ::testing::WithParamInterface<StallCase>
{
protected:
    // The connection went back to the pool and serves the next fetch in full.
    void ExpectTheConnectionSound()
    {
        server->Execute("ERP_Lookup", "exec sandbox_fault_clear");
        provider = std::make_unique<TRoDataProvider>();
        provider->Open(params);
        ASSERT_TRUE(WaitForFetch());
        EXPECT_EQ(provider->GetRecordCount(), LookupRows);
        EXPECT_EQ(pool.Count(), 1);
    }
};

TEST_P(RoDataProviderStalledServerTest, TheStatementIsCancelledOnTheServerAndTheConnectionIsSound)
{
    const StallCase& stall = GetParam();
    TRoConnection* fetchConnection = nullptr;
    pool.OnConnected = [&](TRoConnection* connection) { fetchConnection = connection; };
    server->Execute("ERP_Lookup", QStringLiteral("exec sandbox_fault_stall_after_rows %1, 120000")
                                      .arg(stall.rowsBeforeStall));
    provider->Open(params);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return provider->Data()->RecordCount() >= stall.rowsShown; }));
    ASSERT_NE(fetchConnection, nullptr);
    QThread::msleep(200); // lets the thread reach the wait; either way the fetch must end

    QElapsedTimer stalled;
    stalled.start();
    if (stall.destroy) {
        provider.reset();
    } else {
        provider->Close(); // nobody waits for the fetch
        ASSERT_TRUE(ProcessEventsUntil([&] { return !fetchConnection->InUse(); }, 60000));
    }
    EXPECT_LT(stalled.elapsed(), 60000); // not the two minutes of the server
    ExpectTheConnectionSound();
}

INSTANTIATE_TEST_SUITE_P(Table, RoDataProviderStalledServerTest,
                         ::testing::Values(StallCase{"inTheRowsDestroyed", 1000, 880, true},
                                           StallCase{"inTheRowsClosed", 1000, 880, false},
                                           StallCase{"atTheOpenDestroyed", 10, 0, true},
                                           StallCase{"atTheOpenClosed", 10, 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kestrin
