#pragma once

#include "provider/RoQuery.h"

#include <QEvent>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrin {

class TRoConnection;

// Rows travel from the fetch thread to the provider in batches of this many.
inline constexpr int RoBatchSize = 80;
// A background fetch that has a window to tell stops after this many records.
inline constexpr int RoFetchBudget = 10000;
// Whole batches the fetch thread reads ahead of the one its owner holds: enough to ride out the
// owner's turns on a busy machine without the thread waiting for each answer.
inline constexpr size_t RoBatchesAhead = 32;

// How long a cancelled fetch may wait for the server's next rows before the statement is cancelled
// on the server as well: far longer than a fetch that reads rows stays in one fetch, even on a
// starved machine (the driver's cancel is safe only while the thread waits for the network).
inline constexpr double RoServerWaitBeforeCancel = 2000;

// How often the provider takes the batches its fetches read while it was idle: rows are shown at
// most this late, and the owner's loop wakes once per interval instead of once per batch.
inline constexpr int RoPickupInterval = 5;
// The longest time the owner spends taking batches in one turn of its event loop.
inline constexpr qint64 RoPickupTurn = 2;

// Posted to the provider when its fetch thread has a request it must see soon: the first batch,
// a full queue, the last rows or the end.
inline constexpr QEvent::Type RoFetchRequestEvent = QEvent::Type(QEvent::User + 0x0919);

class TRoFetchEvent : public QEvent
{
public:
    explicit TRoFetchEvent(quint64 fetchId) : QEvent(RoFetchRequestEvent), FetchId(fetchId) {}
    const quint64 FetchId;

    // Posts one to receiver, from any thread.
    static void Post(QObject* receiver, quint64 fetchId);

    // event as a fetch thread's request, or nullptr. The receiver's first look at an event: the
    // thread made it, and Qt's queue hands it over under a lock the thread checker cannot see.
    static const TRoFetchEvent* Received(const QEvent* event);
};

// One background fetch as the provider started it. The provider frees it after the fetch ends.
struct TRoFetchJob
{
    TRoConnection* Connection = nullptr;
    std::unique_ptr<TCustomDADataSet> Query; // one of the provider's tracked queries
    quint64 FetchId = 0;
    int ExpectedCount = 0;
    bool CountKnown = false;
};

// What the fetch thread hands its owner.
struct TRoFetchRequest
{
    enum class Kind { None, Batch, End };
    Kind kind = Kind::None;
    // Batch: the rows, linked by Next. They stay the thread's; it waits until they are answered.
    TRoRowData* FirstRow = nullptr;
    // End: what stopped the fetch, unless it was the end of the rows or a cancel.
    std::exception_ptr Error;
    // End: the budget ran out with a window to tell; the query had passed RecordsPassed records.
    bool Cut = false;
    int RecordsPassed = 0;
};

// Fetches the rest of a job's query on a thread of its own and hands the rows to the thread that
// owns the provider, a batch at a time, reading on meanwhile and queueing up to RoBatchesAhead
// whole batches. The owner holds one batch at a time; answering go on hands it the next queued
// one at once, stop discards the queue and ends the fetch, so what is delivered is exactly what it
// would be if the thread waited for each answer. The owner takes waiting requests every
// RoPickupInterval; the thread posts a TRoFetchEvent to the receiver only for the first batch, a
// full queue, the last rows and the end.
// Cancelling sets a flag the thread looks at before every batch and every fetch from the server;
// it then closes the statement itself, which ends the rest of the reply. An owner that waits for
// a cancelled thread, or looks in on it now and then, cancels the statement on the server too
// once the thread has waited for the server's next rows for RoServerWaitBeforeCancel. The owner
// takes every request (at the latest while it drains the fetch) and joins the thread; the thread
// never frees anything of its owner's.
class TRoFetchThread final : private IRoRecordTracker
{
public:
    // notify: the open has a window to tell when the budget runs out; the fetch then stops.
    TRoFetchThread(TRoFetchJob job, QObject* receiver, bool notify);
    // Drains and joins a thread that still runs (answering stop); the provider drains first.
    ~TRoFetchThread();
    TRoFetchThread(const TRoFetchThread&) = delete;
    TRoFetchThread& operator=(const TRoFetchThread&) = delete;

    void Start();
    TRoFetchJob& Job() { return m_job; }
    quint64 FetchId() const { return m_job.FetchId; }

    // The owner's side, all on the owner's thread.
    void Cancel();
    bool Cancelled() const { return m_cancelled; }
    // No event is posted from now on (the receiver is going away).
    void DetachReceiver();
    // The waiting request, taken; Kind::None when none waits.
    TRoFetchRequest TakeRequest();
    // Waits for the next request and takes it; cancels a cancelled fetch on the server when it
    // waits there meanwhile.
    TRoFetchRequest WaitForRequest();
    // Cancels a cancelled fetch on the server too once it has waited there for
    // RoServerWaitBeforeCancel; for an owner that looks in now and then.
    void CheckServerWait();
    // Answers the batch taken last: the next queued batch is handed over, or the thread stops.
    void Answer(bool stop);
    // Whether the end was taken: the thread has left its work and can be joined.
    bool Ended() const { return m_ended; }
    void Join();

private:
    // Free rows, kept for the next batches; only the fetch thread uses it.
    class TRoRowAllocator
    {
    public:
        TRoRowData* Take();
        // Takes back the rows linked from first, whole: they are walked only as they are taken.
        void Recycle(TRoRowData* first);
        void Clear();

    private:
        std::vector<std::unique_ptr<TRoRowData>> m_rows;
        std::vector<TRoRowData*> m_free; // the first rows of lists of free rows
    };

    void Execute();
    // With the lock held, on the owner's thread: cancels the statement on the server when the
    // thread has been in the same fetch from the server since the owner's last look, for long.
    void CancelServerWait();
    void PublishStatement(void* statement);
    // With the lock held: request becomes the one the owner takes next.
    void SetRequestLocked(TRoFetchRequest request);
    // With the lock held: posts a TRoFetchEvent unless one is on its way.
    void TellLocked();
    void Post(TRoFetchRequest request);
    // With the lock held: hands the batch over, or queues it behind the one the owner holds.
    void Deliver(TRoRowData* first);
    // Delivers a whole batch, waits while the queue is full and takes answered rows back; true
    // when the owner said stop or the fetch was cancelled.
    bool Queue(TRoRowData* first);
    // Delivers the last rows unless stopped, then waits until the owner has answered all it
    // holds; true when the owner said stop or read rows were discarded for a cancel.
    bool Drain(TRoRowData* last, bool stopped);
    void RecordFetched(TCustomDADataSet& dataSet, int row) override;
    bool BeginServerFetch() override;
    void EndServerFetch() override;
    void StatementChanged(void* statement) override;

    TRoFetchJob m_job;
    const bool m_notify;
    IRoTrackedQuery* m_query;
    TRoRowAllocator m_allocator;
    TRoRowData* m_first = nullptr; // the batch being filled
    TRoRowData* m_last = nullptr;
    int m_captured = 0;
    std::vector<TRoRowData*> m_recycling; // answered batches being recycled

    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex; // guards what follows
    std::condition_variable m_changed;
    QObject* m_receiver;
    void* m_statement = nullptr;
    bool m_inServerFetch = false;
    quint64 m_serverFetches = 0; // fetches from the server begun
    // The owner's look at a fetch from the server: which one, since when, and whether it was
    // cancelled there (owner's thread only).
    quint64 m_watchedFetch = 0;
    double m_watchedSince = 0;
    bool m_serverCancelled = false;
    TRoFetchRequest m_request;
    bool m_told = false;                 // an event is on its way that the owner has not acted on
    bool m_delivered = false;            // a batch was handed over
    TRoRowData* m_handedOver = nullptr;  // the owner's until it answers
    std::deque<TRoRowData*> m_ready;     // whole batches waiting to be handed over, in order
    std::vector<TRoRowData*> m_answered; // batches the owner is done with
    bool m_stop = false;
    bool m_ended = false; // owner's thread only
    std::thread m_thread;
};

} // namespace kestrin
