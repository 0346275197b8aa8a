// The question asked at the start of whether the terminal repeats glyphs
// (REP), and the matcher that takes its answer, and the later cursor
// reports that pace a slow link, out of the input before the key decoder
// sees it.  Pure.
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

// Takes the answers to the console's questions out of the input, wherever
// they fall among the keys and in however many pieces they arrive; every
// other byte passes on in order.  The questions are the probe (its answer,
// ESC [ row ; column R for the probe's row, taken once, after expect()) and
// later cursor position reports asked to learn when the terminal has shown
// a frame (expect_report(), one answer each, for any row).  Bytes that may
// still become an answer are held until they do or cannot.
//
// While a report is awaited, a key that looks like one (a modified F3 sends
// ESC [ 1 ; m R) is taken for it; those questions are asked only while the
// program is not reading keys (the credit's delays), so none is lost that
// the program would read.
class ProbeAnswerMatcher {
public:
    explicit ProbeAnswerMatcher(int row);

    // The probe has been written: from here on its answer may come.
    void expect() { expecting_ = !answer_; }
    // Another cursor position report has been asked for.
    void expect_report() { ++reports_expected_; }
    // Reports asked for that have not come yet.
    int reports_outstanding() const { return reports_expected_; }

    // Appends to `passed` the bytes that are not an answer, in order.
    void feed(std::string_view bytes, std::string& passed);
    // No byte came within the wait: whatever is held was not an answer.
    void release(std::string& passed);

    // How long to wait for the rest of what is held, as the decoder would.
    DecoderWait wait() const;
    bool holding() const { return !held_.empty(); }
    const std::optional<CursorReport>& answer() const { return answer_; }

private:
    enum class State : std::uint8_t { Ground, Escape, Row, Column };
    static constexpr int kMaxDigits = 5;

    void step(char byte, std::string& passed);
    bool take_report();
    void mismatch(char byte, std::string& passed);

    int row_;
    bool expecting_ = false;
    int reports_expected_ = 0;
    State state_ = State::Ground;
    std::string held_;
    int row_seen_ = 0;
    int column_ = 0;
    int digits_ = 0;  // of the number being read
    std::optional<CursorReport> answer_;
};

}  // namespace ahn::console
