#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Control.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace kestrin {

// The platform timer: while Enabled, with a positive Interval and a handler, it calls the handler
// every Interval milliseconds on the main thread (a new timer is enabled, at 1000 ms). It runs on
// the event loop, or on a ManualTimerClock while one exists.
class TTimer : public TComponent
{
    Q_OBJECT
public:
    explicit TTimer(QObject* owner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    int Interval() const { return m_interval; }
    void SetInterval(int milliseconds);

    const TNotifyEvent& OnTimer() const { return m_onTimer; }
    void SetOnTimer(TNotifyEvent handler);

protected:
    virtual void Timer();

private:
    friend class ManualTimerClock;
    void UpdateTimer();

    bool m_enabled = true;
    int m_interval = 1000;
    TNotifyEvent m_onTimer;
    std::unique_ptr<QTimer> m_eventLoopTimer;
};

// A clock that a test advances by hand, so that timer-driven behaviour runs without waiting.
// Timers started while it exists run on it; it fires them in the order they come due.
class ManualTimerClock
{
public:
    ManualTimerClock();
    ~ManualTimerClock();
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;

    // Moves the clock on, firing every timer that comes due meanwhile.
    void Advance(int milliseconds);
    long long Now() const { return m_now; }

    static ManualTimerClock* Current();

private:
    friend class TTimer;
    void Schedule(TTimer* timer);
    void Cancel(TTimer* timer);

    struct Entry
    {
        QPointer<TTimer> timer;
        long long due = 0;
    };
    std::vector<Entry> m_entries;
    long long m_now = 0;
};

} // namespace kestrin
