// The text screen the program finds: where its cells are and how many
// there are.  The program never sets a video mode; it draws in the one in
// use if that is an 80-column text mode.
#pragma once

#include <cstdint>

namespace ahn::dos {

// What the BIOS says of the screen: int 10h's mode and the BIOS data
// area's columns, rows and the active page's start in text memory.
struct VideoState {
    std::uint8_t mode = 3;
    std::uint16_t columns = 80;
    std::uint16_t rows = 25;
    std::uint16_t page_start = 0;  // a byte offset into text memory
    std::uint8_t page = 0;         // the active display page
};

struct Display {
    bool usable = false;
    std::uint16_t segment = 0xB800;  // colour text; 0xB000 monochrome
    std::uint16_t page_start = 0;
    std::uint8_t page = 0;       // for the BIOS's cursor calls
    std::uint16_t columns = 80;  // the stride of a row, 80 or more
    std::uint16_t rows = 25;     // 25 or more: the screen stands top left
    bool monochrome = false;

    // The byte offset of the cell at 0-based column x, row y.
    std::uint16_t offset(int x, int y) const { return static_cast<std::uint16_t>(page_start + 2 * (y * columns + x)); }
};

// Colour text (modes 2 and 3) and monochrome (mode 7), at least 80 by 25;
// anything else, graphics or 40 columns, is not usable.
constexpr Display display_for(const VideoState& v) {
    Display d;
    const bool text = v.mode == 2 || v.mode == 3 || v.mode == 7;
    d.usable = text && v.columns >= 80 && v.rows >= 25;
    d.monochrome = v.mode == 7;
    d.segment = d.monochrome ? 0xB000 : 0xB800;
    d.page_start = v.page_start;
    d.page = v.page;
    d.columns = v.columns;
    d.rows = v.rows;
    return d;
}

}  // namespace ahn::dos
