/*
 * Runs TTimer handlers either on a QTimer in the event loop or, while a ManualTimerClock exists,
 * on that clock, which a caller advances by hand. Every setter goes through UpdateTimer, which
 * stops both schedules and then starts one of them when the timer is enabled, has a positive
 * interval and has a handler. The clock keeps at most one entry per timer, because UpdateTimer
 * cancels before it schedules, and Advance fires the entries in due order.
 */
#include "platform/widgets/Timer.h"

#include <algorithm>

namespace kestrin {

namespace {

// The clock in force; the clock's constructor sets it and its destructor clears it.
ManualTimerClock* currentClock = nullptr;

} // namespace

TTimer::TTimer(QObject* owner) : TComponent(owner) {}

TTimer::~TTimer()
{
    NotifyDestroying();
    // Removes this timer's entry, and any entry left by a destroyed timer, so Advance never calls
    // into this object.
    if (currentClock)
        currentClock->Cancel(this);
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(int milliseconds)
{
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    m_onTimer = std::move(handler);
    UpdateTimer();
}

void TTimer::Timer()
{
    if (m_onTimer)
        m_onTimer(this);
}

void TTimer::UpdateTimer()
{
    if (m_eventLoopTimer)
        m_eventLoopTimer->stop();
    if (currentClock)
        currentClock->Cancel(this);
    // A disabled timer, one with a zero or negative interval, or one without a handler stays
    // stopped on both schedules.
    if (!m_enabled || m_interval <= 0 || !m_onTimer)
        return;
    if (currentClock) {
        currentClock->Schedule(this);
        return;
    }
    // The QTimer is created on first use and then reused; passing this as the connection context
    // ends the connection when the timer goes.
    if (!m_eventLoopTimer) {
        m_eventLoopTimer = std::make_unique<QTimer>();
        QObject::connect(m_eventLoopTimer.get(), &QTimer::timeout, this, [this] { Timer(); });
    }
    m_eventLoopTimer->start(m_interval);
}

ManualTimerClock::ManualTimerClock()
{
    Q_ASSERT_X(!currentClock, "ManualTimerClock", "one manual clock at a time");
    currentClock = this;
}

ManualTimerClock::~ManualTimerClock()
{
    // Cleared before the loop, so UpdateTimer starts QTimers instead of cancelling and
    // rescheduling on this clock, which would change m_entries while the loop walks it.
    currentClock = nullptr;
    // Timers still running go on on the event loop.
    for (const Entry& entry : m_entries) {
        if (entry.timer)
            entry.timer->UpdateTimer();
    }
}

ManualTimerClock* ManualTimerClock::Current()
{
    return currentClock;
}

void ManualTimerClock::Schedule(TTimer* timer)
{
    m_entries.push_back({timer, m_now + timer->Interval()});
}

void ManualTimerClock::Cancel(TTimer* timer)
{
    // Also drops entries whose timer has been destroyed, since their QPointer reads null.
    std::erase_if(m_entries, [timer](const Entry& e) { return e.timer == timer || !e.timer; });
}

void ManualTimerClock::Advance(int milliseconds)
{
    const long long target = m_now + milliseconds;
    for (;;) {
        // A handler may destroy a timer, leaving a null entry; such entries are removed on every
        // round.
        std::erase_if(m_entries, [](const Entry& e) { return !e.timer; });
        const auto next =
            std::min_element(m_entries.begin(), m_entries.end(),
                             [](const Entry& a, const Entry& b) { return a.due < b.due; });
        if (next == m_entries.end() || next->due > target)
            break;
        m_now = next->due;
        TTimer* timer = next->timer;
        // The due time moves on before the handler runs, so a handler that resets the timer
        // replaces this entry through UpdateTimer. Example: interval 300 scheduled at 0 and
        // Advance(1000) fires at 300, 600 and 900, stops at due 1200, and leaves the clock at
        // 1000.
        next->due += timer->Interval();
        timer->Timer();
    }
    m_now = target;
}

} // namespace kestrin
