// Whether a telnet caller still reads, from its answers to timing marks, as
// pure arithmetic on a clock the port passes in.  The caller's client
// answers a mark (WILL or WONT) only once its program has read our output
// up to it, whatever the kernels' buffers hold, so a mark left unanswered
// while our output piles up past it shows a caller who reads nothing.
//
// A caller counts as one that answers marks only once it has answered two
// in a row: a client that answers only the first (taking the option as on
// for good) or none would otherwise look stalled while it reads.  Until
// then it is never taken as gone here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ahn::console::telnet {

// Marks sent to learn whether the caller answers them.
inline constexpr int kProbeMarks = 2;
// A mark follows our output once this much has gone out since the last one
// (and none is outstanding): at most 3 bytes a kilobyte, one a round trip.
inline constexpr std::size_t kMarkEveryBytes = 1024;

class MarkWatch {
public:
    MarkWatch(std::int64_t limit_us, std::size_t limit_bytes) : limit_us_(limit_us), limit_bytes_(limit_bytes) {}

    // The caller speaks telnet: the probe marks may go.
    void start() { started_ = true; }
    // Our output: n bytes of it went out.
    void sent(std::size_t n, std::int64_t now_us);
    // A mark should go out now; mark_sent() once it has.
    bool mark_due() const;
    void mark_sent();
    // An answer came: the caller has read up to the outstanding mark.  One
    // with no mark outstanding counts for nothing.
    void answered(std::int64_t now_us);

    bool answers_marks() const { return answers_ >= kProbeMarks; }
    // The caller has read nothing for the limit while more than
    // limit_bytes of our output waits past its last answer.
    bool gone(std::int64_t now_us) const;
    // When gone() would turn true if nothing changes (-1: not while so).
    std::int64_t gone_at_us() const;

private:
    std::size_t unanswered() const { return sent_ - answered_at_; }

    std::int64_t limit_us_;
    std::size_t limit_bytes_;
    bool started_ = false;
    bool outstanding_ = false;
    int answers_ = 0;
    std::size_t sent_ = 0;         // our output so far, in bytes
    std::size_t mark_at_ = 0;      // where the outstanding (or last) mark sits
    std::size_t answered_at_ = 0;  // where the last answered mark sat
    // Since when more than limit_bytes have waited past the last answer,
    // with no answer since (-1: not so).
    std::int64_t waiting_since_us_ = -1;
};

}  // namespace ahn::console::telnet
