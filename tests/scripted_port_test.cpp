// The console over a scripted port with its own clock: the REP probe at the
// first frame and its answer among the keys, the delays' pace, and the
// credit's frames merged over a slow link.  The clock is the port's, so
// every time here is exact and nothing depends on the machine's speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ahn.h"
#include "console/cp437.h"
#include "console/sequences.h"
#include "console/terminal_console.h"
#include "model_console.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

using console::Port;
using console::Repeat;

// A terminal at the end of a link: input arrives at set times, the clock
// moves only when the console waits, and the link drains the output at a
// set rate (0: at once).
class ScriptedPort final : public Port {
public:
    struct Arrival {
        std::int64_t at_us;
        std::string bytes;
    };
    struct Write {
        std::int64_t at_us;
        std::string bytes;
        double queued_after = 0;  // on the link once it was written
    };

    // Shared with the test, which keeps looking after the console owns the port.
    struct State {
        std::int64_t now_us = 0;
        std::deque<Arrival> input;
        std::vector<Write> writes;
        std::int64_t oversleep_us = 0;  // how late every sleep wakes
        double link_bytes_per_us = 0;   // 0: an infinitely fast link
        double queued = 0;
        std::int64_t drained_at_us = 0;
        // The answer to the probe, in these pieces this far apart, once it
        // has been written; none when empty.
        std::vector<std::string> answer_pieces;
        std::int64_t answer_after_us = 100;
        std::int64_t pieces_apart_us = 0;
        // A pseudo-terminal: the link's queue cannot be seen.  The terminal
        // then answers every later cursor report once the link has carried
        // the question to it.
        bool queue_hidden = false;
        bool answers_reports = false;
        int questions = 0;
        std::int64_t write_us = 0;        // what each write costs a slow machine
        bool sleeps_end_at_once = false;  // a caller gone: every sleep ends, the clock still
        bool pc_keys = false;             // the input is key events already, as from the web page
    };

    explicit ScriptedPort(std::shared_ptr<State> s) : s_(std::move(s)) {}

    void take() override {}
    void give_back(std::string_view last) override { write(last); }
    void set_restore_bytes(std::string_view) override {}
    console::PortFacts facts() const override {
        console::PortFacts f;
        f.input_is_local_terminal = true;
        f.bare_line_feed_moves_down = true;
        f.answers_come_back = true;
        f.input_is_pc_keys = s_->pc_keys;
        return f;
    }
    void write(std::string_view bytes) override {
        if (bytes.empty()) return;
        drain();
        s_->now_us += s_->write_us;
        s_->writes.push_back({s_->now_us, std::string(bytes)});
        if (s_->link_bytes_per_us > 0) s_->queued += static_cast<double>(bytes.size());
        s_->writes.back().queued_after = s_->queued;
        if (bytes.find(console::seq::kReportCursor) == std::string_view::npos) return;
        // The question reaches the terminal once the link has carried what
        // was before it, and the answer comes back over the same link.
        const auto on_the_link = [&](std::size_t answer_bytes) {
            if (s_->link_bytes_per_us <= 0) return std::int64_t{0};
            return static_cast<std::int64_t>((s_->queued + static_cast<double>(answer_bytes)) / s_->link_bytes_per_us);
        };
        if (s_->questions++ == 0) {
            std::size_t answer_bytes = 0;
            for (const std::string& piece : s_->answer_pieces) answer_bytes += piece.size();
            std::int64_t at = s_->now_us + on_the_link(answer_bytes) + s_->answer_after_us;
            for (const std::string& piece : s_->answer_pieces) {
                arrive(at, piece);
                at += s_->pieces_apart_us;
            }
        } else if (s_->answers_reports) {
            const std::string answer = "\x1b[12;1R";
            arrive(s_->now_us + on_the_link(answer.size()) + s_->answer_after_us, answer);
        }
    }
    ReadResult read(std::string& into, int timeout_ms) override {
        if (!s_->input.empty() && (timeout_ms < 0 || s_->input.front().at_us <= s_->now_us + timeout_ms * 1000LL)) {
            s_->now_us = std::max(s_->now_us, s_->input.front().at_us);
            into += s_->input.front().bytes;
            s_->input.pop_front();
            return ReadResult::Data;
        }
        if (timeout_ms < 0) return ReadResult::End;
        s_->now_us += timeout_ms * 1000LL;
        return ReadResult::Timeout;
    }
    bool input_pending() override { return !s_->input.empty() && s_->input.front().at_us <= s_->now_us; }
    Events take_events() override { return {}; }
    console::WindowSize window_size() override { return {80, 25}; }
    std::size_t output_queued() override {
        drain();
        return s_->queue_hidden ? 0 : static_cast<std::size_t>(s_->queued + 0.999);
    }
    std::int64_t now_us() override { return s_->now_us; }
    bool sleep_until_us(std::int64_t deadline) override {
        if (s_->sleeps_end_at_once) return true;
        s_->now_us = std::max(s_->now_us, deadline) + s_->oversleep_us;
        return true;
    }

private:
    void arrive(std::int64_t at, std::string bytes) {
        auto it = std::find_if(s_->input.begin(), s_->input.end(), [&](const Arrival& a) { return a.at_us > at; });
        s_->input.insert(it, Arrival{at, std::move(bytes)});
    }
    void drain() {
        const double gone = static_cast<double>(s_->now_us - s_->drained_at_us) * s_->link_bytes_per_us;
        s_->queued = std::max(0.0, s_->queued - gone);
        s_->drained_at_us = s_->now_us;
    }
    std::shared_ptr<State> s_;
};

constexpr int kLoneEscapeMs = 40;
// A frame that stands this long on the terminal before the next one's
// bytes arrive has been seen (the benchmark counts frames so too).
constexpr std::int64_t kSeenUs = 3000;

struct ConsoleRun {
    std::shared_ptr<ScriptedPort::State> state = std::make_shared<ScriptedPort::State>();
    std::unique_ptr<console::TerminalConsole> console;

    explicit ConsoleRun(Repeat limit = Repeat::Any, bool pc_keys = false) {
        state->pc_keys = pc_keys;
        console::ConsoleSettings settings;
        settings.lone_escape_ms = kLoneEscapeMs;
        settings.repeat_probe_limit = limit;
        console = std::make_unique<console::TerminalConsole>(std::make_unique<ScriptedPort>(state), settings);
        console->open();
    }
    void type(std::int64_t at_us, std::string bytes) { state->input.push_back({at_us, std::move(bytes)}); }
    std::string output() const {
        std::string all;
        for (const auto& w : state->writes) all += w.bytes;
        return all;
    }
    // The keys getch gives until the scripted input runs out (then Escape).
    std::vector<int> keys(std::size_t n) {
        std::vector<int> got;
        for (std::size_t i = 0; i < n; ++i) got.push_back(console->getch());
        return got;
    }
};

const std::string kAnswerAny = "\x1b[2;5R";

// -------------------------------------------------------------- the probe

TEST(RepeatProbeOnAPort, AnsweredTheFirstFrameUsesWhatTheTerminalSaid) {
    struct Case {
        const char* name;
        Repeat limit;
        std::string answer;
        Repeat expected;
    };
    const Case cases[] = {
        {"REP for every glyph", Repeat::Any, kAnswerAny, Repeat::Any},
        {"the block's repeat dropped", Repeat::Any, "\x1b[2;4R", Repeat::AsciiOnly},
        {"no REP", Repeat::Any, "\x1b[2;3R", Repeat::None},
        {"tmux, which says Any", Repeat::AsciiOnly, kAnswerAny, Repeat::AsciiOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRun run(c.limit);
        run.state->answer_pieces = {c.answer};
        run.console->cprintf("hello");
        run.type(100'000, "q");
        EXPECT_EQ(run.keys(1), std::vector<int>{'q'});
        EXPECT_EQ(run.console->repeat(), c.expected);
        // The probe goes first, the frame after it.
        ASSERT_EQ(run.state->writes.size(), 2u);
        EXPECT_EQ(run.state->writes[0].bytes, console::seq::repeat_probe());
        const VtScreen s = render(run.output());
        EXPECT_EQ(s.row_text(1).substr(0, 6), "hello ");
        EXPECT_EQ(s.row_text(2), std::string(80, ' '));
    }
}

TEST(RepeatProbeOnAPort, NotAnsweredItWaitsTheLoneEscapeWaitThenGoesOnWithoutRep) {
    ConsoleRun run;
    run.type(500'000, "q");
    run.console->cprintf("hello");
    EXPECT_EQ(run.keys(1), std::vector<int>{'q'});
    EXPECT_EQ(run.console->repeat(), Repeat::None);
    ASSERT_EQ(run.state->writes.size(), 2u);
    EXPECT_EQ(run.state->writes[1].at_us - run.state->writes[0].at_us, kLoneEscapeMs * 1000);
}

TEST(RepeatProbeOnAPort, NotAskedWhereItMustNotBe) {
    ConsoleRun run(Repeat::None);
    run.type(1'000, "q");  // not at once, or the key would be read before any frame
    run.console->cprintf("hello");
    EXPECT_EQ(run.keys(1), std::vector<int>{'q'});
    ASSERT_EQ(run.state->writes.size(), 1u);
    EXPECT_EQ(run.output().find(console::seq::kReportCursor), std::string::npos);
}

TEST(RepeatProbeOnAPort, KeysTypedBeforeTheAnswerKeepTheirOrder) {
    ConsoleRun run;
    // One key typed before the program started, two more between the
    // question and the answer, one of them a sequence of its own.
    run.type(0, "2");
    run.type(1'000, "\x1b[B");  // arrow down: 0 then 80, as the PC gives it
    run.type(2'000, "8");
    run.state->answer_pieces = {kAnswerAny};
    run.state->answer_after_us = 5'000;
    run.type(1'000'000, "\x1b");  // Escape, long after
    run.console->cprintf("hello");
    EXPECT_EQ(run.keys(5), (std::vector<int>{'2', 0, 80, '8', 27}));
    EXPECT_EQ(run.console->repeat(), Repeat::Any);
}

TEST(RepeatProbeOnAPort, AnsweredInPiecesAmongKeys) {
    ConsoleRun run;
    // The answer in four reads, a key typed before it and one after.  (A
    // key cannot fall inside it: the terminal sends its answer in one go,
    // however the link splits it.)
    run.state->answer_pieces = {"\x1b", "[2", ";", "5R"};
    run.state->pieces_apart_us = 5'000;
    run.type(0, "x");
    run.type(300'000, "y");
    run.console->cprintf("hello");
    EXPECT_EQ(run.keys(2), (std::vector<int>{'x', 'y'}));
    EXPECT_EQ(run.console->repeat(), Repeat::Any);
}

TEST(RepeatProbeOnAPort, AnAnswerTooLateIsNoKeyAndTheFramesAfterItUseRep) {
    ConsoleRun run;
    run.state->answer_pieces = {"\x1b[2", ";5R"};
    run.state->answer_after_us = 30'000;  // the first half in time,
    run.state->pieces_apart_us = 50'000;  // the rest after the wait
    run.type(200'000, "z");
    run.type(300'000, "w");
    run.console->cprintf("hello");
    EXPECT_EQ(run.keys(1), std::vector<int>{'z'});
    EXPECT_EQ(run.console->repeat(), Repeat::Any);
    // The first frame went without REP; the next one, of a row of the same
    // glyph, repeats it.
    const std::string first_frame = run.output();
    EXPECT_EQ(first_frame.find(console::seq::repeat_probe()), 0u);
    run.console->gotoxy(1, 5);
    run.console->cprintf(std::string(40, '=').c_str());
    EXPECT_EQ(run.keys(1), std::vector<int>{'w'});
    const std::string next_frame = run.output().substr(first_frame.size());
    EXPECT_NE(next_frame.find("=\x1b[39b"), std::string::npos) << next_frame;
    EXPECT_EQ(render(run.output()).row_text(5).substr(0, 41), std::string(40, '=') + " ");
}

TEST(RepeatProbeOnAPort, AnEscapeKeyDuringTheProbeIsStillEscape) {
    ConsoleRun run;
    run.type(1'000, "\x1b");
    run.state->answer_pieces = {kAnswerAny};
    run.state->answer_after_us = 20'000;
    run.type(500'000, "q");
    run.console->cprintf("hello");
    EXPECT_EQ(run.keys(2), (std::vector<int>{27, 'q'}));
    EXPECT_EQ(run.console->repeat(), Repeat::Any);
}

// --------------------------------------------------------- key events

// Input that is key events already (the web page's) is taken byte for byte:
// an Escape followed at once by another key is both keys, with no wait, and
// what a terminal would send for an arrow is no arrow.
TEST(KeyEventsOnAPort, EachByteIsAKeyAsItCameWithoutAnyWait) {
    ConsoleRun run(Repeat::None, true);
    run.type(1'000, std::string("\x1b"
                                "2"
                                "\x00\x48"
                                "\x1b[A",
                                7));
    EXPECT_EQ(run.keys(7), (std::vector<int>{27, '2', 0, 72, 27, '[', 'A'}));
    EXPECT_EQ(run.state->now_us, 1'000) << "no wait after the Escapes";
}

// --------------------------------------------------------------- the pace

TEST(DelayPace, TheCreditsWaitsDoNotAddUpWhenEveryWakingIsLate) {
    ConsoleRun run(Repeat::None);
    ScopedDevice device(*run.console);
    run.state->oversleep_us = 700;  // every sleep wakes this late
    run.console->getch();
    const std::int64_t start = run.state->now_us;
    kalyxon();
    // Timed from each call, the 94 wakings would add 94 x 0.7 ms.
    EXPECT_EQ(run.state->now_us - start, 1'330'000 + 700);
}

TEST(DelayPace, AWaitFurtherBehindThanItsLengthRunsFromNowAndAKeyEndsTheChain) {
    ConsoleRun run(Repeat::None);
    run.state->oversleep_us = 15'000;
    run.type(0, "k");
    const std::int64_t t0 = run.state->now_us;
    run.console->delay(10);
    EXPECT_EQ(run.state->now_us - t0, 25'000);
    run.console->delay(10);  // 15 ms behind its deadline, more than 10: from now
    EXPECT_EQ(run.state->now_us - t0, 50'000);
    run.console->delay(25);  // 15 ms behind, less than 25: from the deadline at 35 ms
    EXPECT_EQ(run.state->now_us - t0, 75'000);
    EXPECT_EQ(run.console->getch(), 'k');
    const std::int64_t t1 = run.state->now_us;
    run.console->delay(25);  // after a key: from now
    EXPECT_EQ(run.state->now_us - t1, 40'000);
}

// ---------------------------------------------------------- slow links

struct CreditRun {
    std::vector<VtScreen> frames;  // the screen after each frame of the credit
    // The frames that stood on the terminal's screen a while (kSeenUs)
    // before the next frame's first byte arrived.
    std::vector<VtScreen> seen;
    VtScreen last;                      // after the end
    std::int64_t drained_after_us = 0;  // from the credit's start until the link is idle
    int questions = 0;                  // cursor reports asked for, the probe's included
};

// The credit over a link of this speed (0: infinitely fast).  Behind a
// pseudo-terminal the queue is hidden and the terminal, which answered the
// probe, answers the reports.
CreditRun credit_over(double bits_per_second, bool pty = false, std::int64_t write_us = 0,
                      bool probe_answered_late = false, bool caller_gone = false) {
    ConsoleRun run(pty ? Repeat::Any : Repeat::None);
    ScopedDevice device(*run.console);
    run.state->write_us = write_us;
    run.state->link_bytes_per_us = bits_per_second / 10 / 1e6;  // 8 data bits, a start and a stop bit
    run.state->queue_hidden = pty;
    run.state->answers_reports = pty;
    run.state->answer_pieces = {"\x1b[2;5R"};
    if (probe_answered_late) {
        // Its second half after the wait: no REP, but the terminal answers.
        run.state->answer_pieces = {"\x1b[2", ";5R"};
        run.state->pieces_apart_us = 2 * kLoneEscapeMs * 1000;
    }
    // The key after the answer: the terminal sends an answer in one go.
    run.type(probe_answered_late ? 400'000 : 1'000, "q");
    run.console->setcursortype(0);
    run.console->getch();
    run.state->sleeps_end_at_once = caller_gone;
    const std::size_t before = run.state->writes.size();
    const std::int64_t start = run.state->now_us;
    VtReplay vt;
    vt.feed(run.output());
    kalyxon();
    CreditRun result;
    // When a write's first and last bytes reached the terminal.
    const auto arrives = [&](const ScriptedPort::Write& w, std::size_t left) {
        const double rate = run.state->link_bytes_per_us;
        return rate > 0 ? w.at_us + static_cast<std::int64_t>((w.queued_after - static_cast<double>(left)) / rate)
                        : w.at_us;
    };
    std::optional<std::int64_t> last_frame_arrived;
    const auto take = [&](const ScriptedPort::Write& w, bool end_frame) {
        const bool question = w.bytes == console::seq::kReportCursor;
        if (!question && last_frame_arrived && arrives(w, w.bytes.size() - 1) - *last_frame_arrived >= kSeenUs)
            result.seen.push_back(vt.screen());
        vt.feed(w.bytes);
        if (question || end_frame) return;
        result.frames.push_back(vt.screen());
        last_frame_arrived = arrives(w, 0);
    };
    std::size_t i = before;
    for (; i < run.state->writes.size(); ++i) take(run.state->writes[i], false);
    // The end: frames still held for the line go first, then the last
    // frame (the cursor shown) and the terminal given back.
    run.console->close();
    for (; i + 2 < run.state->writes.size(); ++i) take(run.state->writes[i], false);
    take(run.state->writes[i++], true);
    for (; i < run.state->writes.size(); ++i) vt.feed(run.state->writes[i].bytes);
    result.last = vt.screen();
    const double queued_us = run.state->link_bytes_per_us > 0 ? run.state->queued / run.state->link_bytes_per_us : 0;
    result.drained_after_us = run.state->now_us - start + static_cast<std::int64_t>(queued_us);
    result.questions = run.state->questions;
    return result;
}

std::string utf8_of(const std::string& cp437) {
    std::string out;
    for (const char c : cp437) console::append_utf8(out, static_cast<std::uint8_t>(c));
    return out;
}

const std::string kFragments[4] = {"<\x95\xEB\xE4", "D B\x9D:", " K\x85\x9C\x98", "x\x94\xA4"};
const int kRestColumn[4] = {28, 32, 37, 42};

// Where fragment f stands on a screen: (column, row), or none.
std::optional<std::pair<int, int>> fragment_at(const VtScreen& s, int f) {
    // The third begins with a blank: look for its glyphs.
    const std::string glyphs = utf8_of(f == 2 ? kFragments[f].substr(1) : kFragments[f]);
    auto at = s.find(glyphs);
    if (at && f == 2) at->first -= 1;
    return at;
}

TEST(SlowLink, FramesThatWouldBeLateAreMergedAndEveryFragmentStillComesToRest) {
    ModelConsole model;
    {
        ScopedDevice device(model);
        model.textcolor(11);
        kalyxon();
    }
    struct Case {
        double bps;
        bool pty;
        bool all_frames;  // else fewer than 94
    };
    // Behind a pty at 9,600 bps the line's estimate lets every frame go that
    // the line can carry without falling two waits behind: all of them here.
    const Case cases[] = {{0, false, true}, {2400, false, false}, {9600, false, false},
                          {0, true, true},  {2400, true, false},  {9600, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.bps)) + " bps" + (c.pty ? " behind a pty" : ""));
        const CreditRun run = credit_over(c.bps, c.pty);
        // A fast terminal is asked once for the whole credit.
        if (c.pty && c.all_frames && c.bps == 0) {
            EXPECT_EQ(run.questions, 2);
        }
        if (c.all_frames) {
            EXPECT_EQ(run.frames.size(), 94u);
        } else {
            EXPECT_LT(run.frames.size(), 94u);
        }
        EXPECT_GT(run.frames.size(), 8u);  // still an animation, not a jump to the end

        // Each fragment is seen on its way and then at rest, where it stays
        // (the end's frame included, which is never skipped).
        std::vector<VtScreen> seen = run.frames;
        seen.push_back(run.last);
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE("fragment " + std::to_string(f + 1));
            bool flying = false;
            std::size_t landed = seen.size();
            for (std::size_t i = 0; i < seen.size(); ++i) {
                const auto at = fragment_at(seen[i], f);
                const bool at_rest = at && *at == std::pair{kRestColumn[f], 12};
                if (at && !at_rest && landed == seen.size()) flying = true;
                if (at_rest && landed == seen.size()) landed = i;
                if (landed < i) {
                    EXPECT_TRUE(at_rest) << "frame " << i;
                }
            }
            EXPECT_TRUE(flying);
            EXPECT_LT(landed, seen.size());
        }
        VtScreen last = run.last;
        last.cursor_visible = false;
        EXPECT_TRUE(matches_model(model.screen, false, last));
        std::printf("[ figures  ] %5d bps%s: %zu of 94 credit frames, link idle %.3f s after the credit began\n",
                    static_cast<int>(c.bps), c.pty ? " behind a pty" : "", run.frames.size(),
                    static_cast<double>(run.drained_after_us) / 1e6);
    }
}

// Behind a pseudo-terminal the line's speed comes from the probe's round
// trip and each report's answer, which travel at the line's speed too:
// the faster the line the more frames seen, at 9,600 bps all but a few,
// every one at 33,600 bps, and at every speed each fragment's resting
// frame stands on the screen as it is (the last one in the end's frame,
// perhaps, which is never skipped).
TEST(SlowLink, BehindAPtyTheLinesSpeedDecidesWhichFramesGoAndTheRestingOnesAlwaysDo) {
    ModelConsole model;
    {
        ScopedDevice device(model);
        model.textcolor(11);
        kalyxon();
    }
    std::vector<std::size_t> shown;
    for (const double bps : {2400.0, 9600.0, 33600.0}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(bps)) + " bps");
        const CreditRun run = credit_over(bps, true);
        shown.push_back(run.seen.size());
        for (const int resting : {28, 40, 80, 94}) {
            SCOPED_TRACE("resting frame " + std::to_string(resting));
            const console::Screen& want = model.frames[static_cast<std::size_t>(resting - 1)];
            std::vector<VtScreen> seen = run.seen;
            seen.push_back(run.last);
            const bool stood = std::any_of(seen.begin(), seen.end(), [&](const VtScreen& s) {
                VtScreen hidden = s;
                hidden.cursor_visible = false;
                return matches_model(want, false, hidden);
            });
            EXPECT_TRUE(stood);
        }
    }
    EXPECT_LT(shown[0], shown[1]);
    EXPECT_GE(shown[1], 92u);
    EXPECT_LE(shown[1], shown[2]);
    EXPECT_EQ(shown[2], 94u);
    std::printf("[ figures  ] behind a pty, seen: %zu of 94 at 2400 bps, %zu at 9600, %zu at 33600\n", shown[0],
                shown[1], shown[2]);
}

// A machine so slow that the first frame of the credit is drawn after its
// own wait is over: the next delay comes right after the question, before
// a fast terminal could answer it, and must not take the link for slow.
TEST(SlowLink, ASlowMachineWithAFastTerminalStillShowsEveryFrame) {
    const CreditRun run = credit_over(0, true, 12'000);
    EXPECT_EQ(run.frames.size(), 94u);
    EXPECT_EQ(run.questions, 2);
}

// A port that no longer sleeps (its caller hung up) with frames held for
// a slow line: each wake sends one, and the credit comes to its end.
TEST(SlowLink, HeldFramesGoWhenThePortNoLongerSleeps) {
    const CreditRun run = credit_over(9600, true, 0, false, true);
    VtScreen last = run.last;
    last.cursor_visible = false;
    ModelConsole model;
    {
        ScopedDevice device(model);
        model.textcolor(11);
        kalyxon();
    }
    EXPECT_TRUE(matches_model(model.screen, false, last));
}

// At 2,400 bps the probe's answer comes too late for REP, but it comes:
// the terminal answers, and its reports pace the credit.
TEST(SlowLink, AProbeAnsweredTooLateForRepStillPacesTheCredit) {
    const CreditRun run = credit_over(2400, true, 0, true);
    EXPECT_LT(run.frames.size(), 40u);
    EXPECT_GT(run.questions, 2);
}

}  // namespace
}  // namespace ahn::test
