// The monotonic clock and the timer slack.

#include "console/posix/clock.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>

namespace ahn::console::posix {

std::int64_t monotonic_us() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void tighten_timer_slack() {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace ahn::console::posix
