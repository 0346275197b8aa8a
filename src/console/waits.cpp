// The key wait and the delay chain.

#include "console/waits.h"

namespace ahn::console {

// Maps the decoder's state to a read timeout, and works out each delay's deadline from the stored
// previous one.
int key_wait_ms(DecoderWait wait, int lone_escape_ms) {
    switch (wait) {
        case DecoderWait::Forever: return -1;
        case DecoderWait::LoneEscape: return lone_escape_ms;
        case DecoderWait::Sequence: return kSequenceMs;
    }
    return -1;
}

std::int64_t DelayChain::next(std::int64_t now_us, std::int64_t wait_us) {
    // With a deadline of 10000 and a wait of 10000, now 13000 gives 20000; now 25000 lags by
    // 15000, so it gives 35000.
    const std::int64_t start = follows_delay() && now_us - deadline_us_ <= wait_us ? deadline_us_ : now_us;
    deadline_us_ = start + wait_us;
    return deadline_us_;
}

}  // namespace ahn::console
