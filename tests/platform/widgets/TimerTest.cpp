/*
 * Tests TTimer against a ManualTimerClock, where time moves only on Advance, and on the real event
 * loop once no manual clock exists. Recorder logs each firing's timer name with the clock time.
 */
#include "platform/widgets/Timer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrin;

namespace {

struct Recorder
{
    ManualTimerClock* clock;
    std::vector<std::pair<char, long long>> fired;

    void Watch(TTimer& timer, char name)
    {
        timer.SetOnTimer([this, name](QObject*) { fired.emplace_back(name, clock->Now()); });
    }
};

} // namespace

// Fast fires at 30, 60 and 90 and slow at 50 and 100, merged by due time.
TEST(TimerTest, ManualClockFiresTimersInTheOrderTheyComeDue)
{
    ManualTimerClock clock;
    Recorder recorder{&clock, {}};
    TTimer fast;
    TTimer slow;
    fast.SetInterval(30);
    slow.SetInterval(50);
    recorder.Watch(fast, 'f');
    recorder.Watch(slow, 's');

    clock.Advance(100);

    const std::vector<std::pair<char, long long>> expected{
        {'f', 30}, {'s', 50}, {'f', 60}, {'f', 90}, {'s', 100}};
    EXPECT_EQ(recorder.fired, expected);
}

// Fires at 200 without an explicit enable, and the handler then disables the timer. Enabling at
// 500 makes it due at 700. Changing the interval at 650 restarts it from 650, so it fires at 750.
TEST(TimerTest, DisabledTimerStopsAndEnablingAgainRestartsTheInterval)
{
    ManualTimerClock clock;
    Recorder recorder{&clock, {}};
    TTimer timer;
    timer.SetInterval(200);
    timer.SetOnTimer([&](QObject*) {
        recorder.fired.emplace_back('t', clock.Now());
        timer.SetEnabled(false);
    });

    clock.Advance(500);
    timer.SetEnabled(true);
    clock.Advance(150);
    timer.SetInterval(100); // restarts: due at 750
    clock.Advance(200);

    const std::vector<std::pair<char, long long>> expected{{'t', 200}, {'t', 750}};
    EXPECT_EQ(recorder.fired, expected);
    EXPECT_FALSE(timer.Enabled());
}

TEST(TimerTest, TimerRunsOnTheEventLoopWithoutManualClock)
{
    TTimer timer;
    timer.SetInterval(1);
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
}

// The clock is destroyed while the timer runs, and the timer goes on firing on the event loop.
TEST(TimerTest, TimersLeftOnAManualClockGoOnOnTheEventLoop)
{
    TTimer timer;
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    {
        ManualTimerClock clock;
        timer.SetInterval(1);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 1; }, 5000));
}
