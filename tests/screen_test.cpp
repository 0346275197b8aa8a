// The screen model against the PC console's rules, one table of cases.

#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ahn::console {
namespace {

// One expected cell after a case has run. Columns and rows count from 1, so (80, 25) is the bottom
// right corner. The glyph is a plain char so that the table can write letters and '\xDB' alike;
// the test casts it to an unsigned byte before comparing.
struct CellCheck {
    int x, y;
    char glyph;
    Attribute attribute;
};

// A case is a script for a fresh screen and the state it must leave. Only the cells listed are
// looked at, so an empty list checks none, whereas the cursor, the current attribute and the
// shifts are compared in every case. An empty shift list therefore means that no shift may be left
// on record.
struct ModelCase {
    const char* name;
    std::function<void(Screen&)> ops;
    std::vector<CellCheck> cells;
    int cursor_x, cursor_y;
    Attribute attribute;
    std::vector<LineShift> shifts;
};

// The attribute a new screen starts with. Rows marked before a case changes its colours keep it,
// which lets a case tell moved cells from those blanked in the current colours.
constexpr Attribute kGrey = make_attribute(7, 0);

// Fills row y with the given letter so that shifts can be followed.
void mark_row(Screen& s, int y, const char* letter) {
    // The cursor is moved here and left after the last letter, so a case places it again before a
    // delline or insline that depends on its row.
    s.gotoxy(1, y);
    // Row 25 gets 79 letters, not 80: writing its last cell would wrap, scroll the screen and add
    // a shift the case does not expect. On the rows above, the 80th letter only wraps to the start
    // of the next row.
    for (int i = 0; i < kColumns && !(y == kRows && i == kColumns - 1); ++i) s.cprintf(letter);
}

// The table is built at the first call and shared by reference afterwards. Colour arguments are
// worked out by hand: textcolor(0x8E) is foreground 14 with blink, 0x7B leaves 11 without it, and
// textbackground(0x0E) leaves 6. A scroll at the bottom is expected as a Delete at row 1, while
// delline and insline give the cursor's row.
const std::vector<ModelCase>& cases() {
    // clang-format off
    static const std::vector<ModelCase> table = {
        {"start state is light grey on black at the home position",
         [](Screen&) {}, {{1, 1, ' ', kGrey}, {80, 25, ' ', kGrey}}, 1, 1, kGrey, {}},
        {"clrscr fills with the current colours and homes the cursor",
         [](Screen& s) { s.textbackground(4); s.textcolor(14); s.gotoxy(40, 12); s.cprintf("X"); s.clrscr(); },
         {{40, 12, ' ', make_attribute(14, 4)}, {80, 25, ' ', make_attribute(14, 4)}}, 1, 1, make_attribute(14, 4), {}},
        {"gotoxy off the screen is ignored",
         [](Screen& s) { s.gotoxy(10, 5); s.gotoxy(81, 5); s.gotoxy(10, 0); s.gotoxy(0, 1); s.gotoxy(5, 26); s.gotoxy(-3, -3); },
         {}, 10, 5, kGrey, {}},
        {"gotoxy reaches every corner", [](Screen& s) { s.gotoxy(80, 25); }, {}, 80, 25, kGrey, {}},
        {"textcolor keeps the background and takes blink from bit 7",
         [](Screen& s) { s.textbackground(3); s.textcolor(0x8E); }, {}, 1, 1, make_attribute(14, 3, true), {}},
        {"textcolor 0 to 15 switches blink off; high bits 4-6 are dropped",
         [](Screen& s) { s.textcolor(0x8E); s.textcolor(0x7B); }, {}, 1, 1, make_attribute(11, 0), {}},
        {"textbackground takes the low three bits and keeps foreground and blink",
         [](Screen& s) { s.textcolor(0x89); s.textbackground(0x0E); }, {}, 1, 1, make_attribute(9, 6, true), {}},
        {"cprintf writes glyphs in the current colours and moves right",
         [](Screen& s) { s.textcolor(9); s.gotoxy(3, 2); s.cprintf("ab\xDB"); },
         {{3, 2, 'a', make_attribute(9, 0)}, {5, 2, '\xDB', make_attribute(9, 0)}, {6, 2, ' ', kGrey}}, 6, 2,
         make_attribute(9, 0), {}},
        {"a blank is a real write in the current colours",
         [](Screen& s) { s.gotoxy(2, 2); s.cprintf("Q"); s.textbackground(1); s.gotoxy(2, 2); s.cprintf(" "); },
         {{2, 2, ' ', make_attribute(7, 1)}}, 3, 2, make_attribute(7, 1), {}},
        {"line feed goes down in the same column, carriage return to column 1",
         [](Screen& s) { s.gotoxy(10, 3); s.cprintf("ab\ncd\r"); }, {{12, 4, 'c', kGrey}, {13, 4, 'd', kGrey}}, 1, 4,
         kGrey, {}},
        {"five glyphs from (76, 12) wrap to (1, 13) without scrolling",
         [](Screen& s) { s.gotoxy(76, 12); s.cprintf("12345"); },
         {{76, 12, '1', kGrey}, {80, 12, '5', kGrey}, {1, 13, ' ', kGrey}}, 1, 13, kGrey, {}},
        {"line feed on row 25 scrolls up in the current colours",
         [](Screen& s) { mark_row(s, 1, "A"); mark_row(s, 2, "B"); s.textbackground(2); s.gotoxy(5, 25); s.cprintf("z\n"); },
         {{1, 1, 'B', kGrey}, {5, 24, 'z', make_attribute(7, 2)}, {1, 25, ' ', make_attribute(7, 2)}, {80, 25, ' ', make_attribute(7, 2)}},
         6, 25, make_attribute(7, 2), {{LineShift::Kind::Delete, 1}}},
        {"writing the last cell wraps past row 25 and scrolls",
         [](Screen& s) { s.gotoxy(80, 25); s.cprintf("!"); }, {{80, 24, '!', kGrey}, {80, 25, ' ', kGrey}}, 1, 25, kGrey,
         {{LineShift::Kind::Delete, 1}}},
        {"the string ends at its NUL",
         [](Screen& s) { s.cprintf(std::string("ab\0cd", 5).c_str()); }, {{2, 1, 'b', kGrey}, {3, 1, ' ', kGrey}}, 3, 1, kGrey, {}},
        {"delline removes the cursor's row and blanks row 25 in the current colours",
         [](Screen& s) { mark_row(s, 3, "C"); mark_row(s, 4, "D"); mark_row(s, 25, "Z"); s.textbackground(5); s.gotoxy(7, 3); s.delline(); },
         {{1, 3, 'D', kGrey}, {1, 24, 'Z', kGrey}, {1, 25, ' ', make_attribute(7, 5)}}, 7, 3, make_attribute(7, 5),
         {{LineShift::Kind::Delete, 3}}},
        {"delline on row 25 only blanks row 25",
         [](Screen& s) { mark_row(s, 24, "Y"); mark_row(s, 25, "Z"); s.gotoxy(4, 25); s.delline(); },
         {{1, 24, 'Y', kGrey}, {1, 25, ' ', kGrey}}, 4, 25, kGrey, {{LineShift::Kind::Delete, 25}}},
        {"insline pushes rows down, loses row 25 and blanks the cursor's row",
         [](Screen& s) { mark_row(s, 1, "A"); mark_row(s, 24, "Y"); mark_row(s, 25, "Z"); s.textbackground(1); s.gotoxy(9, 1); s.insline(); },
         {{1, 1, ' ', make_attribute(7, 1)}, {1, 2, 'A', kGrey}, {1, 25, 'Y', kGrey}}, 9, 1, make_attribute(7, 1),
         {{LineShift::Kind::Insert, 1}}},
        {"insline on row 25 only blanks row 25",
         [](Screen& s) { mark_row(s, 25, "Z"); s.gotoxy(1, 25); s.insline(); }, {{1, 25, ' ', kGrey}}, 1, 25, kGrey,
         {{LineShift::Kind::Insert, 25}}},
        {"clrscr forgets earlier shifts",
         [](Screen& s) { s.delline(); s.insline(); s.clrscr(); }, {}, 1, 1, kGrey, {}},
    };
    // clang-format on
    return table;
}

TEST(ScreenModel, FollowsTheConsoleRules) {
    for (const ModelCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new screen for each case keeps colours, cursor and shifts from leaking into the next
        // one.
        Screen s;
        c.ops(s);
        for (const CellCheck& want : c.cells) {
            // Where char is signed, '\xDB' is negative; the cast makes it 219, the byte value
            // meant.
            EXPECT_EQ(s.at(want.x, want.y).glyph, static_cast<std::uint8_t>(want.glyph)) << want.x << "," << want.y;
            EXPECT_EQ(s.at(want.x, want.y).attribute, want.attribute) << want.x << "," << want.y;
        }
        EXPECT_EQ(s.cursor_x(), c.cursor_x);
        EXPECT_EQ(s.cursor_y(), c.cursor_y);
        EXPECT_EQ(s.attribute(), c.attribute);
        // The whole list must match, in order, kind and row.
        EXPECT_EQ(s.shifts(), c.shifts);
    }
}

TEST(ScreenModel, ShiftListStaysBounded) {
    Screen s;
    // Nothing takes the shifts during the loop, so the list has to limit itself. The cursor stays
    // at home, so every call deletes row 1.
    for (int i = 0; i < 10000; ++i) s.delline();
    EXPECT_LE(s.shifts().size(), 2u * kRows);
    // Taking the shifts hands them over and leaves the list empty, so the size has to be checked
    // before this.
    EXPECT_FALSE(s.take_shifts().empty());
    EXPECT_TRUE(s.shifts().empty());
}

}  // namespace
}  // namespace ahn::console
