// Every output profile the console can choose, named by the terminal that
// chooses it, for the tests that hold each one to the same rule.
#pragma once

#include <ostream>
#include <string>

#include "console/cp437.h"
#include "console/environment.h"
#include "console/profile.h"
#include "screen_compare.h"

namespace ahn::test {

// A profile by the TERM (and the variables beside it) that chooses it, with
// the two things the console adds from elsewhere: a terminal that said it
// repeats glyphs, and a stream recorded for playback.
struct NamedTerminal {
    const char* name;
    console::Environment env;
    console::Repeat repeat = console::Repeat::None;
    bool bare_line_feed = true;
};

inline constexpr NamedTerminal kEveryTerminal[] = {
    {"xterm", {.term = "xterm"}},
    {"xterm_256color", {.term = "xterm-256color"}},
    {"xterm_truecolor", {.term = "xterm-256color", .colorterm = "truecolor"}},
    {"xterm_with_rep", {.term = "xterm-256color"}, console::Repeat::Any},
    {"tmux", {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0"}, console::Repeat::AsciiOnly},
    {"gnu_screen", {.term = "screen", .sty = "1.pts-0.host"}},
    {"linux", {.term = "linux"}},
    {"recorded", {.term = "xterm-256color"}, console::Repeat::None, false},
    {"ansi_sys", {.term = "ansi.sys"}},
    {"ansisysk", {.term = "ansisysk"}},
    {"nansi_sys", {.term = "nansi.sys"}},
    {"pcansi", {.term = "pcansi"}},
    {"ansi", {.term = "ansi"}},
    {"ansi80x25", {.term = "ansi80x25"}},
    {"ansi_bbs", {.term = "ansi-bbs"}},
    {"syncterm", {.term = "syncterm"}},
};

inline void PrintTo(const NamedTerminal& t, std::ostream* os) { *os << t.name; }

inline console::OutputProfile profile_of(const NamedTerminal& t) {
    console::OutputProfile p = console::choose_profile(t.env);
    p.repeat = t.repeat;
    p.bare_line_feed = t.bare_line_feed;
    return p;
}

// What a UTF-8 terminal is fed: a code page 437 stream's glyph bytes as
// their characters (every sequence is ASCII).
inline std::string as_utf8_stream(const console::OutputProfile& p, const std::string& bytes) {
    return p.charset == console::Charset::Cp437 ? cp437_stream_as_utf8(bytes) : bytes;
}

// Code page 437 has no byte for the glyph of 127 (DEL would act, not show),
// so the presenter writes a '?' there; the terminal's screen takes the
// model's glyph where it shows that.
inline VtScreen with_unsendable_glyphs(const console::Screen& model, VtScreen vt, const console::OutputProfile& p) {
    if (p.charset != console::Charset::Cp437) return vt;
    for (int y = 1; y <= console::kRows; ++y) {
        for (int x = 1; x <= console::kColumns; ++x) {
            VtCell& v = vt.cells[static_cast<std::size_t>((y - 1) * vt.cols + (x - 1))];
            const std::uint8_t g = model.at(x, y).glyph;
            if ((g < 32 || g == 127) && v.ch == U'?') v.ch = console::cp437_to_unicode(g);
        }
    }
    return vt;
}

}  // namespace ahn::test
