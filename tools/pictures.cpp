// Makes the README's pictures and the recording of a whole run from the real
// program: it runs it on a pseudo-terminal, plays a fixed key script at a
// person's pace, and takes the screens as libvterm shows them.
//
//   ahn_pictures AHN_BINARY OUTDIR
//
// writes OUTDIR/ahn-title.svg, ahn-info-top.svg, ahn-info-end.svg,
// ahn-credit.svg and ahn.cast.  Each screen is checked before it is kept, so
// a program that draws something else fails here instead of leaving a wrong
// picture in the repository.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "pictures_render.h"
#include "pty_session.h"

namespace {

using ahn::test::PtyOptions;
using ahn::test::PtySession;
using ahn::test::VtScreen;

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
    std::cout << "wrote " << path << '\n';
}

// Reads the terminal for ms, so the recording has the pause in it.
void hold(PtySession& s, int ms) { s.settle(ms, ms); }

void expect(bool ok, const std::string& what, const VtScreen& screen) {
    if (!ok) throw std::runtime_error(what + "; the screen shows:\n" + screen.text());
}

bool row_has(const VtScreen& s, int row, const std::string& text) {
    return s.row_text(row).find(text) != std::string::npos;
}

std::int64_t start_time() {
    // Lets a packager reproduce the file byte for byte apart from the timing.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) return std::atoll(epoch);
    return static_cast<std::int64_t>(std::time(nullptr));
}

int run(const std::string& binary, const std::string& dir) {
    const std::int64_t timestamp = start_time();
    PtySession s(PtyOptions{.argv = {binary}});

    // Title page, left for two seconds as a visitor would.
    expect(s.wait_until([](const VtScreen& v) { return row_has(v, 20, "PrEss A KeY!"); }), "no title page prompt",
           s.screen());
    hold(s, 2000);
    const VtScreen title = s.screen();
    s.send(" ");

    // Information page: the opening view, then line by line to the end.
    expect(s.wait_until([](const VtScreen& v) { return row_has(v, 25, "TURN NUMLOCK ON   2/8"); }),
           "no information page", s.screen());
    hold(s, 1500);
    const VtScreen top = s.screen();
    expect(row_has(top, 8, "Amber.:.Harbour.:.Nodes"), "the information page does not open at line 1", top);
    for (int i = 0; i < 14; ++i) {
        s.send("2");
        hold(s, 220);
    }
    // Line 37, the guest account, sits on row 23 once line 38 is the last shown.
    expect(s.wait_until([](const VtScreen& v) { return row_has(v, 23, "Handle=Guest...PW=Wisp"); }),
           "14 presses of 2 did not reach the last view", s.screen());
    hold(s, 1500);
    const VtScreen end = s.screen();
    // A few lines back and forth, as someone reading would.
    for (const char* key : {"8", "8", "8", "2"}) {
        s.send(key);
        hold(s, 350);
    }
    hold(s, 700);

    // Escape: the closing credit plays and the program ends.
    s.send("\x1b");
    const auto status = s.wait_exit(20000);
    if (!status) throw std::runtime_error("the program did not end after Escape");
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("the program ended with status " + std::to_string(*status));
    const VtScreen credit = s.screen();
    const auto at = credit.find("<\u00F2\u03B4\u03A3D B\u00A5: K\u00E0\u00A3\u00FFx\u00F6\u00F1");
    expect(at && at->first == 28 && at->second == 12, "the credit is not at column 28 of row 12", credit);
    expect(credit.cursor_col == 1 && credit.cursor_row == 13, "the cursor is not at the start of row 13", credit);

    using ahn::pictures::svg_of;
    write_file(dir + "/ahn-title.svg", svg_of(title, "AHN: the title page"));
    write_file(dir + "/ahn-info-top.svg", svg_of(top, "AHN: the information page, lines 1-24"));
    write_file(dir + "/ahn-info-end.svg", svg_of(end, "AHN: the information page after 14 presses of 2, lines 15-38"));
    write_file(dir + "/ahn-credit.svg", svg_of(credit, "AHN: the closing credit, left on the screen at the end"));

    ahn::pictures::CastHeader header;
    header.timestamp = timestamp;
    header.command = "ahn";
    header.title = "Amber Harbour Nodes";
    write_file(dir + "/ahn.cast", ahn::pictures::cast_of(header, s.output(), s.chunk_times));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " AHN_BINARY OUTDIR\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 1;
    }
}
