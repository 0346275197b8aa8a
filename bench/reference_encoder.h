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

// What the terminal is known to take beyond CUP, CUU/CUD/CUF/CUB, CHA, VPA,
// CR, LF, BS, RI, ED 2, EL, ECH, IL/DL, SU/SD, a scroll region and SGR.
enum class Repeat : std::uint8_t {
    None,       // no REP
    AsciiOnly,  // REP repeats plain ASCII only (tmux drops a repeated block glyph)
    Any,        // REP repeats any glyph
};
// How the 16 colours are spelled in SGR.
enum class ColourSpelling : std::uint8_t {
    Ansi16,      // 30-37 and 90-97, 40-47 and 100-107
    Palette256,  // 38;5;n and 48;5;n with the palette entry nearest each colour, from 16 up
    TrueColor,   // 38;2;r;g;b and 48;2;r;g;b with the colour itself
};
struct Capabilities {
    bool char_edit = true;    // ICH and DCH shift cells within a row
    bool keep_region = true;  // a scroll region stays set across frames until it is in the way
    Repeat repeat = Repeat::Any;
    ColourSpelling colours = ColourSpelling::Ansi16;
};
// The set the encoder began with: no ICH/DCH, no REP, each scroll region
// reset in the frame that set it.
inline constexpr Capabilities kClassic{false, false, Repeat::None, ColourSpelling::Ansi16};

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

// A screen with every colour beyond the 16 (a 256-colour palette entry, a
// direct colour) read as the one of the 16 it is nearest to, so screens
// drawn in any colour profile compare with the 16-colour ones.
VtScreen in_vga_colours(VtScreen s);

// The shortest SGR from one pen to another ("" when nothing changes); from
// an unknown pen only a sequence that starts with a reset will do.
std::string sgr(const Pen& from, bool from_known, const Pen& to, ColourSpelling spelling = ColourSpelling::Ansi16);

// The scroll region's rows (DECSTBM); 1 to 25 when none is set.
struct Margins {
    int top = 1;
    int bottom = 25;
    friend bool operator==(const Margins&, const Margins&) = default;
};
// The shortest cursor movement from `from` to (x, y).  for_write: the move
// is followed by a glyph, so a pending wrap at the end of the row above
// already stands for column 1 of (x, y).  No move scrolls: none crosses a
// margin of the scroll region relatively, and no wrap happens on its last row.
std::string cursor_move(const Cursor& from, int x, int y, bool for_write, Margins margins = {});

class ReferenceEncoder {
public:
    explicit ReferenceEncoder(Capabilities caps = {}) : caps_(caps) {}

    // The bytes that make the terminal show `target`: its cells (all 80x25),
    // whether the cursor shows, and when it does, the cursor's place.
    std::string frame(const VtScreen& target);
    // What to send before handing the terminal back: the plain rendition
    // and no scroll region (the cursor put back where it showed).
    std::string release();

    // Starts from a known terminal instead of an unknown one, for tests.
    void assume(const VtScreen& shown, Cursor cursor, Pen pen, bool cursor_visible);

    const Cursor& cursor() const { return cursor_; }
    const Pen& pen() const { return pen_; }
    const Margins& margins() const { return margins_; }

private:
    Capabilities caps_;
    Margins margins_;
    bool cells_known_ = false;
    std::vector<VtCell> cells_;  // row-major, what the terminal shows
    Cursor cursor_;
    bool pen_known_ = false;
    Pen pen_;
    bool visibility_known_ = false;
    bool visible_ = true;
};

}  // namespace ahn::bench
