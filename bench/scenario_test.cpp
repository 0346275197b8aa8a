// The measurements around the key script: how the model's screens are
// turned into what a terminal shows, and how the credit's shown frames are
// counted from the bytes and the times they arrived.

#include "scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "reference_encoder.h"

namespace ahn::bench {
namespace {

TEST(ExpectedScreen, ShowsTheModelAsA16ColourUtf8Terminal) {
    console::Screen s;
    s.gotoxy(5, 3);
    s.textcolor(14 | 128);  // yellow, blinking
    s.textbackground(1);    // blue
    s.cprintf("\xDB");      // full block
    s.gotoxy(1, 13);
    const VtScreen v = expected_screen(s, true);
    const test::VtCell& c = v.at(5, 3);
    EXPECT_EQ(c.ch, U'\u2588');
    EXPECT_EQ(c.fg, 11);  // bright yellow in ANSI order
    EXPECT_EQ(c.bg, 4);   // blue in ANSI order
    EXPECT_TRUE(c.blink);
    EXPECT_EQ(v.at(6, 3).ch, U' ');
    EXPECT_EQ(v.at(6, 3).bg, 0);
    EXPECT_TRUE(v.cursor_visible);
    EXPECT_EQ(v.cursor_col, 1);
    EXPECT_EQ(v.cursor_row, 13);
}

// A frame: 'A' at column x of row 12, the rest blank on black.
VtScreen frame_at(int x) {
    VtScreen s = test::render("\x1b[40m\x1b[2J");
    s.cells[static_cast<std::size_t>(11 * 80 + x - 1)].ch = U'A';
    s.cells[static_cast<std::size_t>(11 * 80 + x - 1)].fg = 7;
    return s;
}
std::string draw_at(int x) { return "\x1b[12H\x1b[K\x1b[12;" + std::to_string(x) + "H\x1b[37mA"; }

struct Read {
    std::int64_t at_us;
    std::string bytes;
};

struct FramesCase {
    const char* name;
    std::vector<Read> reads;
    int shown;
    int seen_in_chunks;
    std::vector<int> missed;
};

TEST(CreditFramesSeen, CountsFramesOnTheScreenWhenTheOutputPauses) {
    const std::vector<VtScreen> frames = {frame_at(1), frame_at(2), frame_at(3)};
    const std::string f1 = draw_at(1), f2 = draw_at(2), f3 = draw_at(3);
    const std::vector<FramesCase> cases = {
        {"each frame in a read of its own, 10 ms apart", {{0, f1}, {10000, f2}, {20000, f3}}, 3, 3, {}},
        {"two frames in one read: the first is never on the screen", {{0, f1 + f2}, {10000, f3}}, 2, 2, {1}},
        {"a frame split over two reads counts once it is whole",
         {{0, f1.substr(0, 5)}, {200, f1.substr(5)}, {10000, f2}, {20000, f3}},
         3,
         3,
         {}},
        {"a frame replaced within 3 ms was not seen", {{0, f1}, {1000, f2}, {11000, f3}}, 2, 3, {1}},
        {"the last read needs no pause after it", {{0, f1}, {10000, f2}, {10500, f3}}, 2, 3, {2}},
        {"frames out of order count only forwards", {{0, f2}, {10000, f1}, {20000, f3}}, 2, 2, {1}},
    };
    for (const FramesCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run;
        run.output = "\x1b[?25l\x1b[40m\x1b[2J";  // what came before the credit
        run.chunks.push_back({0, 0});
        run.credit_start = run.output.size();
        for (const Read& r : c.reads) {
            run.chunks.push_back({1'000'000 + r.at_us, run.output.size()});
            run.output += r.bytes;
        }
        const FramesSeen seen = credit_frames_seen(run, frames);
        EXPECT_EQ(seen.shown, c.shown);
        EXPECT_EQ(seen.seen_in_chunks, c.seen_in_chunks);
        EXPECT_EQ(seen.missed, c.missed);
    }
}

}  // namespace
}  // namespace ahn::bench
