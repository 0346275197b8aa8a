// Every byte the console sends that is not a glyph: the escape sequences and
// control bytes, each named for what it does.  No other file spells one.
//
// What is sent, and why so few:
//   CUP  ESC [ row ; col H   cursor to a cell; the one move every terminal has
//   CUU CUD CUF CUB          ESC [ n A/B/C/D: short relative moves
//   CHA  ESC [ n G           cursor to a column of the same row (not ANSI.SYS)
//   VPA  ESC [ n d           cursor to a row of the same column (not ANSI.SYS)
//   CR, LF, BS               one-byte moves, where the terminal takes them bare
//   ED 2 ESC [ 2 J           clear the screen in the current background
//   ED 0 ESC [ J             erase from the cursor down: with EL on row 1, a clear
//                            that tmux and VTE keep none of in their history
//   EL   ESC [ K             erase to the end of the line
//   ECH  ESC [ n X           erase n cells from the cursor
//   ICH  ESC [ n @           insert n blanks at the cursor, the row's tail moving right
//   DCH  ESC [ n P           delete n cells at the cursor, the row's tail moving left
//   IL DL ESC [ n L / M      insert or delete lines: the information page's row shifts
//   RI   ESC M               reverse index: at the scroll region's top, one line
//                            inserted there in two bytes (not to the BBS terminals)
//   DECSTBM ESC [ t ; b r    a scroll region, so that a shift leaves the rows below it alone
//   REP  ESC [ n b           repeat the glyph just written (only where the terminal said it can)
//   SGR  ESC [ ... m         colours; at most ten parameters, since some terminals drop longer ones
//   DECTCEM ESC [ ? 25 l/h   hide and show the cursor
//   DSR 6 ESC [ 6 n          asks where the cursor is, to learn whether REP works
// Nothing else: no alternate screen, no mode the terminal would have to be
// told about again when the program ends, so that an ending cut short leaves
// at worst a colour or a hidden cursor, which the restore bytes put right.
#pragma once

#include <cstdint>
#include <string>

#include "console/profile.h"
#include "console/screen.h"

namespace ahn::console::seq {

inline constexpr char kEscape = '\x1b';
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kBackspace = '\b';

// The sequences without parameters.
inline constexpr const char* kCursorHide = "\x1b[?25l";    // DECTCEM off
inline constexpr const char* kCursorShow = "\x1b[?25h";    // DECTCEM on
inline constexpr const char* kEraseScreen = "\x1b[2J";     // ED 2, in the current background
inline constexpr const char* kEraseToLineEnd = "\x1b[K";   // EL 0
inline constexpr const char* kEraseBelow = "\x1b[J";       // ED 0, from the cursor to the end
inline constexpr const char* kResetAttributes = "\x1b[m";  // SGR with its default 0
inline constexpr const char* kReverseIndex = "\x1bM";      // RI: up a row, or at the region's top scroll it down
inline constexpr const char* kReportCursor = "\x1b[6n";    // DSR 6: answered with CPR

// The question of whether the terminal repeats glyphs, asked once at the
// start: the cursor hidden, then from column 1 of row kRepeatProbeRow an
// ASCII glyph and REP 1, a block glyph and REP 1, DSR 6, and the row erased
// again.  The column the cursor report gives counts the repeats that
// happened (probe.h).  Row 2, not 1: a report for row 1 reads like a
// modified F3 key.
inline constexpr int kRepeatProbeRow = 2;
inline constexpr int kRepeatProbeColumn = 1;
std::string repeat_probe();

// CUP: cursor to column x, row y (1-based); the defaults of 1 are left out.
void cursor_position(std::string& out, int x, int y);

// The moves and edits that take a count, the default count of 1 left out.
void cursor_up(std::string& out, int n);          // CUU
void cursor_down(std::string& out, int n);        // CUD
void cursor_forward(std::string& out, int n);     // CUF
void cursor_backward(std::string& out, int n);    // CUB
void cursor_column(std::string& out, int x);      // CHA
void cursor_row(std::string& out, int y);         // VPA
void insert_lines(std::string& out, int n);       // IL
void delete_lines(std::string& out, int n);       // DL
void erase_characters(std::string& out, int n);   // ECH
void insert_characters(std::string& out, int n);  // ICH
void delete_characters(std::string& out, int n);  // DCH
void repeat_glyph(std::string& out, int n);       // REP: n more of the glyph just written

// DECSTBM: scroll region rows top to bottom, both written out: some
// terminals keep the old bottom when it is left out, and art renderers show
// an empty parameter as text.  It also homes the cursor.
void scroll_region(std::string& out, int top, int bottom);

// SGR: appends what takes the terminal from attribute `from` to `to` in the
// given colour mode; with `from_known` false it starts from a reset.
// Appends nothing when the two already look the same.  A change with more
// than ten parameters (a reset and two 24-bit colours) goes out as two
// sequences, since some terminals drop a longer one whole.
void change_attribute(std::string& out, ColorMode mode, bool from_known, Attribute from, Attribute to);

// What gives the terminal back after the program: plain attributes, the
// whole window of `window_rows` rows as the scroll region, the cursor at
// (x, y) and visible.  A signal may cut a frame off anywhere, so this
// assumes nothing about it; but it sends only what the profile has.
std::string restore(int x, int y, int window_rows, const OutputProfile& profile);

// The tail of a normal ending, when the cursor is already in place: plain
// attributes.  The presenter adds a scroll region reset when it left one set.
std::string release();

// The tail when the screen was never shown (the window too small): plain
// attributes and the cursor visible again.
std::string release_without_screen(const OutputProfile& profile);

// The small-window notice: the window cleared in plain attributes, `text`
// on its top row, and the cursor hidden at the start of the second row
// (when there is one) so that nothing scrolls.
std::string notice(const std::string& text, bool has_second_row, const OutputProfile& profile);

// ANSI colour number (0-7, RGB order) for a PC colour number (BGR order).
constexpr int ansi_color(int pc_color) {
    constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kMap[pc_color & 7];
}

// The VGA text palette as 0xRRGGBB, in PC colour order; brown is the VGA's
// own AA5500.  The one copy in the tree: tests, tools and the bench use it.
inline constexpr std::uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The xterm 256-colour palette entry nearest to each VGA colour, in PC
// colour order: the 6x6x6 cube and the grey ramp, never 0-15, whose colours
// are the terminal theme's.
int palette256_index(int pc_color);

}  // namespace ahn::console::seq
