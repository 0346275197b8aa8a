// What the line between the program and its terminal carries, estimated
// from what is known: the bytes written and when the terminal's answers
// come back.  The probe goes out on an idle line, so its round trip gives
// the line's speed; each later cursor report's answer says that everything
// written before its question had arrived by then.  Pure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace ahn::console {

class LineEstimate {
public:
    // Every write, as it is made.
    void wrote(std::int64_t at_us, std::size_t bytes) {
        total_ += bytes;
        if (known()) carry(at_us, bytes);
        else if (early_.size() < kMaxEarlyWrites)
            early_.emplace_back(at_us, bytes);
    }

    // The probe (`out` bytes, written at asked_us, the first write since
    // the line was idle) was answered with `back` bytes at answered_us.
    void timed_probe(std::int64_t asked_us, std::int64_t answered_us, std::size_t out, std::size_t back) {
        const auto round_trip = static_cast<double>(std::max<std::int64_t>(answered_us - asked_us, 1));
        us_per_byte_ = round_trip / static_cast<double>(out + back);
        free_at_us_ = asked_us;
        for (const auto& [at, bytes] : early_)
            if (at >= asked_us) carry(at, bytes);
        early_.clear();
    }
    bool known() const { return us_per_byte_ > 0; }

    // A cursor report's question, `out` bytes, has just been written at at_us.
    void asked_report(std::int64_t at_us, std::size_t out) { questions_.push_back({total_, at_us, out}); }
    // The oldest question's answer, `back` bytes, came at at_us.
    void report_answered(std::int64_t at_us, std::size_t back) {
        if (questions_.empty()) return;
        const Question question = questions_.front();
        questions_.pop_front();
        if (!known()) return;
        // The line carried at least the question and its answer in the round
        // trip: a line never takes longer per byte than that.  One probe
        // answered late (the terminal's reader held up by a busy machine)
        // would otherwise brand a local terminal a slow line for good.
        const auto round_trip = static_cast<double>(std::max<std::int64_t>(at_us - question.at_us, 1));
        us_per_byte_ = std::min(us_per_byte_, round_trip / static_cast<double>(question.out + back));
        const std::uint64_t through = question.through;
        const double arrived = static_cast<double>(at_us) - static_cast<double>(back) * us_per_byte_;
        free_at_us_ = static_cast<std::int64_t>(arrived + static_cast<double>(total_ - through) * us_per_byte_);
    }

    // When the line will have carried everything written so far.
    std::int64_t free_at_us() const { return free_at_us_; }
    // How long `bytes` take on the line.
    std::int64_t carries_in_us(std::size_t bytes) const {
        return static_cast<std::int64_t>(static_cast<double>(bytes) * us_per_byte_);
    }

private:
    // The title page and a few frames may go out before a slow line has
    // brought the probe's answer back.
    static constexpr std::size_t kMaxEarlyWrites = 64;

    void carry(std::int64_t at_us, std::size_t bytes) {
        free_at_us_ = std::max(free_at_us_, at_us) + carries_in_us(bytes);
    }

    double us_per_byte_ = 0;
    std::int64_t free_at_us_ = 0;
    std::uint64_t total_ = 0;
    std::vector<std::pair<std::int64_t, std::size_t>> early_;
    struct Question {
        std::uint64_t through;  // the bytes written up to it
        std::int64_t at_us;
        std::size_t out;
    };
    std::deque<Question> questions_;
};

}  // namespace ahn::console
