// What the terminal on the other end understands: its character set, how it
// takes colours, how its cursor behaves and which sequences it has.  Data
// only; the presenter and the sequences read it.
#pragma once

#include <cstdint>

namespace ahn::console {

enum class Charset : std::uint8_t {
    Utf8,   // code page 437 glyphs sent as their Unicode characters
    Cp437,  // the bytes as they are, for BBS terminals with a PC font
};

enum class ColorMode : std::uint8_t {
    Ansi16,      // xterm: 30-37/40-47, bright foregrounds as 90-97; the theme's colours
    AnsiBbs,     // ANSI-BBS: bright foregrounds as bold with 30-37; nothing newer
    Linux,       // the Linux console: bright through bold, 22 to leave it
    Palette256,  // 38;5/48;5 with the 256-colour entries nearest the VGA palette
    TrueColor,   // 24-bit SGR with the VGA palette, whatever the terminal's theme
};

// REP: how far a terminal repeats the glyph before it.
enum class Repeat : std::uint8_t {
    None,       // not at all, or not known to
    AsciiOnly,  // plain ASCII only (tmux drops a repeated block glyph)
    Any,
};

struct OutputProfile {
    Charset charset = Charset::Utf8;
    ColorMode colors = ColorMode::Ansi16;
    // The cursor keeps ANSI.SYS's rules, as BBS terminals do: writing the last
    // column moves it to the next row at once (at (80, 25) that scrolls the
    // screen), and ED 2 also sends it home.  The presenter then never writes
    // (80, 25) plainly and takes the cursor as lost after either.
    bool ansi_sys_cursor = false;
    // A line feed moves straight down.  Not so for a recorded stream played
    // back later through a terminal that turns line feeds into new lines, so
    // output that is not a terminal moves down with CUD instead.
    bool bare_line_feed = true;
    // bce: the cells an erase or a line or character shift opens take the
    // current background.  GNU screen leaves them in the terminal's default
    // background instead, so there every blank is written as a space.
    bool erase_fills_background = true;

    // The sequences beyond CUP, the four relative moves, ED 2, EL and SGR,
    // which every terminal here has.
    bool line_edit = true;      // IL, DL
    bool scroll_region = true;  // DECSTBM
    bool line_moves = true;     // CHA, VPA
    bool char_edit = true;      // ICH, DCH, ECH
    // DECTCEM (?25l, ?25h).  Without it the cursor stays as the terminal
    // shows it: nothing hides it, so nothing needs to show it again.
    bool cursor_visibility = true;
    // A CR or LF alone moves the cursor.  ANSI art renderers take only a
    // CR LF pair, as a new line.
    bool lone_cr_lf = true;
    Repeat repeat = Repeat::None;

    friend bool operator==(const OutputProfile&, const OutputProfile&) = default;
};

}  // namespace ahn::console
