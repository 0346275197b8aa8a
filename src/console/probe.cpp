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

ProbeAnswerMatcher::ProbeAnswerMatcher(int row) : row_(row) {}

void ProbeAnswerMatcher::feed(std::string_view bytes, std::string& passed) {
    for (const char byte : bytes) {
        if (!expecting_ && reports_expected_ == 0 && state_ == State::Ground) {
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
            if (byte == seq::kEscape && (expecting_ || reports_expected_ > 0)) {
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
            row_seen_ = 0;
            digits_ = 0;
            return;
        case State::Row:
            if (digit && digits_ < kMaxDigits) {
                row_seen_ = row_seen_ * 10 + (byte - '0');
                ++digits_;
            } else if (byte == ';' && digits_ > 0) {
                state_ = State::Column;
                column_ = 0;
                digits_ = 0;
            } else {
                return mismatch(byte, passed);
            }
            held_ += byte;
            return;
        case State::Column:
            if (digit && digits_ < kMaxDigits) {
                column_ = column_ * 10 + (byte - '0');
                ++digits_;
                held_ += byte;
            } else if (byte == 'R' && digits_ > 0 && take_report()) {
                held_.clear();
                state_ = State::Ground;
            } else {
                mismatch(byte, passed);
            }
            return;
    }
}

// A whole cursor report has come: the probe's if it is still awaited and
// the report is for its row (the terminal answers in order, so the probe's
// answer comes before any later one), else one of the later questions'.
bool ProbeAnswerMatcher::take_report() {
    if (expecting_ && row_seen_ == row_) {
        answer_ = CursorReport{row_, column_};
        expecting_ = false;
        return true;
    }
    if (reports_expected_ == 0) return false;
    --reports_expected_;
    return true;
}

// What was held is some key's sequence after all: it goes on as it came,
// and the byte that ruled the answer out may begin one itself.
void ProbeAnswerMatcher::mismatch(char byte, std::string& passed) {
    release(passed);
    step(byte, passed);
}

}  // namespace ahn::console
