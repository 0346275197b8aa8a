// The REP probe's pure parts: the matcher that takes the terminal's answer
// out of the input, what an answer says, and when the terminal is asked.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/environment.h"
#include "console/probe.h"
#include "console/sequences.h"
#include "pty_session.h"

namespace ahn::test {
namespace {

using console::CursorReport;
using console::DecoderWait;
using console::ProbeAnswerMatcher;
using console::Repeat;

struct MatcherCase {
    const char* name;
    std::vector<std::string> pieces;  // fed one after another
    std::string passed;               // what reaches the key decoder
    std::optional<CursorReport> answer;
    bool released_at_end = false;  // a timeout after the last piece releases what is held
};

TEST(ProbeAnswerMatcher, TakesOnlyTheAnswerAndPassesEveryOtherByteInOrder) {
    const std::vector<MatcherCase> cases = {
        {"the answer alone", {"\x1b[2;5R"}, "", CursorReport{2, 5}},
        {"among keys", {"ab\x1b[2;5Rcd"}, "abcd", CursorReport{2, 5}},
        {"byte by byte", {"\x1b", "[", "2", ";", "1", "2", "R"}, "", CursorReport{2, 12}},
        {"split among keys", {"a\x1b[", "2;", "4Rb"}, "ab", CursorReport{2, 4}},
        {"an arrow key before it", {"\x1b[A\x1b[2;3R"}, "\x1b[A", CursorReport{2, 3}},
        {"an Insert key shares its start", {"\x1b[2~\x1b[2;5R"}, "\x1b[2~", CursorReport{2, 5}},
        {"a row 20 key is no answer for row 2", {"\x1b[20;5R"}, "\x1b[20;5R", std::nullopt},
        {"modified F3 (row 1) is a key", {"\x1b[1;5R"}, "\x1b[1;5R", std::nullopt},
        {"an Escape key then the answer", {"\x1b\x1b[2;5R"}, "\x1b", CursorReport{2, 5}},
        {"Alt+[ then a key", {"\x1b[", "x"}, "\x1b[x", std::nullopt},
        {"no column", {"\x1b[2;R"}, "\x1b[2;R", std::nullopt},
        {"too many column digits", {"\x1b[2;123456R"}, "\x1b[2;123456R", std::nullopt},
        {"only one answer is taken", {"\x1b[2;5R\x1b[2;6R"}, "\x1b[2;6R", CursorReport{2, 5}},
        {"an Escape key alone is held until the wait ends", {"\x1b"}, "\x1b", std::nullopt, true},
        {"half an answer, then nothing", {"\x1b[2;"}, "\x1b[2;", std::nullopt, true},
        {"UTF-8 passes untouched", {"\xc3\xa9\x1b[2;5R\xe2\x96\x88"}, "\xc3\xa9\xe2\x96\x88", CursorReport{2, 5}},
    };
    for (const MatcherCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeAnswerMatcher m(console::seq::kRepeatProbeRow);
        m.expect();
        std::string passed;
        for (const std::string& piece : c.pieces) m.feed(piece, passed);
        EXPECT_EQ(m.holding(), c.released_at_end);
        if (c.released_at_end) m.release(passed);
        EXPECT_FALSE(m.holding());
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(m.answer(), c.answer);
    }
}

// The answer after the probe's wait, when the console has already let the
// keys before it through (a timeout with nothing held) and taken more keys
// since: it is still taken out, in however many pieces, and keys before,
// between and after it stay keys.  "|" marks a timeout.
TEST(ProbeAnswerMatcher, AnAnswerAfterTheWaitIsStillTakenOutInPiecesAmongKeys) {
    struct LateCase {
        const char* name;
        std::vector<std::string> steps;
        std::string passed;
        std::optional<CursorReport> answer;
    };
    const std::vector<LateCase> cases = {
        {"keys before, the wait ends, keys, the answer in pieces, keys",
         {"2", "|", "8", "\x1b[", "2;", "5", "R", "q"},
         "28q",
         CursorReport{2, 5}},
        {"an Escape key let through at the wait's end, then the answer",
         {"\x1b", "|", "\x1b[2", ";4R"},
         "\x1b",
         CursorReport{2, 4}},
        {"an arrow key between, then the answer byte by byte",
         {"a", "|", "\x1b[B", "\x1b", "[", "2", ";", "5", "R", "b"},
         "a\x1b[Bb",
         CursorReport{2, 5}},
        {"keys in the same pieces as the answer's start and end",
         {"x", "|", "y\x1b[2", ";", "5Rz"},
         "xyz",
         CursorReport{2, 5}},
        {"a timeout after each key of many",
         {"1", "|", "2", "|", "3", "|", "\x1b[2;5R", "|", "4"},
         "1234",
         CursorReport{2, 5}},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeAnswerMatcher m(console::seq::kRepeatProbeRow);
        m.expect();
        std::string passed;
        for (const std::string& step : c.steps) {
            if (step == "|") {
                ASSERT_FALSE(m.holding() && m.wait() != DecoderWait::LoneEscape) << "an answer's start let through";
                m.release(passed);
            } else {
                m.feed(step, passed);
            }
        }
        EXPECT_FALSE(m.holding());
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(m.answer(), c.answer);
    }
}

TEST(ProbeAnswerMatcher, TakesNothingBeforeTheProbeIsWritten) {
    ProbeAnswerMatcher m(2);
    std::string passed;
    m.feed("\x1b[2;5R", passed);
    EXPECT_EQ(passed, "\x1b[2;5R");
    EXPECT_FALSE(m.answer());
    m.expect();
    m.feed("\x1b[2;5R", passed);
    EXPECT_EQ(passed, "\x1b[2;5R");
    EXPECT_EQ(m.answer(), (CursorReport{2, 5}));
    m.expect();  // once answered, never again
    m.feed("\x1b[2;5R", passed);
    EXPECT_EQ(passed, "\x1b[2;5R\x1b[2;5R");
}

TEST(ProbeAnswerMatcher, TakesOneLaterCursorReportForEachAskedForAnyRow) {
    ProbeAnswerMatcher m(2);
    m.expect();
    m.expect_report();
    m.expect_report();
    std::string passed;
    // The probe's answer first (the terminal answers in order), then two
    // reports for wherever the cursor was, one of them split.
    m.feed("a\x1b[2;5Rb\x1b[12;40R", passed);
    EXPECT_EQ(m.reports_outstanding(), 1);
    m.feed("c\x1b[1", passed);
    m.feed(";9R", passed);
    EXPECT_EQ(m.reports_outstanding(), 0);
    EXPECT_EQ(m.answer(), (CursorReport{2, 5}));
    // None asked for: a report-like key is a key again.
    m.feed("\x1b[1;5R", passed);
    EXPECT_EQ(passed, "abc\x1b[1;5R");
}

TEST(ProbeAnswerMatcher, AReportForAnotherRowIsNotTheProbesAnswer) {
    ProbeAnswerMatcher m(2);
    m.expect();
    m.expect_report();
    std::string passed;
    m.feed("\x1b[7;1R", passed);  // a report, not the probe's answer
    EXPECT_EQ(passed, "");
    EXPECT_FALSE(m.answer());
    EXPECT_EQ(m.reports_outstanding(), 0);
    m.feed("\x1b[2;4R", passed);
    EXPECT_EQ(m.answer(), (CursorReport{2, 4}));
}

TEST(ProbeAnswerMatcher, WaitsForWhatItHoldsAsTheKeyDecoderWould) {
    ProbeAnswerMatcher m(2);
    m.expect();
    std::string passed;
    EXPECT_EQ(m.wait(), DecoderWait::Forever);
    m.feed("\x1b", passed);
    EXPECT_EQ(m.wait(), DecoderWait::LoneEscape);
    m.feed("[2", passed);
    EXPECT_EQ(m.wait(), DecoderWait::Sequence);
    m.feed(";7", passed);
    EXPECT_EQ(m.wait(), DecoderWait::Sequence);
    m.feed("R", passed);
    EXPECT_EQ(m.wait(), DecoderWait::Forever);
    EXPECT_EQ(passed, "");
}

TEST(RepeatProbe, TheAnswersColumnCountsTheRepeatsUpToTheLimit) {
    struct Case {
        int row, column;
        Repeat limit, expected;
    };
    const Case cases[] = {
        {2, 5, Repeat::Any, Repeat::Any},              // both glyphs repeated
        {2, 4, Repeat::Any, Repeat::AsciiOnly},        // the block's repeat dropped
        {2, 3, Repeat::Any, Repeat::None},             // no REP at all
        {2, 5, Repeat::AsciiOnly, Repeat::AsciiOnly},  // tmux: whatever it says
        {2, 4, Repeat::AsciiOnly, Repeat::AsciiOnly},
        {2, 3, Repeat::AsciiOnly, Repeat::None},
        {2, 7, Repeat::Any, Repeat::None},  // wide blocks, or something else
        {2, 6, Repeat::Any, Repeat::None},
        {3, 5, Repeat::Any, Repeat::None},  // not where the probe was written
        {2, 5, Repeat::None, Repeat::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column));
        EXPECT_EQ(console::repeat_from_report({c.row, c.column}, c.limit), c.expected);
    }
}

// The probe's bytes, read by a terminal with REP (libvterm): nothing stays
// on the screen, and the answer's column is the one the table above calls
// Any.  Checked here through the sequences, without a process.
TEST(RepeatProbe, LeavesItsRowBlankAndIsAnsweredAsAnyByATerminalWithRep) {
    VtReplay vt;
    vt.feed("\x1b[2;1Hhello");
    vt.feed(console::seq::repeat_probe());
    EXPECT_EQ(vt.take_replies(), "\x1b[2;5R");
    const VtScreen s = vt.screen();
    EXPECT_EQ(s.row_text(2), std::string(80, ' '));
    EXPECT_FALSE(s.cursor_visible);
}

TEST(RepeatProbe, AskedOnlyWhereTheAnswerComesBackAndTheTerminalCouldRepeat) {
    struct Case {
        const char* name;
        bool answers_come_back;
        const char* term;
        const char* charset;
        const char* tmux;
        Repeat expected;
    };
    const Case cases[] = {
        {"xterm", true, "xterm-256color", nullptr, nullptr, Repeat::Any},
        {"the Linux console asks, and finds out", true, "linux", nullptr, nullptr, Repeat::Any},
        {"under tmux", true, "tmux-256color", nullptr, "/tmp/tmux-0/default,1,0", Repeat::AsciiOnly},
        {"a pipe or a file", false, "xterm-256color", nullptr, nullptr, Repeat::None},
        {"a BBS terminal", true, "ansi", nullptr, nullptr, Repeat::None},
        {"code page 437 asked for", true, "xterm", "cp437", nullptr, Repeat::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console::PortFacts facts;
        facts.answers_come_back = c.answers_come_back;
        console::Environment env;
        env.term = c.term;
        env.ahn_charset = c.charset;
        env.tmux = c.tmux;
        const console::OutputProfile profile = console::choose_profile(env);
        EXPECT_EQ(console::repeat_probe_limit(facts, profile, c.tmux), c.expected);
    }
}

}  // namespace
}  // namespace ahn::test
