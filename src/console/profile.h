// What the terminal on the other end understands: its character set and how
// it takes colours.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

namespace ahn::console {

enum class Charset : std::uint8_t {
    Utf8,   // code page 437 glyphs sent as their Unicode characters
    Cp437,  // the bytes as they are, for BBS terminals with a PC font
};

enum class ColorMode : std::uint8_t {
    Ansi16,     // xterm: 30-37/40-47, bright foregrounds as 90-97
    AnsiBbs,    // ANSI-BBS: bright foregrounds as bold with 30-37; nothing newer
    Linux,      // the Linux console: bright through bold, 22 to leave it
    Palette256, // 38;5 and 48;5 with the 256-colour entries nearest the VGA palette
    TrueColor,  // 24-bit SGR with the VGA palette, whatever the terminal's theme
};

enum class Repeat : std::uint8_t { None, AsciiOnly, Any };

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
    // Beyond CUP, CUU/CUD/CUF/CUB, ED 2, EL and SGR, which every terminal has:
    bool line_edit = true;        // IL, DL
    bool scroll_region = true;    // DECSTBM
    bool line_moves = true;       // CHA, VPA
    bool char_edit = true;        // ICH, DCH, ECH
    bool lone_cr_lf = true;       // a lone CR or LF moves the cursor (false: strict ANSI.SYS)
    Repeat repeat = Repeat::None; // REP; decided at start by asking the terminal
    friend bool operator==(const OutputProfile&, const OutputProfile&) = default;
};

// Appends the SGR sequence that takes the terminal from attribute `from` to
// attribute `to`; with `from_known` false it starts from a reset.  Appends
// nothing when they already look the same.
void append_sgr(std::string& out, OutputProfile profile, bool from_known, Attribute from, Attribute to);

// ANSI colour number (0-7, RGB order) for a PC colour number (BGR order).
constexpr int ansi_color(int pc_color) {
    constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kMap[pc_color & 7];
}

}  // namespace ahn::console
