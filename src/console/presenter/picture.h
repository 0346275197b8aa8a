// The presenter's picture of the terminal: what the terminal is believed to
// show, and how that compares with the model.
#pragma once

#include <array>
#include <cstring>

#include "console/screen.h"

namespace ahn::console {

// What the presenter believes the terminal shows; glyph 0 means unknown.
struct Picture {
    std::array<Cell, kColumns * kRows> cells;
    int cursor_x = 0;  // 0: unknown
    int cursor_y = 0;
    bool pending_wrap = false;  // a write in column 80 left the cursor there
    bool attribute_known = false;
    Attribute attribute = kStartAttribute;
    bool cursor_visible_known = false;
    bool cursor_visible = false;
    // The scroll region the presenter left set, kept across frames while
    // the next frames shift the same rows.  Rows 1 to 25 stand for the
    // terminal's own, whole window too, since nothing below row 25 is
    // drawn.
    int region_top = 1;
    int region_bottom = kRows;
    bool region_known = true;  // false after the terminal may have changed it
    bool region_set = false;   // the presenter has set one since the start
    bool region_used = false;  // this frame shifted lines in it

    // Nothing known: every cell unknown, the cursor lost.
    static Picture unknown();

    const Cell& at(int x, int y) const { return cells[index(x, y)]; }
    Cell& at(int x, int y) { return cells[index(x, y)]; }
    static int index(int x, int y) { return (y - 1) * kColumns + (x - 1); }

    // DECSTBM sets rows top..bottom as the region and homes the cursor.
    void region_was_set(int top, int bottom);
    // Rows 1 to 25, the terminal's own whole window as far as the frames go.
    bool region_is_whole() const { return region_top == 1 && region_bottom == kRows; }
};

namespace presenting {

// Two cells look the same when their glyph and background agree and, for
// anything but a blank, their foreground and blink too.  (The attribute is
// all foreground, background and blink, so for a glyph that is the whole
// byte and for a blank the background's bits.)
inline bool looks_same(const Cell& shown, const Cell& wanted) {
    if (shown.glyph != wanted.glyph || shown.glyph == 0) return false;  // 0: unknown
    const unsigned differ = static_cast<unsigned>(shown.attribute ^ wanted.attribute);
    constexpr unsigned kBackgroundBits = make_attribute(0, 7);
    return (differ & (wanted.glyph == ' ' ? kBackgroundBits : 0xFFu)) == 0;
}

// The picture's row holds the model's row byte for byte: the quick answer
// for most rows.  (The model never holds glyph 0, the picture's "unknown".)
inline bool rows_identical(const Picture& p, int shown_row, const Screen& screen, int wanted_row) {
    return std::memcmp(&p.at(1, shown_row), &screen.at(1, wanted_row), kColumns * sizeof(Cell)) == 0;
}

bool row_looks_same(const Picture& p, int shown_row, const Screen& screen, int wanted_row);

// The first column of row y that does not look as the model wants; 0 when
// none.
int first_difference(const Picture& p, const Screen& screen, int y);

}  // namespace presenting
}  // namespace ahn::console
