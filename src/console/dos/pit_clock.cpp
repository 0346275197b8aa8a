// The running count of the timer chip's clocks.

#include "console/dos/pit_clock.h"

namespace ahn::dos {

namespace {

// Beyond this many ticks (about 55 s) the exact figure does not matter: no
// chain of waits spans such a gap, and the count must not overflow.
constexpr std::uint32_t kMostTicks = 1000;

}  // namespace

std::uint32_t PitClock::advance(const PitReading& r) {
    // A tick whose interrupt is still waiting has begun all the same, unless
    // the counter is already late in it (the interrupt came at the reading).
    const std::uint32_t into = clocks_into_tick(r);
    std::uint32_t ticks = r.ticks;
    if (r.tick_pending && into < kClocksPerTick / 2) ++ticks;
    if (!started_) {
        started_ = true;
        last_ticks_ = ticks;
        last_into_ = into;
        return 0;
    }
    // Past midnight the count starts again from 0.
    std::uint32_t steps = ticks >= last_ticks_ ? ticks - last_ticks_ : ticks + kTicksPerDay - last_ticks_;
    if (steps > kMostTicks) steps = kMostTicks;
    // Within one tick the clock cannot go back: such a reading is left out,
    // and the next one measures from the last good one.
    if (steps == 0 && into < last_into_) return 0;
    const std::uint32_t elapsed = steps * kClocksPerTick + into - last_into_;
    last_ticks_ = ticks;
    last_into_ = into;
    now_ += elapsed;
    return elapsed;
}

}  // namespace ahn::dos
