// The yardstick must be right before its figures mean anything: every frame
// it encodes must show the wanted screen on a terminal (libvterm here), and
// on small changes whose cheapest encoding is known it must find that
// encoding, no more and no less.

#include "reference_encoder.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ahn::bench {
namespace {

using test::render;
using test::VtReplay;

std::string row_text(int y, const std::string& text) { return "\x1b[" + std::to_string(y) + "H" + text; }

// Where two screens first differ, for a failure message.
std::string first_difference(const VtScreen& shown, const VtScreen& want) {
    std::ostringstream out;
    for (int y = 1; y <= want.rows; ++y)
        for (int x = 1; x <= want.cols; ++x) {
            const VtCell& a = shown.at(x, y);
            const VtCell& b = want.at(x, y);
            if (looks_same(a, b)) continue;
            out << "(" << x << "," << y << "): U+" << std::hex << static_cast<unsigned>(a.ch) << std::dec << " fg "
                << a.fg << " bg " << a.bg << ", wanted U+" << std::hex << static_cast<unsigned>(b.ch) << std::dec
                << " fg " << b.fg << " bg " << b.bg;
            return out.str();
        }
    out << "cursor (" << shown.cursor_col << "," << shown.cursor_row << ") "
        << (shown.cursor_visible ? "shown" : "hidden") << ", wanted (" << want.cursor_col << "," << want.cursor_row
        << ") " << (want.cursor_visible ? "shown" : "hidden");
    return out.str();
}

// "L" and a row number, the text of the rows that scroll.
std::string line_label(int n) {
    std::string s = "L";
    s += std::to_string(n);
    return s;
}

// ------------------------------------------------------------ SGR and moves

struct SgrCase {
    const char* name;
    Pen from;
    bool from_known;
    Pen to;
    std::string expected;
};

TEST(ReferenceSgr, SendsOnlyWhatChangesOrAResetWhenShorter) {
    const std::vector<SgrCase> cases = {
        {"same pen, nothing", Pen{1, 0}, true, Pen{1, 0}, ""},
        {"foreground only", Pen{7, 0}, true, Pen{1, 0}, "\x1b[31m"},
        {"bright foreground as 90-97", Pen{7, 0}, true, Pen{9, 0}, "\x1b[91m"},
        {"background only", Pen{7, 0}, true, Pen{7, 4}, "\x1b[44m"},
        {"both colours in one sequence", Pen{7, 0}, true, Pen{11, 4}, "\x1b[93;44m"},
        {"blink off alone", Pen{1, 0, false, true}, true, Pen{1, 0}, "\x1b[25m"},
        {"back to defaults: the bare reset", Pen{1, 2, true, true, false, true}, true, Pen{}, "\x1b[m"},
        {"unknown pen: reset first", Pen{}, false, Pen{9, 0}, "\x1b[0;91;40m"},
        {"unknown pen to defaults", Pen{}, false, Pen{}, "\x1b[m"},
        {"palette colour above 15", Pen{7, 0}, true, Pen{200, 0}, "\x1b[38;5;200m"},
    };
    for (const SgrCase& c : cases) EXPECT_EQ(sgr(c.from, c.from_known, c.to), c.expected) << c.name;
}

struct MoveCase {
    const char* name;
    Cursor from;
    int x, y;
    bool for_write;
    std::string expected;  // when only one string is shortest
    std::size_t size;
};

TEST(ReferenceMoves, TakesTheShortestSafeMove) {
    const std::vector<MoveCase> cases = {
        {"already there", {10, 5}, 10, 5, false, "", 0},
        {"carriage return to column 1", {10, 5}, 1, 5, false, "\r", 1},
        {"two backspaces", {10, 5}, 8, 5, false, "\b\b", 2},
        {"six left: a CSI beats six backspaces", {10, 5}, 4, 5, false, "", 4},
        {"one right", {10, 5}, 11, 5, false, "\x1b[C", 3},
        {"line feed keeps the column", {10, 5}, 10, 6, false, "\n", 1},
        {"two up", {5, 5}, 5, 3, false, "", 4},
        {"unknown cursor: CUP home with no parameters", {}, 1, 1, false, "\x1b[H", 3},
        {"unknown cursor: CUP with its row", {}, 1, 13, false, "\x1b[13H", 5},
        {"unknown cursor: row 1 left out", {}, 40, 1, false, "\x1b[;40H", 6},
        {"unknown cursor: both", {}, 40, 12, false, "\x1b[12;40H", 8},
        {"pending wrap carries a glyph to the next row", {80, 3, true}, 1, 4, true, "", 0},
        {"pending wrap, no glyph: CR LF", {80, 3, true}, 1, 4, false, "\r\n", 2},
        {"pending wrap on the last row never wraps", {80, 25, true}, 1, 25, true, "\r", 1},
        {"pending wrap: no backspace from there", {80, 3, true}, 79, 3, false, "", 5},
    };
    for (const MoveCase& c : cases) {
        const std::string got = cursor_move(c.from, c.x, c.y, c.for_write);
        EXPECT_EQ(got.size(), c.size) << c.name << ": " << testing::PrintToString(got);
        if (!c.expected.empty() || c.size == 0) {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

// ------------------------------------------------------------ frames

struct FrameCase {
    const char* name;
    std::string before;  // what the terminal was sent: its screen, cursor and pen
    Pen pen;             // the pen `before` leaves
    bool pending;        // `before` ends with a glyph in column 80
    std::string after;   // rendered on a fresh terminal: the wanted screen
    bool cursor_shows;   // and the cursor, at where `after` leaves it
    std::size_t bytes;   // the fewest bytes for the change
};

TEST(ReferenceFrames, FindsTheCheapestEncodingOfSmallChanges) {
    const std::string status = row_text(25, "status");
    std::string lines, up, down;
    for (int r = 1; r <= 24; ++r) lines += row_text(r, line_label(r));
    for (int r = 1; r <= 23; ++r) up += row_text(r, line_label(r + 1));
    for (int r = 2; r <= 24; ++r) down += row_text(r, line_label(r));
    const std::string full_row = "\x1b[3H" + std::string(80, 'a');
    const std::string black = "\x1b[37;40m\x1b[2J";

    const std::vector<FrameCase> cases = {
        {"nothing changed", "\x1b[5;10Hx", {}, false, "\x1b[5;10Hx", false, 0},
        {"a glyph under the cursor", "\x1b[5;10H", {}, false, "\x1b[5;10Hx", false, 1},
        {"writing through three blanks beats a move", "\x1b[5;7H", {}, false, "\x1b[5;10Hx", false, 4},
        {"an absolute move across the screen", "", {}, false, "\x1b[12;40Hx", false, 9},
        {"a pending wrap takes the glyph to the next row", full_row, {}, true, full_row + "b", false, 1},
        {"only the background changes", "\x1b[31m\x1b[5;10H", Pen{1}, false, "\x1b[5;10H\x1b[31mx\x1b[44my", false, 7},
        {"a bright glyph on black", black + "\x1b[5;10H", Pen{7, 0}, false, black + "\x1b[5;10H\x1b[91mx", false, 6},
        {"a cleared row: CR and EL", "\x1b[5;10Hhello", {}, false, "", false, 4},
        {"blanks up to a word: CR and ECH", "\x1b[5;10Hhello world", {}, false, "\x1b[5;16Hworld", false, 6},
        {"a word cleared between two: written through, then ECH",
         "\x1b[5;2Ha hello world",
         {},
         false,
         "\x1b[5;2Ha\x1b[5;10Hworld",
         false,
         7},
        {"a blank's foreground does not show", "\x1b[5;10Ha b", {}, false, "\x1b[5;10Ha\x1b[31m \x1b[39mb", false, 0},
        {"a blank's background does", "\x1b[5;10Ha b", {}, false, "\x1b[5;10Ha\x1b[41m \x1b[49mb", false, 8},
        {"rows 1-24 up by one under a fixed last row: DL, IL",
         lines + status + "\x1b[H",
         {},
         false,
         up + row_text(24, "new") + status,
         false,
         14},
        {"rows 1-24 down by one: a scroll region",
         up + row_text(24, "L25") + status + "\x1b[H",
         {},
         false,
         row_text(1, "L1") + down + status,
         false,
         14},
        {"a fragment one cell to the right", "\x1b[12;10Habcd", {}, false, "\x1b[12;11Habcd", false, 9},
        {"a fragment one row up: erase below, then RI",
         "\x1b[12;28Hrest\x1b[25Hstatus\x1b[20;42Hxyz",
         {},
         false,
         "\x1b[12;28Hrest\x1b[25Hstatus\x1b[19;42Hxyz",
         false,
         11},
        {"the cursor shown at its place", "", {}, false, "\x1b[13H", true, 11},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        VtReplay vt;
        vt.feed(c.before);
        const VtScreen before = vt.screen();
        vt.feed("\x1b[?25l");
        ReferenceEncoder enc(kClassic);
        enc.assume(before, Cursor{before.cursor_col, before.cursor_row, c.pending}, c.pen, false);
        VtScreen want = render(c.after);
        want.cursor_visible = c.cursor_shows;
        const std::string out = enc.frame(want);
        vt.feed(out);
        EXPECT_TRUE(screens_look_same(vt.screen(), want, true)) << vt.screen().text();
        EXPECT_EQ(out.size(), c.bytes) << testing::PrintToString(out);
    }
}

constexpr Capabilities kWithRep{true, true, Repeat::Any, ColourSpelling::Ansi16};
constexpr Capabilities kAsciiRep{true, true, Repeat::AsciiOnly, ColourSpelling::Ansi16};
constexpr Capabilities kNoRep{true, true, Repeat::None, ColourSpelling::Ansi16};

struct RicherCase {
    const char* name;
    Capabilities caps;
    std::string before;  // from a blank terminal, the pen left at the default
    std::string after;
    std::size_t bytes;
};

TEST(ReferenceFrames, UsesCharacterEditsAndRepeatsWhereTheTerminalHasThem) {
    std::string letters;
    for (char c = 'a'; c < 'a' + 20; ++c) letters += c;
    std::string ten_blocks;
    for (int i = 0; i < 10; ++i) ten_blocks += "\u2588";
    const std::vector<RicherCase> cases = {
        // CR and ICH: the blanks before it move too.
        {"a fragment one cell to the right: ICH", kNoRep, "\x1b[12;10Habcd", "\x1b[12;11Habcd", 4},
        {"the same without ICH rewrites it", kClassic, "\x1b[12;10Habcd", "\x1b[12;11Habcd", 9},
        {"a fragment one cell to the left: CR and DCH", kNoRep, "\x1b[12;11Habcd", "\x1b[12;10Habcd", 4},
        // CR, ICH, and CHA 40 and DCH put the text after it back.
        {"a long fragment with text after it: ICH, then DCH behind it", kNoRep,
         "\x1b[12;10H" + letters + "\x1b[12;40Hxyz", "\x1b[12;11H" + letters + "\x1b[12;40Hxyz", 12},
        // From (1, 1): CUP, the glyph, REP 9.
        {"ten block glyphs: one and REP", kWithRep, "", "\x1b[5;10H" + ten_blocks, 14},
        {"ten block glyphs where REP is ASCII only: written out", kAsciiRep, "", "\x1b[5;10H" + ten_blocks, 37},
        {"ten letters where REP is ASCII only: one and REP", kAsciiRep, "", "\x1b[5;10Haaaaaaaaaa", 12},
        {"ten letters without REP: written out", kNoRep, "", "\x1b[5;10Haaaaaaaaaa", 17},
        // REP to column 80 leaves the wrap pending, so the next row's glyph
        // follows for nothing: CUP (7), a, REP 9 (4), b.
        {"REP up to the last column, then the next row", kWithRep, "", "\x1b[5;71Haaaaaaaaaab", 13},
    };
    for (const RicherCase& c : cases) {
        SCOPED_TRACE(c.name);
        VtReplay vt;
        vt.feed(c.before);
        const VtScreen before = vt.screen();
        vt.feed("\x1b[?25l");
        ReferenceEncoder enc(c.caps);
        enc.assume(before, Cursor{before.cursor_col, before.cursor_row, false}, Pen{}, false);
        VtScreen want = render(c.after);
        want.cursor_visible = false;
        const std::string out = enc.frame(want);
        vt.feed(out);
        EXPECT_TRUE(screens_look_same(vt.screen(), want, true)) << first_difference(vt.screen(), want);
        EXPECT_EQ(out.size(), c.bytes) << testing::PrintToString(out);
    }
}

// Rows 1-24 scroll down one at a time under a fixed last row.  The region is
// set once and kept while the next frames scroll in it; handing the
// terminal back resets it and puts the cursor back where it shows.  A
// frame that shifts nothing resets it first.
TEST(ReferenceFrames, KeepsAScrollRegionAcrossFramesAndResetsItAtTheEnd) {
    auto page = [](int first) {
        std::string s;
        for (int r = 1; r <= 24; ++r) s += row_text(r, line_label(first + r - 1));
        return s + row_text(25, "status");
    };
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "reset in each frame");
        VtReplay vt;
        vt.feed(page(5) + "\x1b[?25l\x1b[H");
        ReferenceEncoder enc(Capabilities{true, keep, Repeat::None, ColourSpelling::Ansi16});
        enc.assume(vt.screen(), Cursor{1, 1, false}, Pen{}, false);
        std::vector<std::size_t> sizes;
        for (int first = 4; first >= 1; --first) {
            VtScreen want = render(page(first));
            want.cursor_visible = false;
            const std::string out = enc.frame(want);
            vt.feed(out);
            ASSERT_TRUE(screens_look_same(vt.screen(), want, true)) << first_difference(vt.screen(), want);
            sizes.push_back(out.size());
        }
        if (keep) {
            // DECSTBM (6), SD (3), "L4" (2); then SD, CR or CUB, "L3" and so on.
            EXPECT_EQ(sizes, (std::vector<std::size_t>{11, 6, 6, 6}));
            EXPECT_EQ(enc.margins(), (Margins{1, 24}));
            ReferenceEncoder other = enc;
            VtScreen same = vt.screen();
            same.cells[0].ch = U'X';
            EXPECT_EQ(other.frame(same), "\x1b[rX");  // the reset homes the cursor
            EXPECT_EQ(other.margins(), Margins{});
        } else {
            for (std::size_t n : sizes) EXPECT_EQ(n, 14u);
        }
        // One more step, the cursor shown: the region is still set when the
        // terminal is handed back.
        VtScreen last = render(page(0) + "\x1b[13;5H");
        vt.feed(enc.frame(last));
        const std::string tail = enc.release();
        vt.feed(tail);
        EXPECT_EQ(vt.screen().cursor_col, 5);
        EXPECT_EQ(vt.screen().cursor_row, 13);
        vt.feed("\x1b[25H\n");  // would scroll rows 1-24 alone if a region were left
        EXPECT_EQ(enc.margins(), Margins{});
        EXPECT_EQ(vt.screen().row_text(1).substr(0, 2), "L1") << testing::PrintToString(tail);
    }
}

TEST(ReferenceFrames, FirstFrameClearsAnUnknownTerminal) {
    VtReplay vt;
    vt.feed("\x1b[1;4;35;42mleft over from the shell\x1b[10;10Hmore");
    VtScreen want = render("\x1b[0;37;40m\x1b[2J\x1b[HA");
    want.cursor_visible = false;
    ReferenceEncoder enc(kClassic);
    const std::string out = enc.frame(want);
    vt.feed(out);
    EXPECT_TRUE(screens_look_same(vt.screen(), want, true)) << vt.screen().text();
    // Hide, reset to light grey on black, clear, home, the glyph.
    EXPECT_EQ(out, "\x1b[?25l\x1b[0;37;40m\x1b[2J\x1b[HA");
}

// Random walks of screens: glyphs in a few colours, blanks in two
// backgrounds, row shifts and wholesale changes.  Whatever the encoder
// chooses must show each screen.
struct CapsCase {
    const char* name;
    Capabilities caps;
    unsigned seeds;
};

// Runs of one glyph come up often enough for REP to be tried.
TEST(ReferenceFrames, EveryFrameOfRandomWalksShowsOnTheTerminal) {
    const char32_t glyphs[] = {U'a', U'Z', U':', U'\u2588', U'\u00E9', U'\u2591'};
    const std::vector<CapsCase> sets = {
        {"classic", kClassic, 6},
        {"REP", kWithRep, 4},
        {"REP for ASCII only", kAsciiRep, 4},
        {"no REP", kNoRep, 4},
        {"REP, 24-bit colour", Capabilities{true, true, Repeat::Any, ColourSpelling::TrueColor}, 2},
        {"no REP, 256 colours", Capabilities{true, true, Repeat::None, ColourSpelling::Palette256}, 2},
    };
    for (const CapsCase& set : sets)
        for (unsigned seed = 1; seed <= set.seeds; ++seed) {
            SCOPED_TRACE(std::string(set.name) + ", seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
            VtScreen want = render("");
            for (VtCell& c : want.cells) c.bg = 0;
            ReferenceEncoder enc(set.caps);
            VtReplay vt;
            vt.feed("garbage\x1b[31m");
            for (int step = 0; step < 25; ++step) {
                const int kind = pick(4);
                if (kind == 0) {  // a few cells
                    for (int k = pick(12); k >= 0; --k) {
                        VtCell& c = want.cells[static_cast<std::size_t>(pick(80 * 25))];
                        const bool blank = pick(3) == 0;
                        c.ch = blank ? U' ' : glyphs[pick(6)];
                        c.fg = pick(16);
                        c.bg = pick(4) == 0 ? 4 : 0;
                        c.blink = !blank && pick(8) == 0;
                    }
                } else if (kind == 1) {  // rows shifted within a region
                    const int top = 1 + pick(20), bottom = top + 1 + pick(25 - top), n = 1 + pick(bottom - top);
                    const bool upward = pick(2) == 0;
                    std::vector<VtCell> old = want.cells;
                    for (int y = top; y <= bottom; ++y) {
                        const int from = upward ? y + n : y - n;
                        for (int x = 1; x <= 80; ++x) {
                            VtCell& c = want.cells[static_cast<std::size_t>((y - 1) * 80 + x - 1)];
                            if (from >= top && from <= bottom)
                                c = old[static_cast<std::size_t>((from - 1) * 80 + x - 1)];
                            else
                                c = VtCell{U' ', 7, 0};
                        }
                    }
                    want.cells[static_cast<std::size_t>(pick(80 * 25))].ch = glyphs[pick(6)];
                } else if (kind == 2) {  // a line of text, to the last column at times, often one glyph
                    const int y = 1 + pick(25), x = 1 + pick(80);
                    const bool same = pick(2) == 0;
                    const char32_t g = glyphs[pick(6)];
                    for (int i = x; i <= 80 && i < x + 30; ++i) {
                        VtCell& c = want.cells[static_cast<std::size_t>((y - 1) * 80 + i - 1)];
                        c.ch = same ? g : glyphs[pick(6)];
                        c.fg = 9 + pick(2);
                        c.bg = 0;
                    }
                } else {  // most of the screen
                    for (VtCell& c : want.cells) {
                        if (pick(3) == 0) continue;
                        c.ch = pick(2) ? U' ' : glyphs[pick(6)];
                        c.fg = pick(16);
                        c.bg = pick(6) == 0 ? 1 : 0;
                        c.blink = false;
                    }
                }
                want.cursor_visible = pick(4) == 0;
                want.cursor_col = 1 + pick(80);
                want.cursor_row = 1 + pick(25);
                const std::string bytes = enc.frame(want);
                vt.feed(bytes);
                ASSERT_TRUE(screens_look_same(in_vga_colours(vt.screen()), want, true))
                    << "step " << step << ": " << first_difference(in_vga_colours(vt.screen()), want) << "\n"
                    << testing::PrintToString(bytes);
            }
            // Handing back leaves no region: a line feed on the last row scrolls the whole screen.
            vt.feed(enc.release() + "\x1b[25H\n");
            EXPECT_EQ(vt.screen().at(1, 24).ch, want.at(1, 25).ch);
        }
}

// The program's own frames: the credit's flights, one frame after another,
// under every capability set and colour spelling.
TEST(ReferenceFrames, TheCreditShowsFrameByFrameUnderEveryCapabilitySet) {
    const ExpectedScreens expected = expected_screens();
    const std::vector<CapsCase> sets = {
        {"classic", kClassic, 0},
        {"REP", kWithRep, 0},
        {"REP for ASCII only", kAsciiRep, 0},
        {"no REP", kNoRep, 0},
        {"no REP, 24-bit colour", Capabilities{true, true, Repeat::None, ColourSpelling::TrueColor}, 0},
    };
    for (const CapsCase& set : sets) {
        SCOPED_TRACE(set.name);
        ReferenceEncoder enc(set.caps);
        VtReplay vt;
        auto show = [&](const VtScreen& want, const std::string& what) {
            const std::string bytes = enc.frame(want);
            vt.feed(bytes);
            ASSERT_TRUE(screens_look_same(in_vga_colours(vt.screen()), want, true))
                << what << ": " << first_difference(in_vga_colours(vt.screen()), want) << "\n"
                << testing::PrintToString(bytes);
        };
        show(expected.pages[0], "the information page");
        for (std::size_t k = 0; k < expected.credit_frames.size(); ++k)
            show(expected.credit_frames[k], "credit frame " + std::to_string(k + 1));
    }
}

}  // namespace
}  // namespace ahn::bench
