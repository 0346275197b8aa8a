// A careful xterm-compatible renderer used as the yardstick for the
// presenter: given the screens a terminal must show, one after the other, it
// finds close to the fewest bytes that take the terminal from each to the
// next.  It knows only the screen it is asked for and what it sent before,
// never what comes next.  bench/README.md lists its rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pty_session.h"

namespace ahn::bench {

using test::VtCell;
using test::VtScreen;

// The graphic rendition a cell is written with.  Colours as VtCell has them
// (-1 default, 0-255 palette, test::kRgbColour + 0xRRGGBB direct).
struct Pen {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// Where the terminal's cursor is, as far as the encoder knows: 0 means
// unknown.  pending: a glyph was just written in column 80 and the cursor
// waits there; the next glyph goes to column 1 of the next row.
struct Cursor {
    int x = 0;
    int y = 0;
    bool pending = false;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// A blank that shows nothing but its background.
bool plain_blank(const VtCell& c);
// Whether a cell the terminal shows looks like the wanted one: same glyph and
// rendition, except that a plain blank shows only its background.
bool looks_same(const VtCell& shown, const VtCell& wanted);
// Cell by cell with looks_same; with_cursor adds the cursor's visibility and,
// when it shows, its place.
bool screens_look_same(const VtScreen& shown, const VtScreen& wanted, bool with_cursor);

// The shortest SGR from one pen to another ("" when nothing changes); from
// an unknown pen only a sequence that starts with a reset will do.
std::string sgr(const Pen& from, bool from_known, const Pen& to);
// The shortest cursor movement from `from` to (x, y).  for_write: the move
// is followed by a glyph, so a pending wrap at the end of the row above
// already stands for column 1 of (x, y).
std::string cursor_move(const Cursor& from, int x, int y, bool for_write);

class ReferenceEncoder {
public:
    // The bytes that make the terminal show `target`: its cells (all 80x25),
    // whether the cursor shows, and when it does, the cursor's place.
    std::string frame(const VtScreen& target);
    // What to send before handing the terminal back: the plain rendition.
    std::string release();

    // Starts from a known terminal instead of an unknown one, for tests.
    void assume(const VtScreen& shown, Cursor cursor, Pen pen, bool cursor_visible);

    const Cursor& cursor() const { return cursor_; }
    const Pen& pen() const { return pen_; }

private:
    bool cells_known_ = false;
    std::vector<VtCell> cells_;  // row-major, what the terminal shows
    Cursor cursor_;
    bool pen_known_ = false;
    Pen pen_;
    bool visibility_known_ = false;
    bool visible_ = true;
};

}  // namespace ahn::bench
