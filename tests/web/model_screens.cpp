// Writes, as JSON on stdout, the screens the model console draws for the
// web tests to hold the page's terminal against: the title page, the
// information page after 0 to 14 presses of 2 and after an 8 back, every
// frame of the closing credit and the finished credit, the VGA palette and
// the glyphs of code page 437.
// A screen is its 2000 glyphs as Unicode text, its attributes as two hex
// digits a cell, and the cursor.

#include <cstdio>
#include <string>

#include "console/cp437.h"
#include "console/screen.h"
#include "console/sequences.h"
#include "expected_screens.h"
#include "model_console.h"

namespace {

using ahn::console::Screen;

void append_json_char(std::string& out, char32_t c) {
    if (c == U'"' || c == U'\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
    } else {
        ahn::console::append_code_point_utf8(out, c);
    }
}

std::string screen_json(const Screen& s) {
    std::string text, attributes;
    for (int y = 1; y <= ahn::console::kRows; ++y) {
        for (int x = 1; x <= ahn::console::kColumns; ++x) {
            const ahn::console::Cell& c = s.at(x, y);
            append_json_char(text, c.glyph == ' ' ? U' ' : ahn::console::cp437_to_unicode(c.glyph));
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c.attribute);
            attributes += hex;
        }
    }
    return "{\"text\":\"" + text + "\",\"attributes\":\"" + attributes + "\",\"cursor\":[" +
           std::to_string(s.cursor_x()) + "," + std::to_string(s.cursor_y()) + "]}";
}

// The credit's frames as the program reaches it: after the information
// page, whose status line leaves light cyan on black.
std::string credit_frames_json() {
    ahn::test::ModelConsole model;
    ahn::test::ScopedDevice scoped(model);
    model.textcolor(11);
    model.textbackground(0);
    kalyxon();
    std::string out = "[";
    for (const Screen& frame : model.frames) out += (out.size() > 1 ? "," : "") + screen_json(frame);
    return out + "]";
}

}  // namespace

int main() {
    std::string out = "{\"palette\":[";
    for (int i = 0; i < 16; ++i) out += (i ? "," : "") + std::to_string(ahn::console::seq::kVgaPalette[i]);
    // The glyph of each code page 437 byte, which the page's keys are held against.
    out += "],\"cp437\":[";
    for (int b = 0; b < 256; ++b)
        out += (b ? "," : "") + std::to_string(ahn::console::cp437_to_unicode(static_cast<std::uint8_t>(b)));
    out += "],\"title\":" + screen_json(ahn::test::title_page());
    out += ",\"viewer\":[";
    for (int presses = 0; presses <= 14; ++presses)
        out += (presses ? "," : "") + screen_json(ahn::test::viewer_after(std::string(presses, '2')));
    out += "],\"back\":" + screen_json(ahn::test::viewer_after(std::string(14, '2') + "8"));
    out += ",\"credit_frames\":" + credit_frames_json();
    out += ",\"credit\":" + screen_json(ahn::test::credit_screen()) + "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
