// The background fetch on its own: the hand-over of batches to the owner thread, the budget,
// stopping, cancelling and errors, against a kestrin-sandbox.
#include "provider/RoFetchThread.h"
#include "tests/provider/LookupSandbox.h"
#include "tests/support/QtPrinters.h"

#include <QBasicTimer>
#include <QElapsedTimer>

#include <thread>

namespace kestrin {
namespace {

// Plays the provider: takes what the thread has waiting when told and on its pickup timer,
// appends each batch it is handed and answers, keeps the end.
class Owner : public QObject
{
public:
    TRoMemoryDataSet data;
    std::unique_ptr<TRoFetchThread> thread;
    std::vector<int> batches;
    std::optional<TRoFetchRequest> end;
    int stopAfterBatches = -1;
    int cancelAfterBatches = -1;
    // The first this many batches are answered late, so the thread reads ahead meanwhile.
    int lateBatches = 0;

    void Start(std::unique_ptr<TCustomDADataSet> query, bool notify)
    {
        TRoFetchJob job;
        job.Query = std::move(query);
        thread = std::make_unique<TRoFetchThread>(std::move(job), this, notify);
        thread->Start();
        pickup.start(RoPickupInterval, this);
    }

    bool Ended() const { return end.has_value(); }

protected:
    void customEvent(QEvent* event) override
    {
        // An event a destroyed thread posted before it was detached finds no thread, or
        // another one.
        const TRoFetchEvent* fetchEvent = TRoFetchEvent::Received(event);
        if (fetchEvent && thread && fetchEvent->FetchId == thread->FetchId())
            TakeRequests();
    }

    void timerEvent(QTimerEvent*) override
    {
        if (thread)
            TakeRequests();
    }

    void TakeRequests()
    {
        while (!end) {
            TRoFetchRequest request = thread->TakeRequest();
            if (request.kind == TRoFetchRequest::Kind::None)
                return;
            if (request.kind == TRoFetchRequest::Kind::End) {
                end = std::move(request);
                pickup.stop();
                thread->Join();
                return;
            }
            if (!data.Active())
                CreateFieldsFrom(*thread->Job().Query);
            int rows = 0;
            for (TRoRowData* row = request.FirstRow; row; row = row->Next, ++rows)
                data.AppendRow(*row);
            batches.push_back(rows);
            const int handled = int(batches.size());
            if (handled <= lateBatches)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (handled == cancelAfterBatches)
                thread->Cancel();
            thread->Answer(handled == stopAfterBatches);
        }
    }

    void CreateFieldsFrom(TDataSet& query)
    {
        data.FieldDefs().Clear();
        for (int i = 0; i < query.FieldDefs().Count(); ++i)
            data.FieldDefs().Add(query.FieldDefs()[i]);
        data.Open();
    }

    QBasicTimer pickup;
};

class RoFetchThreadTest : public test::LookupSandboxTest
{
protected:
    void SetUp() override
    {
        LookupSandboxTest::SetUp();
        if (IsSkipped())
            return;
        connection = Connect();
        owner.data.SetTextCodec(connection->Codec());
    }

    std::unique_ptr<TCustomDADataSet> Query(const QString& sql, int firstRows = 25)
    {
        auto query = CreateQuery(*connection);
        query->SQL.SetText(sql);
        query->FetchRows = firstRows;
        return query;
    }

    std::unique_ptr<TMSConnection> connection;
    Owner owner;
};

struct BatchCase
{
    const char* name;
    int rows;
    std::vector<int> batches;
};

class RoFetchThreadBatches : public RoFetchThreadTest,
                             public ::testing::WithParamInterface<BatchCase>
{
};

TEST_P(RoFetchThreadBatches, RowsArriveInBatchesOfEightyAndNoEmptyOne)
{
    const BatchCase& c = GetParam();
    owner.Start(Query(QStringLiteral("select top %1 anQId, acKey, acName, adDate from "
                                     "tLookupDocuments order by anQId")
                          .arg(c.rows)),
                /*notify=*/false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.Ended(); }));
    EXPECT_EQ(owner.batches, c.batches);
    EXPECT_FALSE(owner.end->Error);
    EXPECT_FALSE(owner.end->Cut);
    EXPECT_EQ(owner.end->RecordsPassed, c.rows);
    if (c.rows > 0) {
        ASSERT_EQ(owner.data.RecordCount(), c.rows);
        owner.data.Last();
        EXPECT_EQ(owner.data.FieldByName("anQId")->AsInteger(), c.rows);
        owner.data.First();
        EXPECT_EQ(owner.data.FieldByName("acKey")->AsString(), "95-0001");
        EXPECT_EQ(owner.data.FieldByName("acName")->AsString(), "Dobavnica 95-0001");
        EXPECT_EQ(owner.data.FieldByName("adDate")->AsDateTime().date(), QDate(1995, 1, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RoFetchThreadBatches,
                         ::testing::Values(BatchCase{"none", 0, {}},
                                           BatchCase{"fewerThanABatch", 25, {25}},
                                           BatchCase{"oneOver", 81, {80, 1}},
                                           BatchCase{"twoWhole", 160, {80, 80}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RoFetchThreadTest, RowsHeldAtTheStartAreNotHandedOverAgain)
{
    // Given a query whose first 20 rows the owner copied itself
    auto query = Query(QStringLiteral("select top 500 anQId, acKey from tLookupDocuments "
                                      "order by anQId"),
                       20);
    query->Open();
    auto* tracked = dynamic_cast<IRoTrackedQuery*>(query.get());
    ASSERT_NE(tracked, nullptr);
    owner.data.FieldDefs().Add(query->FieldDefs()[0]);
    owner.data.FieldDefs().Add(query->FieldDefs()[1]);
    owner.data.Open();
    const int held = query->RecordCount();
    query->First();
    for (int i = 0; i < held; ++i) {
        if (i > 0)
            query->Next();
        owner.data.AppendFromDataSet(*query);
    }
    ASSERT_EQ(owner.data.RecordCount(), 20);

    // When the thread fetches the rest
    owner.Start(std::move(query), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.Ended(); }));

    // Then every row is there once, in order
    EXPECT_EQ(owner.batches, std::vector<int>(6, 80));
    ASSERT_EQ(owner.data.RecordCount(), 500);
    int expected = 1;
    for (owner.data.First(); !owner.data.Eof(); owner.data.Next(), ++expected)
        ASSERT_EQ(owner.data.Fields(0)->AsInteger(), expected);
    EXPECT_EQ(owner.end->RecordsPassed, 500);
}

TEST_F(RoFetchThreadTest, TheBudgetStopsAFetchOnlyWhenAWindowIsToBeTold)
{
    const QString all = QStringLiteral("select anQId, acKey from tLookupDocuments");
    owner.Start(Query(all), /*notify=*/true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.Ended(); }));
    EXPECT_TRUE(owner.end->Cut);
    EXPECT_EQ(owner.end->RecordsPassed, RoFetchBudget);
    EXPECT_EQ(owner.data.RecordCount(), RoFetchBudget);
    EXPECT_EQ(owner.batches.size(), size_t(RoFetchBudget / RoBatchSize));

    Owner unlimited;
    unlimited.Start(Query(all), /*notify=*/false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return unlimited.Ended(); }, 300000));
    EXPECT_FALSE(unlimited.end->Cut);
    EXPECT_EQ(unlimited.data.RecordCount(), LookupRows);
}

TEST_F(RoFetchThreadTest, AStopAnswerEndsTheFetchQuietly)
{
    owner.stopAfterBatches = 2;
    owner.Start(Query(QStringLiteral("select anQId from tLookupDocuments")), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.Ended(); }));
    EXPECT_EQ(owner.batches, (std::vector<int>{80, 80}));
    EXPECT_FALSE(owner.end->Error);
    EXPECT_FALSE(owner.end->Cut);
}

// Whatever the thread read ahead while the owner was slow is delivered only as the answers allow.
TEST_F(RoFetchThreadTest, AnOwnerThatFallsBehindGetsEveryRowOnceAndInOrder)
{
    owner.lateBatches = 3;
    owner.Start(Query(QStringLiteral("select top 5000 anQId from tLookupDocuments order by "
                                     "anQId")),
                false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.Ended(); }));
    std::vector<int> expected(5000 / RoBatchSize, RoBatchSize);
    expected.push_back(5000 % RoBatchSize);
    EXPECT_EQ(owner.batches, expected);
    EXPECT_FALSE(owner.end->Error);
    EXPECT_EQ(owner.end->RecordsPassed, 5000);
    ASSERT_EQ(owner.data.RecordCount(), 5000);
    int id = 1;
    for (owner.data.First(); !owner.data.Eof(); owner.data.Next(), ++id)
        ASSERT_EQ(owner.data.Fields(0)->AsInteger(), id);
}

TEST_F(RoFetchThreadTest, RowsReadAheadAreDroppedOnStopOrCancel)
{
    struct Case
    {
        const char* name;
        int stopAfter;
        int cancelAfter;
        std::vector<int> batches;
    };
    const Case cases[] = {{"stop", 2, -1, {80, 80}}, {"cancel", -1, 1, {80}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner slow;
        slow.lateBatches = 1;
        slow.stopAfterBatches = c.stopAfter;
        slow.cancelAfterBatches = c.cancelAfter;
        slow.Start(Query(QStringLiteral("select anQId from tLookupDocuments")), false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return slow.Ended(); }));
        EXPECT_EQ(slow.batches, c.batches);
        EXPECT_FALSE(slow.end->Error);
        EXPECT_FALSE(slow.end->Cut);
    }
}

TEST_F(RoFetchThreadTest, AnErrorOfTheServerReachesTheOwnerWithTheRowsBeforeIt)
{
    // (rows travel in packets of hundreds: the connection drops within a few packets)
    server->Execute("ERP_Lookup", "exec sandbox_fault_drop_after_rows 2000");
    owner.Start(Query(QStringLiteral("select anQId from tLookupDocuments")), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.Ended(); }));
    ASSERT_TRUE(owner.end->Error);
    EXPECT_THROW(std::rethrow_exception(owner.end->Error), EDatabaseError);
    EXPECT_GT(owner.data.RecordCount(), 0);
    EXPECT_LE(owner.data.RecordCount(), 2000);
}

TEST_F(RoFetchThreadTest, CancelEndsAFetchThatWaitsForTheServer)
{
    // Given a fetch whose every reply takes a minute
    owner.Start(Query(QStringLiteral("select anQId from tLookupDocuments")), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.batches.size() >= 2; }));
    server->Execute("ERP_Lookup", "exec sandbox_fault_delay 60000");

    // When the owner cancels it
    QElapsedTimer waited;
    waited.start();
    owner.thread->Cancel();
    ASSERT_TRUE(ProcessEventsUntil([&] { return owner.Ended(); }, 50000));

    // Then it ends as cancelled, long before the reply would have come
    EXPECT_LT(waited.elapsed(), 50000);
    EXPECT_FALSE(owner.end->Error);
}

// A cancel that reached the driver while the thread read rows left the fetch waiting forever,
// about once in a few hundred cancels: this runs two dozen per pass.
TEST_F(RoFetchThreadTest, ACancelAtAnyPointEndsTheFetchAndTheConnectionGoesOn)
{
    // Cancelled before its first batch, while it fetches, and while it waits for an answer.
    for (int batches = 0; batches < 24; ++batches) {
        SCOPED_TRACE(batches);
        Owner fetch;
        fetch.Start(Query(QStringLiteral("select anQId, acKey, acName from tLookupDocuments")),
                    false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return int(fetch.batches.size()) >= batches; }));
        if (batches % 2 == 1)
            QCoreApplication::processEvents(); // the next batch is under way
        fetch.thread->Cancel();
        ASSERT_TRUE(ProcessEventsUntil([&] { return fetch.Ended(); }));
        EXPECT_FALSE(fetch.end->Error);
        EXPECT_LT(fetch.data.RecordCount(), LookupRows);
    }
    auto query = Query(QStringLiteral("select count(*) from tLookupDocuments"));
    query->Open();
    EXPECT_EQ(query->Fields(0)->AsInteger(), LookupRows);
}

TEST_F(RoFetchThreadTest, DestroyingTheThreadObjectDrainsAndJoinsIt)
{
    owner.Start(Query(QStringLiteral("select anQId from tLookupDocuments")), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !owner.batches.empty(); }));
    owner.thread.reset(); // answers stop to the batch it waits with, takes the end, joins
    QCoreApplication::processEvents(); // posted events of the gone thread find nothing
    EXPECT_FALSE(owner.Ended());
}

} // namespace
} // namespace kestrin
