// make dos-pictures: the DOS program's three screens as DOSBox showed them,
// taken from its text memory by the capture helper and drawn as SVG by the
// README's picture renderer:
//   ahn_dos_pictures AHN.COM CAPTURE.COM WORK_DIR OUT_DIR
// writes OUT_DIR/ahn-dos-title.svg, ahn-dos-info.svg and ahn-dos-credit.svg.

#include <fstream>
#include <iostream>
#include <string>

#include "console/cp437.h"
#include "console/sequences.h"
#include "dos_run.h"
#include "pictures_render.h"

namespace {

using ahn::test::DosRecord;

// Text memory as the terminal screen the renderer draws: each attribute's
// colours by their ANSI index, bit 7 blink.
ahn::test::VtScreen screen_of(const DosRecord& r) {
    ahn::test::VtScreen s;
    s.cols = 80;
    s.rows = 25;
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const auto& c = r.at(x, y);
            ahn::test::VtCell v;
            v.ch = c.glyph == ' ' || c.glyph == 0 ? U' ' : ahn::console::cp437_to_unicode(c.glyph);
            const int fg = c.attribute & 0x0F;
            v.fg = ahn::console::seq::ansi_color(fg & 7) + (fg >= 8 ? 8 : 0);
            v.bg = ahn::console::seq::ansi_color((c.attribute >> 4) & 7);
            v.blink = (c.attribute & 0x80) != 0;
            s.cells.push_back(v);
        }
    }
    s.cursor_col = r.cursor_x;
    s.cursor_row = r.cursor_y;
    s.cursor_visible = !r.cursor_hidden();
    return s;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: ahn_dos_pictures AHN.COM CAPTURE.COM WORK_DIR OUT_DIR\n";
        return 2;
    }
    const auto run = ahn::test::run_in_dosbox(argv[3], argv[1], argv[2], ahn::test::dos_walk_script());
    // Key wait 1 shows the title page, 2 the information page's top.
    if (!run.final || run.key_waits.size() < 2) {
        std::cerr << "DOSBox gave no screens; see " << run.folder << "\n";
        return 1;
    }
    using ahn::pictures::svg_of;
    const std::string out = argv[4];
    const bool ok =
        write_file(out + "/ahn-dos-title.svg", svg_of(screen_of(run.key_waits[0]), "AHN on DOS: the title page")) &&
        write_file(out + "/ahn-dos-info.svg",
                   svg_of(screen_of(run.key_waits[1]), "AHN on DOS: the information page, lines 1-24")) &&
        write_file(out + "/ahn-dos-credit.svg",
                   svg_of(screen_of(*run.final), "AHN on DOS: the closing credit, left on the screen at the end"));
    if (!ok) std::cerr << "cannot write the pictures to " << out << "\n";
    return ok ? 0 : 1;
}
