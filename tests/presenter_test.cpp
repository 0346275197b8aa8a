// The presenter against a real terminal emulator: whatever the program draws,
// the bytes it sends leave libvterm's screen equal to the model.

#include "console/presenter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "ahn.h"
#include "console/cp437.h"
#include "erase_check.h"
#include "expected_screens.h"
#include "model_console.h"
#include "presenter_sessions.h"
#include "pty_session.h"
#include "random_operations.h"
#include "screen_compare.h"
#include "stream_check.h"

namespace ahn::console {
namespace {

using test::VtCell;
using test::VtReplay;
using test::VtScreen;

using test::random_operation;
using test::same_screen;

void run_random_sessions(OutputProfile profile, unsigned seed, int sessions, int frames) {
    std::mt19937 rng(seed);
    for (int session = 0; session < sessions; ++session) {
        Screen model;
        Presenter presenter(profile);
        test::EraseMarkingTerminal vt;
        bool cursor_visible = true;
        for (int frame = 0; frame < frames; ++frame) {
            const int ops = test::random_operation_count(rng);
            for (int i = 0; i < ops; ++i) test::random_operation(rng, model, cursor_visible);
            const std::string bytes = presenter.frame(model, model.take_shifts(), cursor_visible);
            if (!profile.bare_line_feed) {
                ASSERT_EQ(bytes.find('\n'), std::string::npos) << "a line feed in a stream meant for playback";
            }
            ASSERT_TRUE(test::keeps_profile(bytes, profile)) << "seed " << seed << " session " << session;
            vt.feed(bytes, !profile.erase_fills_background);
            ASSERT_TRUE(test::every_cell_written(vt.screen()))
                << "seed " << seed << " session " << session << " frame " << frame << ", whose bytes were\n"
                << test::describe(bytes, 0, bytes.size());
            ASSERT_TRUE(same_screen(model, cursor_visible, vt.screen(), profile))
                << "seed " << seed << " session " << session << " frame " << frame << ", whose bytes were\n"
                << test::describe(bytes, 0, bytes.size());
        }
    }
}

// The capability sets the presenter must serve: a terminal that repeats any
// glyph, tmux's ASCII-only REP, one without REP, strict ANSI.SYS (cursor
// moves, ED 2, EL and SGR only; no lone CR or LF), and GNU screen's lack of
// back-colour erase, also with a BBS terminal's cursor (its last cell).
// Without back-colour erase the terminal is also checked for cells left
// blanked by an erase or a shift.
struct Capabilities {
    const char* name;
    OutputProfile profile;
};

OutputProfile with_repeat(Repeat r) {
    OutputProfile p;
    p.repeat = r;
    return p;
}

OutputProfile strict_ansi_sys() {
    OutputProfile p;
    p.colors = ColorMode::AnsiBbs;
    p.ansi_sys_cursor = true;
    p.line_edit = false;
    p.scroll_region = false;
    p.line_moves = false;
    p.reverse_index = false;
    p.char_edit = false;
    p.lone_cr_lf = false;
    return p;
}

OutputProfile bbs() {
    OutputProfile p;
    p.colors = ColorMode::AnsiBbs;
    p.ansi_sys_cursor = true;
    p.line_moves = false;
    p.reverse_index = false;
    return p;
}

OutputProfile without_bce(OutputProfile p) {
    p.erase_fills_background = false;
    return p;
}

OutputProfile gnu_screen() {
    OutputProfile p;
    p.colors = ColorMode::Palette256;
    return without_bce(p);
}

const Capabilities kCapabilities[] = {
    {"Rep", with_repeat(Repeat::Any)},         {"TmuxAsciiRep", with_repeat(Repeat::AsciiOnly)},
    {"NoRep", with_repeat(Repeat::None)},      {"AnsiBbs", bbs()},
    {"StrictAnsiSys", strict_ansi_sys()},      {"GnuScreen", gnu_screen()},
    {"AnsiBbsWithoutBce", without_bce(bbs())},
};

class PresenterCapabilities : public ::testing::TestWithParam<Capabilities> {};

void PrintTo(const Capabilities& c, std::ostream* os) { *os << c.name; }

std::string capability_name(const ::testing::TestParamInfo<Capabilities>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sets, PresenterCapabilities, ::testing::ValuesIn(kCapabilities), capability_name);

TEST_P(PresenterCapabilities, RandomOperationsLeaveTheTerminalEqualToTheModel) {
    run_random_sessions(GetParam().profile, 1234, 40, 60);
}

using test::program_frames;

TEST_P(PresenterCapabilities, ProgramScreensShowAsTheModelHasThem) {
    const OutputProfile profile = GetParam().profile;
    Presenter presenter(profile);
    test::EraseMarkingTerminal vt;
    int n = 0;
    for (const auto& [screen, shifts] : program_frames()) {
        const std::string bytes = presenter.frame(screen, shifts, false);
        ASSERT_TRUE(test::keeps_profile(bytes, profile)) << "frame " << n;
        vt.feed(bytes, !profile.erase_fills_background);
        ASSERT_TRUE(test::every_cell_written(vt.screen())) << "frame " << n;
        ASSERT_TRUE(same_screen(screen, false, vt.screen(), profile)) << "frame " << n;
        ++n;
    }
    const std::string tail = presenter.release(25);
    EXPECT_TRUE(test::keeps_profile(tail, profile));
}

TEST(PresenterAgainstTerminal, EveryColourProfileShowsTheSameScreen) {
    for (ColorMode mode : {ColorMode::AnsiBbs, ColorMode::Linux, ColorMode::TrueColor}) {
        SCOPED_TRACE(static_cast<int>(mode));
        run_random_sessions(OutputProfile{Charset::Utf8, mode}, 99 + static_cast<unsigned>(mode), 15, 40);
    }
}

TEST(PresenterAgainstTerminal, RecordedStreamsMoveDownWithoutLineFeeds) {
    OutputProfile profile;
    profile.bare_line_feed = false;
    run_random_sessions(profile, 77, 15, 40);
}

TEST(PresenterAgainstTerminal, LastCellNeverScrolls) {
    // The model reaches (80, 25) only through a shift: a glyph written at
    // (80, 24) and pushed down by an inserted line.
    Screen model;
    model.textbackground(1);
    model.clrscr();
    model.cprintf("top");
    model.gotoxy(80, 24);
    model.cprintf("Q");
    Presenter presenter;
    VtReplay vt(80, 25);
    vt.feed(presenter.frame(model, model.take_shifts(), false));
    model.gotoxy(1, 1);
    model.insline();
    model.gotoxy(80, 23);
    model.cprintf("R");                          // wraps the model's cursor to (1, 24)
    vt.feed(presenter.frame(model, {}, false));  // no shift hints: (80, 25) is written as a cell
    ASSERT_EQ(model.at(80, 25).glyph, 'Q');
    EXPECT_TRUE(same_screen(model, false, vt.screen(), {}));
    model.gotoxy(5, 5);
    model.cprintf("after");
    vt.feed(presenter.frame(model, model.take_shifts(), true));
    EXPECT_TRUE(same_screen(model, true, vt.screen(), {}));
}

TEST(Presenter, NothingChangedSendsNothing) {
    Screen model;
    model.gotoxy(10, 10);
    model.cprintf("hello");
    Presenter presenter;
    presenter.frame(model, model.take_shifts(), false);
    EXPECT_EQ(presenter.frame(model, model.take_shifts(), false), "");
}

TEST(Presenter, ShiftedRowsAreNotSentAgain) {
    // Rows full of distinct text; deleting the top row must move them on the
    // terminal rather than write them again.
    Screen model;
    for (int y = 1; y <= 24; ++y) {
        model.gotoxy(1, y);
        model.cprintf(("row number " + std::to_string(y) + " with some text to make it long").c_str());
    }
    Presenter presenter;
    presenter.frame(model, model.take_shifts(), false);
    model.gotoxy(1, 1);
    model.delline();
    model.gotoxy(1, 24);
    model.cprintf("a new row");
    const std::string bytes = presenter.frame(model, model.take_shifts(), false);
    EXPECT_EQ(bytes.find("row number"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("a new row"), std::string::npos);
}

TEST(Presenter, Cp437CharsetSendsTheBytesAsTheyAre) {
    Screen model;
    model.cprintf("\xDB\xB0 A");
    Presenter presenter(OutputProfile{Charset::Cp437, ColorMode::AnsiBbs});
    const std::string bytes = presenter.frame(model, model.take_shifts(), false);
    EXPECT_NE(bytes.find("\xDB\xB0"), std::string::npos);
    EXPECT_EQ(bytes.find("\xE2\x96"), std::string::npos);  // no UTF-8 block elements
}

TEST(Presenter, FirstFrameClearsTheWholeTerminal) {
    Screen model;
    Presenter presenter;
    VtReplay vt(100, 30);
    vt.feed("garbage everywhere\x1b[30;90Hmore");
    vt.feed(presenter.frame(model, model.take_shifts(), false));
    const VtScreen s = vt.screen();
    EXPECT_FALSE(s.contains("garbage"));
    EXPECT_FALSE(s.contains("more"));
}

}  // namespace
}  // namespace ahn::console

namespace ahn::console {
namespace {

// ------------------------------------------------------- edits and regions

// A word on a blank row, drawn at `x`.
Screen word_at(int x, int y, const char* word) {
    Screen s;
    s.gotoxy(x, y);
    s.cprintf(word);
    return s;
}

// The frame that moves a word one cell sideways, shown to libvterm too.
std::string sideways_frame(OutputProfile profile, int from_x, int to_x, Screen* shown = nullptr) {
    Presenter presenter(profile);
    VtReplay vt(80, 25);
    vt.feed(presenter.frame(word_at(from_x, 12, "CODE"), {}, false));
    const Screen next = word_at(to_x, 12, "CODE");
    const std::string bytes = presenter.frame(next, {}, false);
    vt.feed(bytes);
    EXPECT_TRUE(same_screen(next, false, vt.screen(), profile));
    if (shown) *shown = next;
    return bytes;
}

TEST(PresenterEdits, SidewaysMovesInsertOrDeleteACellWhereTheTerminalCan) {
    struct Case {
        const char* name;
        int from_x, to_x;
        const char* edit;  // the sequence expected, or nullptr for none
        bool char_edit;
    };
    const Case cases[] = {
        {"right", 10, 11, "\x1b[@", true},
        {"left", 40, 39, "\x1b[P", true},
        {"right without ICH", 10, 11, nullptr, false},
        {"left without DCH", 40, 39, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputProfile profile;
        profile.char_edit = c.char_edit;
        const std::string bytes = sideways_frame(profile, c.from_x, c.to_x);
        EXPECT_TRUE(test::keeps_profile(bytes, profile));
        if (c.edit) {
            EXPECT_NE(bytes.find(c.edit), std::string::npos) << test::describe(bytes, 0, 80);
            EXPECT_EQ(bytes.find("CODE"), std::string::npos) << "the word was written again";
        } else {
            EXPECT_NE(bytes.find("CODE"), std::string::npos);
        }
    }
}

// The information page's scroll: rows 1 to 24 move up, row 25 stays.
Screen rows_from(int first) {
    Screen s;
    for (int y = 1; y <= 24; ++y) {
        s.gotoxy(1, y);
        s.cprintf(("line " + std::to_string(first + y) + " of the page").c_str());
    }
    s.gotoxy(1, 25);
    s.cprintf("status");
    return s;
}

TEST(PresenterRegions, AScrollRegionStaysWhileFramesUseItAndReleaseResetsIt) {
    Presenter presenter;
    VtReplay vt(80, 25);
    vt.feed(presenter.frame(rows_from(0), {}, false));
    std::vector<std::string> steps;
    for (int step = 1; step <= 3; ++step) {
        const Screen s = rows_from(step);
        steps.push_back(presenter.frame(s, {}, false));
        vt.feed(steps.back());
        ASSERT_TRUE(same_screen(s, false, vt.screen(), {})) << step;
    }
    EXPECT_NE(steps[0].find("\x1b[1;24r"), std::string::npos) << test::describe(steps[0], 0, 80);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].find('r'), std::string::npos)
            << "the region was set again: " << test::describe(steps[i], 0, 80);

    // A window taller than the screen gets its own whole height back, and
    // the cursor stays where it stood.
    const std::string tail = presenter.release(40);
    EXPECT_NE(tail.find("\x1b[1;40r"), std::string::npos) << test::describe(tail, 0, 40);
    EXPECT_TRUE(test::well_formed_parameters(tail));
    vt.feed(tail);
    const VtScreen after = vt.screen();
    EXPECT_NE(after.cursor_row, 1) << "the reset's homing was not undone";
}

// Line shifts (IL, DL) and reverse indexes in a frame's bytes.
int line_shifts_in(const std::string& bytes) {
    int shifts = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') continue;
        if (bytes[i + 1] == 'M') ++shifts;
        if (bytes[i + 1] != '[') continue;
        std::size_t end = i + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
        if (end < bytes.size() && (bytes[end] == 'L' || bytes[end] == 'M')) ++shifts;
    }
    return shifts;
}

// Several presses in one frame, as a slow terminal takes them: the page is
// moved by all of them at once, and the lines the terminal still shows are
// not sent again.
TEST(PresenterRegions, SeveralPressesInOneFrameMoveThePageOnce) {
    struct Case {
        int presses;
        bool back;  // "8", towards the top; else "2"
    };
    for (const Case c :
         {Case{4, false}, Case{12, false}, Case{21, false}, Case{4, true}, Case{12, true}, Case{21, true}}) {
        SCOPED_TRACE(testing::Message() << c.presses << (c.back ? " presses of 8" : " presses of 2"));
        // Lines alike in no column, so that only the terminal's own rows can
        // spare writing them.
        auto text_of = [](int line) {
            std::string text = "line " + std::to_string(line) + ":";
            for (int i = 0; i < 60; ++i) text += static_cast<char>('a' + (line * 7 + i * 3) % 26);
            return text;
        };
        Screen model;
        auto write_line = [&](int row, int line) {
            model.gotoxy(1, row);
            model.cprintf(text_of(line).c_str());
        };
        const int first = c.back ? 40 : 0;
        for (int row = 1; row <= 24; ++row) write_line(row, first + row);
        model.gotoxy(1, 25);
        model.cprintf("status");
        Presenter presenter;
        VtReplay vt(80, 25);
        vt.feed(presenter.frame(model, model.take_shifts(), false));
        // As the program scrolls its page, the status row drawn again after.
        for (int step = 1; step <= c.presses; ++step) {
            if (c.back) {
                model.gotoxy(1, 24);
                model.delline();
                model.gotoxy(1, 1);
                model.insline();
                write_line(1, first + 1 - step);
            } else {
                model.gotoxy(1, 1);
                model.delline();
                write_line(24, first + 24 + step);
            }
            model.gotoxy(1, 25);
            model.cprintf("status");
        }
        const std::string bytes = presenter.frame(model, model.take_shifts(), false);
        vt.feed(bytes);
        ASSERT_TRUE(same_screen(model, false, vt.screen(), {})) << test::describe(bytes, 0, bytes.size());
        EXPECT_LE(line_shifts_in(bytes), 2) << test::describe(bytes, 0, bytes.size());
        // The lines still on the terminal; a shift up leaves row 1 to be
        // written afresh, since no line may leave the top of the screen.
        const int kept_first = c.back ? first + 1 : first + c.presses + 2;
        const int kept_last = c.back ? first + 24 - c.presses : first + 24;
        for (int line = kept_first; line <= kept_last; ++line)
            EXPECT_EQ(bytes.find(text_of(line)), std::string::npos) << line;
    }
}

TEST(PresenterRegions, ReleaseSendsNoResetWhenNoRegionWasSet) {
    Presenter presenter;
    presenter.frame(word_at(5, 5, "hello"), {}, false);
    EXPECT_EQ(presenter.release(25).find('r'), std::string::npos);
}

TEST(PresenterRegions, AfterInvalidateTheRegionIsSetAgainBeforeAnythingLeansOnIt) {
    Presenter presenter;
    presenter.frame(rows_from(0), {}, false);
    presenter.frame(rows_from(1), {}, false);  // leaves rows 1 to 24 as the region
    presenter.invalidate();
    const std::string bytes = presenter.frame(rows_from(2), {}, false);
    EXPECT_EQ(bytes.rfind("\x1b[1;25r", 0), 0u) << test::describe(bytes, 0, 40);
}

TEST(PresenterRegions, WithoutScrollRegionsOrLineEditsShiftsBecomeRepaintedRows) {
    OutputProfile profile = strict_ansi_sys();
    Presenter presenter(profile);
    VtReplay vt(80, 25);
    vt.feed(presenter.frame(rows_from(0), {}, false));
    const Screen s = rows_from(1);
    const std::string bytes = presenter.frame(s, {}, false);
    EXPECT_TRUE(test::keeps_profile(bytes, profile)) << test::describe(bytes, 0, 80);
    vt.feed(bytes);
    EXPECT_TRUE(same_screen(s, false, vt.screen(), profile));
}

// ------------------------------------------------------------ REP and SGR

TEST(PresenterRepeat, RunsOfOneGlyphRepeatOnlyWhereTheTerminalRepeatsThatGlyph) {
    Screen s;
    s.gotoxy(3, 4);
    s.cprintf(std::string(30, '\xDB').c_str());  // a run of full blocks
    s.gotoxy(3, 5);
    s.cprintf(std::string(30, '=').c_str());
    struct Case {
        Repeat repeat;
        bool blocks_repeated, ascii_repeated;
    };
    for (const Case c :
         {Case{Repeat::Any, true, true}, Case{Repeat::AsciiOnly, false, true}, Case{Repeat::None, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.repeat));
        OutputProfile profile = with_repeat(c.repeat);
        Presenter presenter(profile);
        VtReplay vt(80, 25);
        const std::string bytes = presenter.frame(s, {}, false);
        EXPECT_TRUE(test::keeps_profile(bytes, profile)) << test::describe(bytes, 0, 120);
        EXPECT_EQ(bytes.find("\xE2\x96\x88\x1b[") != std::string::npos, c.blocks_repeated)
            << test::describe(bytes, 0, 120);
        EXPECT_EQ(bytes.find("=\x1b[") != std::string::npos, c.ascii_repeated) << test::describe(bytes, 0, 120);
        vt.feed(bytes);
        EXPECT_TRUE(same_screen(s, false, vt.screen(), profile));
    }
}

TEST(PresenterColours, TwentyFourBitChangesSplitBeforeElevenParameters) {
    Screen s;
    s.textcolor(8);
    s.textbackground(0);
    s.cprintf("grey");
    OutputProfile profile;
    profile.colors = ColorMode::TrueColor;
    Presenter presenter(profile);
    const std::string bytes = presenter.frame(s, {}, false);
    EXPECT_TRUE(test::well_formed_parameters(bytes)) << test::describe(bytes, 0, 80);
    EXPECT_NE(bytes.find("38;2;85;85;85"), std::string::npos);
    EXPECT_FALSE(test::well_formed_parameters("\x1b[0;38;2;85;85;85;48;2;0;0;0m"));
    EXPECT_FALSE(test::well_formed_parameters("\x1b[;11r"));
    VtReplay vt(80, 25);
    vt.feed(bytes);
    EXPECT_TRUE(vt.screen().contains("grey"));
}

// ---------------------------------------------- without back-colour erase

Screen row_of(int y, const std::string& text) {
    Screen s;
    s.gotoxy(1, y);
    s.cprintf(text.c_str());
    return s;
}

// Frames whose blanks an erase or a shift makes where the terminal has
// back-colour erase: with it, the checker finds those cells left as the
// erase made them (so each case does erase there); without it, as under GNU
// screen, every one is written, and the screen still equals the model.
TEST(PresenterWithoutBackColourErase, EveryBlankAnEraseOrShiftWouldMakeIsWritten) {
    struct Case {
        const char* name;
        Screen before, after;
    };
    const std::string xs(70, 'X');
    const Case cases[] = {
        {"most of the screen cleared", rows_from(0), word_at(5, 5, "hello")},
        {"a row's end cleared", row_of(7, xs), row_of(7, "XXXXX")},
        {"a run of blanks in a row", row_of(7, xs), row_of(7, xs.substr(0, 10) + std::string(50, ' ') + "X")},
        {"a word moved right", word_at(10, 12, "CODE"), word_at(11, 12, "CODE")},
        {"a word moved left", word_at(40, 12, "CODE"), word_at(39, 12, "CODE")},
        {"the rows scrolled up", rows_from(0), rows_from(1)},
        {"the rows scrolled down", rows_from(1), rows_from(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const OutputProfile& profile : {OutputProfile{}, gnu_screen()}) {
            const bool bce = profile.erase_fills_background;
            SCOPED_TRACE(bce ? "back-colour erase" : "none");
            Presenter presenter(profile);
            test::EraseMarkingTerminal marking;
            VtReplay plain(80, 25);
            const std::string first = presenter.frame(c.before, {}, false);
            marking.feed(first, !bce);  // the first frame's ED 2 counts only without bce
            plain.feed(first);
            EXPECT_TRUE(test::every_cell_written(marking.screen()));
            const std::string bytes = presenter.frame(c.after, {}, false);
            marking.feed(bytes);
            plain.feed(bytes);
            EXPECT_NE(static_cast<bool>(test::every_cell_written(marking.screen())), bce)
                << test::describe(bytes, 0, bytes.size());
            EXPECT_TRUE(same_screen(c.after, false, plain.screen(), profile));
        }
    }
}

}  // namespace
}  // namespace ahn::console
