// The timing-mark watch on a clock the test turns: when marks go, what an
// answer does to the clock, and when a caller counts as gone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/telnet/timing_mark.h"

namespace ahn::console::telnet {
namespace {

constexpr std::int64_t kLimit = 30'000'000;
constexpr std::size_t kBytes = 4096;
constexpr std::int64_t kSecond = 1'000'000;

// A caller that has answered both probes, with nothing outstanding.
MarkWatch answering() {
    MarkWatch w(kLimit, kBytes);
    w.start();
    for (int i = 0; i < kProbeMarks; ++i) {
        EXPECT_TRUE(w.mark_due());
        w.mark_sent();
        EXPECT_FALSE(w.mark_due());  // one outstanding at a time
        w.answered(0);
    }
    EXPECT_TRUE(w.answers_marks());
    EXPECT_FALSE(w.mark_due());
    return w;
}

// What the watch does, step by step: output sent, marks sent when due, the
// answers, and at the end whether the caller is gone and how many marks went.
TEST(MarkWatch, Table) {
    struct Step {
        enum Kind { Send, Answer, Check } kind;
        std::int64_t at_s;
        std::size_t bytes = 0;
        bool gone = false;  // for a Check
    };
    struct Row {
        const char* name;
        bool probed;  // the caller answered the probes
        std::vector<Step> steps;
        int marks;  // sent after the probes
    };
    using S = Step;
    const std::vector<Row> rows = {
        {"answered marks keep the caller",
         true,
         {{S::Send, 0, 3000},
          {S::Answer, 1},
          {S::Send, 10, 3000},
          {S::Answer, 11},
          {S::Send, 40, 3000},
          {S::Check, 60, 0, false},
          {S::Answer, 61},
          {S::Check, 200, 0, false}},
         3},
        {"unanswered, and more than 4 KB past it: gone after 30 s",
         true,
         {{S::Send, 0, 2000}, {S::Send, 5, 3000}, {S::Check, 34, 0, false}, {S::Check, 35, 0, true}},
         1},
        {"unanswered, but 4 KB or less past it: kept",
         true,
         {{S::Send, 0, 2000}, {S::Send, 1, 2096}, {S::Check, 500, 0, false}},
         1},
        {"output after a long quiet starts the clock afresh",
         true,
         {{S::Send, 0, 2000},
          {S::Answer, 1},
          {S::Send, 300, 5000},
          {S::Check, 329, 0, false},
          {S::Check, 330, 0, true}},
         2},
        {"an answer restarts the clock while much waits past the mark",
         true,
         {{S::Send, 0, 2000},
          {S::Send, 1, 9000},  // past the outstanding mark
          {S::Answer, 20},     // the next mark goes at once
          {S::Check, 49, 0, false},
          {S::Check, 50, 0, true}},
         2},
        {"an answer with no mark outstanding counts for nothing",
         true,
         {{S::Send, 0, 2000},
          {S::Answer, 1},
          {S::Answer, 1},  // one too many: it stands for no later mark
          {S::Send, 2, 5000},
          {S::Check, 31, 0, false},
          {S::Check, 32, 0, true}},
         2},
        {"a caller that has not answered the probes is never gone here",
         false,
         {{S::Send, 0, 100'000}, {S::Check, 1000, 0, false}},
         0},
    };
    for (const Row& r : rows) {
        MarkWatch w = r.probed ? answering() : MarkWatch(kLimit, kBytes);
        if (!r.probed) {
            w.start();
            w.mark_sent();  // the first probe, never answered
        }
        int marks = 0;
        for (const Step& s : r.steps) {
            const std::int64_t now = s.at_s * kSecond;
            if (s.kind == S::Send) w.sent(s.bytes, now);
            if (s.kind == S::Answer) w.answered(now);
            if (s.kind == S::Check) {
                EXPECT_EQ(w.gone(now), s.gone) << r.name << " at " << s.at_s << " s";
            }
            if (s.kind != S::Check && w.mark_due()) {
                w.mark_sent();
                ++marks;
            }
        }
        EXPECT_EQ(marks, r.marks) << r.name;
    }
}

// The first probe goes as soon as the caller is known to speak telnet; a
// caller that answers only the first (or none) is never taken as gone, and
// the marks stop at the one left unanswered.
TEST(MarkWatch, ProbesBeforeAnyJudgement) {
    MarkWatch w(kLimit, kBytes);
    EXPECT_FALSE(w.mark_due());  // a raw caller gets none
    w.sent(100'000, 0);
    EXPECT_FALSE(w.mark_due());
    w.start();
    ASSERT_TRUE(w.mark_due());
    w.mark_sent();
    w.answered(kSecond);
    ASSERT_TRUE(w.mark_due());
    w.mark_sent();
    w.sent(100'000, 2 * kSecond);
    EXPECT_FALSE(w.mark_due());
    EXPECT_FALSE(w.answers_marks());
    EXPECT_FALSE(w.gone(1000 * kSecond));
    EXPECT_EQ(w.gone_at_us(), -1);
    // Its second answer, late: from now on it is judged, from the answer on.
    w.answered(1000 * kSecond);
    EXPECT_TRUE(w.answers_marks());
    EXPECT_EQ(w.gone_at_us(), 1030 * kSecond);
}

// However much goes out unanswered, one mark is outstanding and no more.
TEST(MarkWatch, MarksAreBounded) {
    MarkWatch w = answering();
    int marks = 0;
    for (int i = 0; i < 10'000; ++i) {
        w.sent(1500, i);
        if (w.mark_due()) {
            w.mark_sent();
            ++marks;
        }
    }
    EXPECT_EQ(marks, 1);
    // Answered at once each time: one after the first write past each
    // kilobyte since the last, here each 1,100 bytes.
    MarkWatch quick = answering();
    marks = 0;
    for (int i = 0; i < 1000; ++i) {
        quick.sent(100, i);
        if (quick.mark_due()) {
            quick.mark_sent();
            quick.answered(i);
            ++marks;
        }
    }
    EXPECT_EQ(marks, 100'000 / 1100);
}

}  // namespace
}  // namespace ahn::console::telnet
