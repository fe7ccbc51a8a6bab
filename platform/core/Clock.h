#pragma once

#include <cstdint>

namespace kestrin {

// Milliseconds since the system started, wrapping like the platform's tick count.
uint32_t GetTickCount();

// A monotonic millisecond clock: the tick count at start-up plus the time elapsed since
// on the high-resolution counter.
double MillisecondClock();

} // namespace kestrin
