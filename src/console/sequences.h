// The escape sequences the presenter sends, named for what they do.  All are
// ECMA-48 or DEC private modes that xterm, tmux, the Linux console and the
// common BBS terminals understand.
#pragma once

#include <string>

namespace ahn::console::seq {

inline constexpr const char* kCsi = "\x1b[";

inline constexpr const char* kCursorHide = "\x1b[?25l";      // DECTCEM off
inline constexpr const char* kCursorShow = "\x1b[?25h";      // DECTCEM on
inline constexpr const char* kEraseScreen = "\x1b[2J";       // ED 2, in the current background
inline constexpr const char* kEraseToLineEnd = "\x1b[K";     // EL 0
inline constexpr const char* kResetScrollRegion = "\x1b[r";  // DECSTBM to the whole screen
inline constexpr const char* kResetAttributes = "\x1b[m";    // SGR with its default 0
inline constexpr const char* kCarriageReturn = "\r";
inline constexpr const char* kLineFeed = "\n";

// CUP: cursor to column x, row y (1-based); the defaults of 1 are left out.
inline void cursor_position(std::string& out, int x, int y) {
    out += kCsi;
    if (y != 1 || x != 1) out += std::to_string(y);
    if (x != 1) {
        out += ';';
        out += std::to_string(x);
    }
    out += 'H';
}

// CSI n <final>, with n left out when it is the default of 1.
inline void csi_count(std::string& out, int n, char final_byte) {
    out += kCsi;
    if (n != 1) out += std::to_string(n);
    out += final_byte;
}

inline void cursor_forward(std::string& out, int n) { csi_count(out, n, 'C'); }   // CUF
inline void cursor_backward(std::string& out, int n) { csi_count(out, n, 'D'); }  // CUB
inline void cursor_down(std::string& out, int n) { csi_count(out, n, 'B'); }      // CUD
inline void cursor_up(std::string& out, int n) { csi_count(out, n, 'A'); }        // CUU
inline void cursor_column(std::string& out, int x) { csi_count(out, x, 'G'); }    // CHA
inline void cursor_row(std::string& out, int y) { csi_count(out, y, 'd'); }       // VPA
inline void insert_lines(std::string& out, int n) { csi_count(out, n, 'L'); }     // IL
inline void delete_lines(std::string& out, int n) { csi_count(out, n, 'M'); }     // DL
inline void erase_characters(std::string& out, int n) { csi_count(out, n, 'X'); } // ECH
inline void insert_characters(std::string& out, int n) { csi_count(out, n, '@'); } // ICH

// DECSTBM: scroll region rows top to bottom, a top of 1 left out.  It also
// homes the cursor.
inline void scroll_region(std::string& out, int top, int bottom) {
    out += kCsi;
    if (top != 1) out += std::to_string(top);
    out += ';';
    out += std::to_string(bottom);
    out += 'r';
}

}  // namespace ahn::console::seq
