#include "provider/RoFetchThread.h"

#include "provider/RoCommon.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <sql.h>

#include <chrono>

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace kestrin {

namespace {

// Qt's event queue hands an event over under a lock the thread checker cannot see; these tell it
// that what the fetch thread wrote before posting is the receiver's to read.
void ReleaseWithEvent([[maybe_unused]] const QEvent* event)
{
#ifdef __SANITIZE_THREAD__
    __tsan_release(const_cast<QEvent*>(event));
#endif
}

void AcquireWithEvent([[maybe_unused]] const QEvent* event)
{
#ifdef __SANITIZE_THREAD__
    __tsan_acquire(const_cast<QEvent*>(event));
#endif
}

} // namespace

void TRoFetchEvent::Post(QObject* receiver, quint64 fetchId)
{
    auto* event = new TRoFetchEvent(fetchId);
    ReleaseWithEvent(event);
#ifdef __SANITIZE_THREAD__
    // Qt's queue of posted events has a lock the thread checker cannot see: two threads' posts,
    // which that lock orders, are ordered under one it sees as well.
    static std::mutex posting;
    std::lock_guard lock(posting);
#endif
    QCoreApplication::postEvent(receiver, event);
}

const TRoFetchEvent* TRoFetchEvent::Received(const QEvent* event)
{
    AcquireWithEvent(event);
    return event->type() == RoFetchRequestEvent ? static_cast<const TRoFetchEvent*>(event)
                                                : nullptr;
}

TRoRowData* TRoFetchThread::TRoRowAllocator::Take()
{
    if (!m_free.empty()) {
        TRoRowData* row = m_free.back();
        if (row->Next)
            m_free.back() = row->Next;
        else
            m_free.pop_back();
        return row;
    }
    m_rows.push_back(std::make_unique<TRoRowData>());
    return m_rows.back().get();
}

void TRoFetchThread::TRoRowAllocator::Recycle(TRoRowData* first)
{
    if (first)
        m_free.push_back(first);
}

void TRoFetchThread::TRoRowAllocator::Clear()
{
    m_free.clear();
    m_rows.clear();
}

TRoFetchThread::TRoFetchThread(TRoFetchJob job, QObject* receiver, bool notify)
    : m_job(std::move(job)), m_notify(notify),
      m_query(dynamic_cast<IRoTrackedQuery*>(m_job.Query.get())), m_receiver(receiver)
{
    if (!m_query)
        throw EDatabaseError(
            QStringLiteral("A background fetch needs one of the provider's queries"));
}

TRoFetchThread::~TRoFetchThread()
{
    if (!m_thread.joinable())
        return;
    DetachReceiver();
    Cancel();
    while (!m_ended) {
        if (WaitForRequest().kind == TRoFetchRequest::Kind::Batch)
            Answer(true);
    }
    m_thread.join();
}

void TRoFetchThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

void TRoFetchThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TRoFetchThread::Cancel()
{
    // Only the flag. The driver's cancel from another thread, landing while this one reads the
    // rows of the reply between two waits for the network, sends the attention itself and leaves
    // the reading thread waiting for a wake-up that never comes. A thread that reads rows sees
    // the flag within one fetch, and closing the statement ends the rest of the reply.
    m_cancelled = true;
}

void TRoFetchThread::CheckServerWait()
{
    std::lock_guard lock(m_mutex);
    CancelServerWait();
}

void TRoFetchThread::CancelServerWait()
{
    if (!m_cancelled || !m_inServerFetch || !m_statement || m_serverCancelled)
        return;
    const double now = RoClock().Milliseconds();
    if (m_watchedFetch != m_serverFetches) {
        m_watchedFetch = m_serverFetches;
        m_watchedSince = now;
        return;
    }
    if (now - m_watchedSince < RoServerWaitBeforeCancel)
        return;
    // So long in one fetch, the thread waits in the driver for the network; there the driver's
    // cancel only wakes it, and it sends the attention itself. The thread cannot leave the
    // fetch meanwhile: it takes the lock first.
    SQLCancel(static_cast<SQLHSTMT>(m_statement));
    m_serverCancelled = true;
}

bool TRoFetchThread::BeginServerFetch()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return false;
    m_inServerFetch = m_statement != nullptr;
    ++m_serverFetches;
    return true;
}

void TRoFetchThread::StatementChanged(void* statement)
{
    std::lock_guard lock(m_mutex);
    m_statement = statement;
    m_inServerFetch = statement != nullptr;
    if (statement)
        ++m_serverFetches;
}

void TRoFetchThread::EndServerFetch()
{
    std::lock_guard lock(m_mutex);
    m_inServerFetch = false;
}

void TRoFetchThread::DetachReceiver()
{
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

TRoFetchRequest TRoFetchThread::TakeRequest()
{
    std::lock_guard lock(m_mutex);
    TRoFetchRequest request = std::move(m_request);
    m_request = TRoFetchRequest();
    m_told = false;
    if (request.kind == TRoFetchRequest::Kind::End)
        m_ended = true;
    return request;
}

TRoFetchRequest TRoFetchThread::WaitForRequest()
{
    {
        std::unique_lock lock(m_mutex);
        const auto waiting = [this] { return m_request.kind != TRoFetchRequest::Kind::None; };
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(50), waiting))
            CancelServerWait();
    }
    return TakeRequest();
}

void TRoFetchThread::Answer(bool stop)
{
    std::lock_guard lock(m_mutex);
    if (m_handedOver)
        m_answered.push_back(std::exchange(m_handedOver, nullptr));
    if (stop)
        m_stop = true;
    // The next batch is the owner's at once; the thread need not wake up to hand it over.
    if (!m_stop && !m_cancelled && !m_ready.empty()) {
        Deliver(m_ready.front());
        m_ready.pop_front();
    }
    m_changed.notify_all();
}

void TRoFetchThread::SetRequestLocked(TRoFetchRequest request)
{
    m_request = std::move(request);
    m_changed.notify_all();
}

void TRoFetchThread::TellLocked()
{
    if (!m_receiver || m_told)
        return;
    TRoFetchEvent::Post(m_receiver, FetchId());
    m_told = true;
}

void TRoFetchThread::Post(TRoFetchRequest request)
{
    std::lock_guard lock(m_mutex);
    SetRequestLocked(std::move(request));
    TellLocked();
}

void TRoFetchThread::Deliver(TRoRowData* first)
{
    if (m_handedOver) {
        m_ready.push_back(first);
        return;
    }
    SetRequestLocked(TRoFetchRequest{TRoFetchRequest::Kind::Batch, first, nullptr, false, 0});
    m_handedOver = first;
    // The first rows are shown at once; later ones wait for the owner's next pickup.
    if (!std::exchange(m_delivered, true))
        TellLocked();
}

bool TRoFetchThread::Queue(TRoRowData* first)
{
    bool stopped;
    {
        std::unique_lock lock(m_mutex);
        stopped = m_stop || m_cancelled;
        if (!stopped) {
            Deliver(std::exchange(first, nullptr));
            if (m_ready.size() >= RoBatchesAhead)
                TellLocked();
            m_changed.wait(
                lock, [this] { return m_stop || m_cancelled || m_ready.size() < RoBatchesAhead; });
            stopped = m_stop || m_cancelled;
        }
        m_recycling.swap(m_answered);
    }
    m_allocator.Recycle(first);
    for (TRoRowData* batch : m_recycling)
        m_allocator.Recycle(batch);
    m_recycling.clear();
    return stopped;
}

bool TRoFetchThread::Drain(TRoRowData* last, bool stopped)
{
    std::unique_lock lock(m_mutex);
    if (last && !stopped && !m_stop && !m_cancelled)
        Deliver(last);
    if (m_handedOver)
        TellLocked();
    // The owner may be reading the rows it holds: they stay until it answers.
    m_changed.wait(lock,
                   [this] { return !m_handedOver && (m_ready.empty() || m_stop || m_cancelled); });
    stopped = stopped || m_stop || !m_ready.empty();
    m_ready.clear();
    m_answered.clear();
    return stopped;
}

void TRoFetchThread::PublishStatement(void* statement)
{
    std::lock_guard lock(m_mutex);
    m_statement = statement;
}

void TRoFetchThread::RecordFetched(TCustomDADataSet&, int row)
{
    TRoRowData* captured = m_allocator.Take();
    captured->Next = nullptr;
    m_query->ReadRow(row, *captured);
    if (m_last)
        m_last->Next = captured;
    else
        m_first = captured;
    m_last = captured;
    if (++m_captured % RoBatchSize != 0)
        return;
    m_last = nullptr;
    if (Queue(std::exchange(m_first, nullptr)))
        throw EAbort(QString());
}

void TRoFetchThread::Execute()
{
    TCustomDADataSet& query = *m_job.Query;
    TRoFetchRequest end{TRoFetchRequest::Kind::End, nullptr, nullptr, false, 0};
    bool cancelled = false;
    m_query->SetRecordTracker(this);
    try {
        // The driver is asked for a batch at a time: its work per call made blocks of 25, as the
        // open asks for, cost this side about a quarter more processor time.
        query.FetchRows = std::max(query.FetchRows, RoBatchSize);
        if (!query.Active()) {
            // The open waits for the server as a fetch does, and is cancelled there alike.
            const auto opened = qScopeGuard([this] { EndServerFetch(); });
            query.Open();
        }
        PublishStatement(query.NativeStatement());
        int budget = RoFetchBudget;
        while (!m_query->EndOfRows()) {
            if (m_cancelled) {
                cancelled = true;
                break;
            }
            budget -= RoBatchSize;
            m_query->MoveForward(RoBatchSize);
            if (budget <= 0 && m_notify && !m_query->EndOfRows()) {
                end.Cut = true;
                break;
            }
        }
    } catch (const EAbort&) {
        cancelled = true;
    } catch (...) {
        // A statement cancelled on the server fails; that is the cancel, not an error.
        cancelled = m_cancelled;
        if (!cancelled)
            end.Error = std::current_exception();
    }
    m_query->SetRecordTracker(nullptr);
    end.RecordsPassed = m_query->RecordsPassed();
    cancelled = Drain(std::exchange(m_first, nullptr), cancelled);
    m_last = nullptr;
    m_allocator.Clear();
    PublishStatement(nullptr);
    try {
        query.Close();
    } catch (...) {
        if (!end.Error && !cancelled)
            end.Error = std::current_exception();
    }
    Post(std::move(end));
}

} // namespace kestrin
