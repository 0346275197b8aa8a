// Finds the cells a terminal without back-colour erase (GNU screen) shows in
// its default background: those an erase or a line or character shift
// blanked (ED, EL, ECH, IL, DL, ICH, DCH, a line feed that scrolls) and that
// no glyph was written to since.
//
// libvterm has back-colour erase and fills such cells with the whole pen,
// underline included, so the terminal here underlines around every piece of
// the stream that is neither glyphs nor SGR nor REP: a cell still underlined
// afterwards was last set by one of those pieces.  The presenter never
// underlines, so the mark cannot come from the program's own colours.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "pty_session.h"
#include "stream_check.h"

namespace ahn::test {

class EraseMarkingTerminal {
public:
    // With `mark` false the bytes go in as they are.
    void feed(std::string_view bytes, bool mark = true) {
        if (!mark) {
            vt_.feed(bytes);
            return;
        }
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t end = i + 1;
            bool writes_glyphs = printable(bytes[i]);
            Csi csi;
            if (writes_glyphs) {
                while (end < bytes.size() && printable(bytes[end])) ++end;
            } else if (parse_csi(bytes, i, csi)) {
                end = csi.end;
                writes_glyphs = csi.final_byte == 'm' || csi.final_byte == 'b';  // SGR, REP
            } else if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] != '[') {
                end = i + 2;  // an escape of two bytes, as the reverse index (ESC M)
            }
            const std::string_view piece = bytes.substr(i, end - i);
            if (writes_glyphs) {
                vt_.feed(piece);
            } else {
                vt_.feed("\x1b[4m");
                vt_.feed(piece);
                vt_.feed("\x1b[24m");
            }
            i = end;
        }
    }

    VtScreen screen() const { return vt_.screen(); }
    int scrollback_lines() const { return vt_.scrollback_lines(); }

private:
    // A glyph's byte: printable ASCII or any byte of a UTF-8 or code page 437 glyph.
    static bool printable(char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b != 0x7F;
    }

    VtReplay vt_{80, 25};
};

// Every cell of the 80x25 screen was last set by a glyph written to it.
inline ::testing::AssertionResult every_cell_written(const VtScreen& s) {
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            if (!s.at(x, y).underline) continue;
            return ::testing::AssertionFailure()
                   << "cell (" << x << ", " << y << ") was blanked by an erase or a shift and not written after: "
                   << "without back-colour erase it shows the default background";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace ahn::test
