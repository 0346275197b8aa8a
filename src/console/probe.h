// The question asked at the start of whether the terminal repeats glyphs
// (REP), and the matcher that takes its answer, a cursor position report,
// out of the input before the key decoder sees it.  Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/profile.h"

namespace ahn::console {

struct CursorReport {
    int row = 0;
    int column = 0;
    friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

// What a terminal that gave `report` in answer to seq::repeat_probe() can
// repeat, but never more than `limit`.  A report from anywhere else than
// the probe's row, or a column the two repeats cannot explain, means no REP.
Repeat repeat_from_report(CursorReport report, Repeat limit);

// Takes the answer to the probe, ESC [ row ; column R for the probe's row,
// out of the input, wherever it falls among the keys and in however many
// pieces it arrives; every other byte passes on in order.  Bytes that may
// still become the answer are held until they do or cannot.  Only one
// answer is taken, and only after expect().
class ProbeAnswerMatcher {
public:
    explicit ProbeAnswerMatcher(int row);

    // The probe has been written: from here on its answer may come.
    void expect() { expecting_ = !answer_; }

    // Appends to `passed` the bytes that are not the answer, in order.
    void feed(std::string_view bytes, std::string& passed);
    // No byte came within the wait: whatever is held was not the answer.
    void release(std::string& passed);

    // How long to wait for the rest of what is held, as the decoder would.
    DecoderWait wait() const;
    bool holding() const { return !held_.empty(); }
    const std::optional<CursorReport>& answer() const { return answer_; }

private:
    enum class State : std::uint8_t { Ground, Escape, Row, Column };
    static constexpr int kMaxColumnDigits = 5;

    void step(char byte, std::string& passed);
    void mismatch(char byte, std::string& passed);

    int row_;
    std::string row_text_;  // the row as the terminal spells it
    bool expecting_ = false;
    State state_ = State::Ground;
    std::string held_;
    std::size_t row_digits_ = 0;  // of row_text_ matched so far
    int column_ = 0;
    int column_digits_ = 0;
    std::optional<CursorReport> answer_;
};

}  // namespace ahn::console
