/*
 * Derives a fractional millisecond clock from the steady clock, anchored to the tick count
 * captured at first use.
 */
#include "platform/core/Clock.h"

#include <chrono>

namespace kestrin {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct StartPoint
{
    SteadyClock::time_point time = SteadyClock::now();
    uint32_t ticks = GetTickCount();
};

} // namespace

uint32_t GetTickCount()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        SteadyClock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

double MillisecondClock()
{
    // Built on the first call, so the anchor is that call's moment, not program start.
    static const StartPoint start;
    const std::chrono::duration<double, std::milli> elapsed = SteadyClock::now() - start.time;
    return start.ticks + elapsed.count();
}

} // namespace kestrin
