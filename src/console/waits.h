// The console's two timing rules, the same on every backend: how long a key
// read waits for the rest of a key, and how a chain of delays keeps its pace.
// Pure: times come in, deadlines go out.
#pragma once

#include <cstdint>

#include "console/keys.h"

namespace ahn::console {

// Once ESC [ or ESC O has come, how long to wait for the rest of the
// sequence: a network link may split a key's bytes, and only Alt+[ and
// Alt+O end there, so waiting long costs nothing.
inline constexpr int kSequenceMs = 1500;

// How long a key read waits for input, by what the decoder holds: -1 with
// nothing pending (until a key comes), the lone-Escape wait after an ESC
// alone, kSequenceMs inside a sequence.
int key_wait_ms(DecoderWait wait, int lone_escape_ms);

// Each delay is anchored: one that follows a delay (no key read between)
// runs from the previous one's deadline rather than from now, so that the
// time spent drawing and waking does not add up over the credit's 94 waits.
// When that deadline is already further behind than the new wait (a stop, a
// stalled terminal), the delay runs from now instead: the program is not to
// rush through frames to make up for it.
class DelayChain {
public:
    // The deadline of a delay of `wait_us` that starts at `now_us`.
    std::int64_t next(std::int64_t now_us, std::int64_t wait_us);
    // Whether the next delay would follow one.
    bool follows_delay() const { return deadline_us_ >= 0; }
    // A key was read: the next delay starts a new chain.
    void key_read() { deadline_us_ = -1; }

private:
    std::int64_t deadline_us_ = -1;
};

}  // namespace ahn::console
