// The REP probe: what the answer says, and the matcher that takes it out of the input.

#include "console/probe.h"

#include <algorithm>

#include "console/sequences.h"

namespace ahn::console {

Repeat repeat_from_report(CursorReport report, Repeat limit) {
    // The probe writes two glyphs, each followed by REP 1: the cursor ends
    // one column further on for every repeat that happened.  A terminal that
    // repeats only ASCII (tmux) repeats the first; one without REP ignores
    // both.
    const int glyphs_alone = seq::kRepeatProbeColumn + 2;
    Repeat found = Repeat::None;
    if (report.row == seq::kRepeatProbeRow && report.column == glyphs_alone + 2) found = Repeat::Any;
    if (report.row == seq::kRepeatProbeRow && report.column == glyphs_alone + 1) found = Repeat::AsciiOnly;
    // The enumerators go from less to more.
    return static_cast<Repeat>(std::min(static_cast<int>(found), static_cast<int>(limit)));
}

ProbeAnswerMatcher::ProbeAnswerMatcher(int row) : row_(row), row_text_(std::to_string(row)) {}

void ProbeAnswerMatcher::feed(std::string_view bytes, std::string& passed) {
    for (const char byte : bytes) {
        if (!expecting_) {
            passed += byte;
            continue;
        }
        step(byte, passed);
    }
}

void ProbeAnswerMatcher::release(std::string& passed) {
    passed += held_;
    held_.clear();
    state_ = State::Ground;
}

DecoderWait ProbeAnswerMatcher::wait() const {
    switch (state_) {
        case State::Ground: return DecoderWait::Forever;
        case State::Escape: return DecoderWait::LoneEscape;
        case State::Row:
        case State::Column: break;
    }
    return DecoderWait::Sequence;
}

void ProbeAnswerMatcher::step(char byte, std::string& passed) {
    const bool digit = byte >= '0' && byte <= '9';
    switch (state_) {
        case State::Ground:
            if (byte == seq::kEscape) {
                held_ += byte;
                state_ = State::Escape;
            } else {
                passed += byte;
            }
            return;
        case State::Escape:
            if (byte != '[') return mismatch(byte, passed);
            held_ += byte;
            state_ = State::Row;
            row_digits_ = 0;
            return;
        case State::Row:
            if (row_digits_ < row_text_.size() && byte == row_text_[row_digits_]) {
                ++row_digits_;
            } else if (byte == ';' && row_digits_ == row_text_.size()) {
                state_ = State::Column;
                column_ = 0;
                column_digits_ = 0;
            } else {
                return mismatch(byte, passed);
            }
            held_ += byte;
            return;
        case State::Column:
            if (digit && column_digits_ < kMaxColumnDigits) {
                column_ = column_ * 10 + (byte - '0');
                ++column_digits_;
                held_ += byte;
            } else if (byte == 'R' && column_digits_ > 0) {
                answer_ = CursorReport{row_, column_};
                expecting_ = false;
                held_.clear();
                state_ = State::Ground;
            } else {
                mismatch(byte, passed);
            }
            return;
    }
}

// What was held is some key's sequence after all: it goes on as it came,
// and the byte that ruled the answer out may begin one itself.
void ProbeAnswerMatcher::mismatch(char byte, std::string& passed) {
    release(passed);
    step(byte, passed);
}

}  // namespace ahn::console
