// The POSIX ports' clock and the timer slack their waits need.
#pragma once

#include <cstdint>

namespace ahn::console::posix {

// CLOCK_MONOTONIC in microseconds.
std::int64_t monotonic_us();

// The credit's pace is 94 short waits in a row; Linux's default timer slack
// of 50 us, on each of them, would add up to a visible lag.  Elsewhere this
// does nothing.
void tighten_timer_slack();

}  // namespace ahn::console::posix
