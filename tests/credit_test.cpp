// The closing credit on the model console: every frame it shows, the line it
// leaves, and the waits that set its pace.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ahn.h"
#include "console/screen.h"
#include "model_console.h"

namespace ahn::test {
namespace {

using console::Screen;

const std::string kFragments[4] = {"<\x95\xEB\xE4", "D B\x9D:", " K\x85\x9C\x98", "x\x94\xA4"};
constexpr console::Attribute kYellow = console::make_attribute(14, 0);

struct Flight {
    int fragment;    // 0-3
    bool along_row;  // moves along row 12, else down or up a column
    int from, to;    // the loop variable's first and last values
    int fixed;       // the other coordinate
    int wait_ms;
};
const Flight kFlights[4] = {
    {0, true, 1, 28, 12, 10},
    {1, false, 1, 12, 32, 25},
    {2, true, 76, 37, 12, 10},
    {3, false, 25, 12, 42, 25},
};

void place(Screen& s, int x, int y, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Written cell by cell, so that placing never wraps or scrolls.
        s.gotoxy(x + static_cast<int>(i), y);
        s.cprintf(text.substr(i, 1));
    }
}

// What the screen must show at one step: the fragments already at rest and
// the moving one at the step's position, on blank cells.
Screen expected_step(int flight, int position, const Screen& blank) {
    Screen s = blank;
    s.textcolor(14);
    s.textbackground(0);
    const int rest[4] = {28, 32, 37, 42};
    for (int f = 0; f < flight; ++f) place(s, rest[f], 12, kFragments[f]);
    const Flight& fl = kFlights[flight];
    if (fl.along_row) place(s, position, 12, kFragments[flight]);
    else
        place(s, fl.fixed, position, kFragments[flight]);
    return s;
}

// Cell for cell as a viewer sees it: a blank shows only its background.
bool same_cells(const Screen& a, const Screen& b) {
    for (int y = 1; y <= console::kRows; ++y) {
        for (int x = 1; x <= console::kColumns; ++x) {
            const console::Cell& p = a.at(x, y);
            const console::Cell& q = b.at(x, y);
            if (p.glyph != q.glyph) return false;
            if (p.glyph == ' ' ? console::background_of(p.attribute) != console::background_of(q.attribute)
                               : p.attribute != q.attribute)
                return false;
        }
    }
    return true;
}

TEST(ClosingCredit, ShowsEveryStepOfEveryFragmentOnBlankCells) {
    ModelConsole model;
    ScopedDevice scoped(model);
    model.textcolor(11);  // as the information page leaves them
    model.textbackground(0);
    kalyxon();

    // Cleared in light cyan on black, before any colour is set: such blanks
    // look the same as the erasers' yellow ones.
    Screen blank;
    blank.textcolor(11);
    blank.clrscr();

    ASSERT_EQ(model.frames.size(), 94u);
    std::size_t frame = 0;
    int total_wait = 0;
    const auto delays = model.calls_of(Call::Op::Delay);
    for (int f = 0; f < 4; ++f) {
        const Flight& fl = kFlights[f];
        const int step = fl.to > fl.from ? 1 : -1;
        for (int p = fl.from;; p += step) {
            SCOPED_TRACE("fragment " + std::to_string(f + 1) + " at " + std::to_string(p));
            ASSERT_LT(frame, model.frames.size());
            EXPECT_TRUE(same_cells(model.frames[frame], expected_step(f, p, blank)));
            EXPECT_EQ(delays[frame].a, fl.wait_ms);
            total_wait += delays[frame].a;
            ++frame;
            if (p == fl.to) break;
        }
    }
    EXPECT_EQ(total_wait, 1330);
}

TEST(ClosingCredit, LeavesTheCreditLineAndTheCursorBelowIt) {
    ModelConsole model;
    ScopedDevice scoped(model);
    // Whatever was on the screen before does not matter.
    model.textbackground(4);
    model.clrscr();
    model.cprintf("leftover text");
    model.textbackground(0);
    model.textcolor(11);
    kalyxon();

    const std::string line = kFragments[0] + kFragments[1] + kFragments[2] + kFragments[3];
    ASSERT_EQ(line.size(), 17u);
    for (int y = 1; y <= console::kRows; ++y) {
        for (int x = 1; x <= console::kColumns; ++x) {
            const console::Cell& c = model.screen.at(x, y);
            if (y == 12 && x >= 28 && x <= 44) {
                EXPECT_EQ(c.glyph, static_cast<std::uint8_t>(line[static_cast<std::size_t>(x - 28)])) << x;
                EXPECT_EQ(c.attribute, kYellow) << x;
            } else {
                EXPECT_EQ(c.glyph, ' ') << x << "," << y;
                EXPECT_EQ(console::background_of(c.attribute), 0) << x << "," << y;
            }
        }
    }
    // The clear comes before any colour is set: untouched cells keep the
    // colours the credit was entered with.
    EXPECT_EQ(model.screen.at(1, 1).attribute, console::make_attribute(11, 0));
    EXPECT_EQ(model.screen.cursor_x(), 1);
    EXPECT_EQ(model.screen.cursor_y(), 13);
    EXPECT_EQ(model.screen.attribute(), kYellow);
    EXPECT_TRUE(model.screen.shifts().empty()) << "a write scrolled the screen";
    EXPECT_TRUE(model.calls_of(Call::Op::Getch).empty()) << "the credit reads no keys";
}

}  // namespace
}  // namespace ahn::test
