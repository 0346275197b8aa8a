// Token buckets and the key count for one caller's limits.

#include "console/telnet/caller_limits.h"

#include <algorithm>
#include <cmath>

namespace ahn::console::telnet {

void Bucket::refill(std::int64_t now_us) {
    if (at_us_ >= 0 && now_us > at_us_)
        level_ = std::min(burst_, level_ + rate_ * static_cast<double>(now_us - at_us_) / 1e6);
    if (now_us > at_us_) at_us_ = now_us;
}

double Bucket::level(std::int64_t now_us) {
    refill(now_us);
    return level_;
}

bool Bucket::take(double n, std::int64_t now_us) {
    refill(now_us);
    if (level_ < n) return false;
    level_ -= n;
    return true;
}

void Bucket::spend(double n, std::int64_t now_us) {
    refill(now_us);
    level_ -= n;
}

std::int64_t Bucket::due_us(double n, std::int64_t now_us) {
    refill(now_us);
    if (level_ >= n) return now_us;
    return now_us + static_cast<std::int64_t>(std::ceil((n - level_) / rate_ * 1e6));
}

bool KeyCounter::starts_key(char c) {
    switch (state_) {
        case State::Key:
            if (c == '\x1b') state_ = State::Escape;
            return true;
        case State::Escape:
            // ESC [ and ESC O begin a sequence; anything else after ESC is
            // a key of its own (Alt with a key counts as two: no matter).
            if (c == '[') state_ = State::Csi;
            else if (c == 'O')
                state_ = State::Ss3;
            else {
                state_ = c == '\x1b' ? State::Escape : State::Key;
                return true;
            }
            return false;
        case State::Csi:
            if (c >= 0x40 && c <= 0x7e) state_ = State::Key;  // the final byte
            else if (c < 0x20 || c > 0x7e) {
                state_ = c == '\x1b' ? State::Escape : State::Key;
                return true;  // not a sequence after all
            }
            return false;
        case State::Ss3: state_ = State::Key; return false;
    }
    return false;
}

KeyCounter::Kept KeyCounter::keep(std::string_view data, std::size_t max_keys) {
    Kept kept;
    bool cut = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const bool after_escape = state_ == State::Escape;
        const bool starts = starts_key(data[i]);
        if (!starts || cut) {
            if (!cut) kept.bytes = i + 1;
            continue;
        }
        if (kept.keys < max_keys) {
            ++kept.keys;
            kept.bytes = i + 1;
            continue;
        }
        cut = true;
        if (after_escape && kept.bytes == i && kept.keys > 0) {
            --kept.keys;  // the ESC whose next byte is cut goes too
            --kept.bytes;
        }
    }
    return kept;
}

}  // namespace ahn::console::telnet
