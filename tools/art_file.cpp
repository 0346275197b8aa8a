#include "art_file.h"

#include <string_view>

#include "ahn.h"
#include "console/environment.h"
#include "console/presenter.h"
#include "console/sequences.h"
#include "model_console.h"

namespace ahn::tools {

namespace {

constexpr char kEndOfFile = '\x1a';

// SAUCE's character fields are padded with spaces, its one string (the
// font's name) with zeros.
void field(std::string& out, std::string_view text, std::size_t width, char pad = ' ') {
    std::string f(text.substr(0, width));
    f.resize(width, pad);
    out += f;
}

void number(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);  // little-endian
}

}  // namespace

std::string title_page_art() {
    test::ModelConsole model;
    console::use_device(&model);
    draw_ahn();
    console::use_device(nullptr);

    console::OutputProfile profile = console::choose_profile(console::Environment{"ansi.sys", nullptr, "cp437"});
    profile.bare_line_feed = false;  // a file, played back later
    console::Presenter presenter(profile);
    std::string out = presenter.frame(model.screen, {}, false);
    // A picture has no cursor to hide.
    const std::string_view hide = console::seq::kCursorHide;
    if (std::string_view(out).starts_with(hide)) out.erase(0, hide.size());
    out += presenter.release();
    out += console::seq::kCarriageReturn;
    out += console::seq::kLineFeed;
    return out;
}

std::string sauce_record(const Sauce& sauce) {
    std::string r = "SAUCE00";
    field(r, sauce.title, 35);
    field(r, sauce.author, 20);
    field(r, sauce.group, 20);
    field(r, sauce.date, 8);
    number(r, sauce.file_size, 4);
    number(r, 1, 1);   // DataType: character
    number(r, 1, 1);   // FileType: ANSi
    number(r, 80, 2);  // TInfo1: columns
    number(r, 25, 2);  // TInfo2: lines
    number(r, 0, 2);   // TInfo3
    number(r, 0, 2);   // TInfo4
    number(r, 0, 1);   // Comments: none
    // TFlags: blinking, not iCE colours (bit 0 clear); letter spacing 8
    // pixels (bits 1-2: 01); legacy aspect ratio (bits 3-4: 01), the
    // stretched pixels of a VGA text screen on a 4:3 monitor.
    number(r, 0x02 | 0x08, 1);
    field(r, "IBM VGA", 22, '\0');  // TInfoS: the font
    return r;
}

std::string title_page_file(const std::string& date) {
    std::string art = title_page_art();
    const Sauce sauce{"Amber Harbour Nodes", "", "AHN", date, static_cast<std::uint32_t>(art.size())};
    art += kEndOfFile;
    art += sauce_record(sauce);
    return art;
}

}  // namespace ahn::tools
