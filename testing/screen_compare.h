// Compares what a terminal emulator shows with the console's screen model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/cp437.h"
#include "console/screen.h"
#include "console/sequences.h"
#include "pty_session.h"

namespace ahn::test {

// The ANSI colour index a PC colour shows as (bright ones as 8-15).
inline int expected_colour(int pc_color) { return console::seq::ansi_color(pc_color & 7) + (pc_color >= 8 ? 8 : 0); }

// Every cell's glyph and colours, and the cursor when it shows.  A blank's
// foreground cannot be seen, so only its background counts.  The model
// stands in the top-left corner of a terminal that may be larger.
inline ::testing::AssertionResult matches_model(const console::Screen& model, bool cursor_visible, const VtScreen& vt,
                                                bool bright_as_bold = false) {
    using namespace console;
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = model.at(x, y);
            const VtCell& v = vt.at(x, y);
            const char32_t want = c.glyph == ' ' ? U' ' : cp437_to_unicode(c.glyph);
            const int fg = bright_as_bold ? effective_fg(v) : v.fg;
            bool ok = v.ch == want && v.bg == seq::ansi_color(background_of(c.attribute)) && !v.reverse && !v.underline;
            if (c.glyph != ' ')
                ok = ok && fg == expected_colour(foreground_of(c.attribute)) && v.blink == blink_of(c.attribute);
            if (!ok) {
                return ::testing::AssertionFailure()
                       << "cell (" << x << ", " << y << "): model glyph " << int(c.glyph) << " attr "
                       << int(c.attribute) << ", terminal U+" << std::hex << uint32_t(v.ch) << std::dec << " fg "
                       << v.fg << " bg " << v.bg << (v.bold ? " bold" : "") << (v.blink ? " blink" : "")
                       << "\nterminal:\n"
                       << vt.text();
            }
        }
    }
    if (vt.cursor_visible != cursor_visible)
        return ::testing::AssertionFailure() << "cursor " << (vt.cursor_visible ? "shows" : "is hidden");
    if (cursor_visible && (vt.cursor_col != model.cursor_x() || vt.cursor_row != model.cursor_y())) {
        return ::testing::AssertionFailure() << "cursor at (" << vt.cursor_col << ", " << vt.cursor_row << "), model ("
                                             << model.cursor_x() << ", " << model.cursor_y() << ")";
    }
    return ::testing::AssertionSuccess();
}

// Reads output until the terminal shows `model` with the cursor hidden; when
// it never does, the difference is the failure's message.
inline ::testing::AssertionResult shows(PtySession& session, const console::Screen& model,
                                        bool bright_as_bold = false) {
    session.wait_until(
        [&](const VtScreen& s) { return static_cast<bool>(matches_model(model, false, s, bright_as_bold)); });
    return matches_model(model, false, session.screen(), bright_as_bold);
}

// A code page 437 stream as a UTF-8 terminal would need it.  Every escape
// sequence the program sends is ASCII, so only glyph bytes change.
inline std::string cp437_stream_as_utf8(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) out += c;
        else
            console::append_utf8(out, b);
    }
    return out;
}

}  // namespace ahn::test
