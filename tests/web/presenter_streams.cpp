// Writes, as JSON on stdout, what the presenter sends on every profile, for
// xterm.js to be held to the same rule as libvterm (no line pushed into the
// scrollback, the screens as the model has them): per profile the program's
// whole key script frame by frame with the model's text after each, and
// random sessions whole with the text they end on.  Bytes as UTF-8 text
// (code page 437 glyphs as their characters, the sequences as they are).

#include <cstdio>
#include <random>
#include <string>

#include "console/cp437.h"
#include "console/presenter.h"
#include "presenter_sessions.h"
#include "terminal_profiles.h"

namespace {

using namespace ahn::console;

void append_json_string(std::string& out, const std::string& utf8) {
    out += '"';
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// The model's glyphs, row by row; with `skip_last` the cell (80, 25) as a
// space, where the presenter cannot write it (see same_screen), and in code
// page 437 the glyph of 127 as the '?' that stands for it.
std::string text_of(const Screen& s, bool skip_last, bool cp437) {
    std::string text;
    for (int y = 1; y <= kRows; ++y) {
        if (y > 1) text += '\n';
        for (int x = 1; x <= kColumns; ++x) {
            const std::uint8_t g = s.at(x, y).glyph;
            const bool skipped = skip_last && x == kColumns && y == kRows;
            if (cp437 && (g < 32 || g == 127)) text += '?';
            else
                append_code_point_utf8(text, g == ' ' || skipped ? U' ' : cp437_to_unicode(g));
        }
    }
    return text;
}

std::string frame_json(const std::string& bytes, const Screen& s, bool skip_last, bool cp437) {
    std::string out = "{\"bytes\":";
    append_json_string(out, bytes);
    out += ",\"text\":";
    append_json_string(out, text_of(s, skip_last, cp437));
    return out + "}";
}

std::string profile_json(const ahn::test::NamedTerminal& t) {
    const OutputProfile profile = ahn::test::profile_of(t);
    const bool cp437 = profile.charset == Charset::Cp437;
    const auto skip_last = [&](const Screen& s) {
        return profile.ansi_sys_cursor && !profile.char_edit && s.at(kColumns, kRows).glyph != ' ';
    };
    std::string out = "{\"name\":\"" + std::string(t.name) + "\",\"script\":[";
    Presenter presenter(profile);
    bool first = true;
    for (const auto& [screen, shifts] : ahn::test::program_frames()) {
        const std::string bytes = ahn::test::as_utf8_stream(profile, presenter.frame(screen, shifts, false));
        out += (first ? "" : ",") + frame_json(bytes, screen, skip_last(screen), cp437);
        first = false;
    }
    out += "],\"sessions\":[";
    std::mt19937 rng(1234);
    for (int session = 0; session < 20; ++session) {
        Screen model;
        Presenter p(profile);
        bool cursor_visible = true;
        std::string bytes;
        for (int frame = 0; frame < 60; ++frame) {
            const int ops = ahn::test::random_operation_count(rng);
            for (int i = 0; i < ops; ++i) ahn::test::random_operation(rng, model, cursor_visible);
            bytes += ahn::test::as_utf8_stream(profile, p.frame(model, model.take_shifts(), cursor_visible));
        }
        out += (session ? "," : "") + frame_json(bytes, model, skip_last(model), cp437);
    }
    return out + "]}";
}

}  // namespace

int main() {
    std::string out = "[";
    bool first = true;
    for (const ahn::test::NamedTerminal& t : ahn::test::kEveryTerminal) {
        out += (first ? "" : ",") + profile_json(t);
        first = false;
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
