// The timing-mark watch: where marks go in our output and what their
// answers say about the caller's reading.

#include "console/telnet/timing_mark.h"

namespace ahn::console::telnet {

void MarkWatch::sent(std::size_t n, std::int64_t now_us) {
    sent_ += n;
    if (waiting_since_us_ < 0 && unanswered() > limit_bytes_) waiting_since_us_ = now_us;
}

// The probe marks go at once, one after another's answer; then one
// follows each kilobyte of output.  Never more than one outstanding.
bool MarkWatch::mark_due() const {
    if (!started_ || outstanding_) return false;
    if (!answers_marks()) return true;
    return sent_ - mark_at_ >= kMarkEveryBytes;
}

void MarkWatch::mark_sent() {
    outstanding_ = true;
    mark_at_ = sent_;
}

// The caller has read up to the mark: the clock starts again, from now if
// more than the limit was sent after the mark.
void MarkWatch::answered(std::int64_t now_us) {
    if (!outstanding_) return;
    outstanding_ = false;
    ++answers_;
    answered_at_ = mark_at_;
    waiting_since_us_ = unanswered() > limit_bytes_ ? now_us : -1;
}

std::int64_t MarkWatch::gone_at_us() const {
    if (!answers_marks() || waiting_since_us_ < 0) return -1;
    return waiting_since_us_ + limit_us_;
}

bool MarkWatch::gone(std::int64_t now_us) const {
    const std::int64_t at = gone_at_us();
    return at >= 0 && now_us >= at;
}

}  // namespace ahn::console::telnet
