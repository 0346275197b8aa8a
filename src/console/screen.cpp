// The 80x25 screen model and the PC console's drawing rules.

#include "console/screen.h"

#include <algorithm>

namespace ahn::console {

void Screen::fill(Attribute a) { cells_.fill(Cell{' ', a}); }

void Screen::clrscr() {
    fill(attribute_);
    cursor_x_ = 1;
    cursor_y_ = 1;
    shifts_.clear();
}

void Screen::gotoxy(int x, int y) {
    // A position off the screen is ignored, as on the PC.
    if (x < 1 || x > kColumns || y < 1 || y > kRows) return;
    cursor_x_ = x;
    cursor_y_ = y;
}

void Screen::textcolor(int c) {
    // Low four bits are the foreground, bit 7 is blink; the background stays.
    attribute_ = static_cast<Attribute>((attribute_ & 0x70) | (c & 0x0F) | (c & 0x80));
}

void Screen::textbackground(int c) { attribute_ = static_cast<Attribute>((attribute_ & 0x8F) | ((c & 0x07) << 4)); }

void Screen::blank_row(int y) {
    auto first = cells_.begin() + index(1, y);
    std::fill(first, first + kColumns, Cell{' ', attribute_});
}

void Screen::scroll_up() {
    std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    blank_row(kRows);
    record({LineShift::Kind::Delete, 1});
}

void Screen::line_feed() {
    if (cursor_y_ == kRows) {
        scroll_up();
    } else {
        ++cursor_y_;
    }
}

void Screen::put(std::uint8_t glyph) {
    cells_[index(cursor_x_, cursor_y_)] = Cell{glyph, attribute_};
    if (cursor_x_ < kColumns) {
        ++cursor_x_;
        return;
    }
    cursor_x_ = 1;
    line_feed();
}

void Screen::cprintf(std::string_view bytes) {
    for (char ch : bytes) {
        auto byte = static_cast<std::uint8_t>(ch);
        if (byte == 0) break;  // the string ends at its NUL
        if (byte == 10) {
            line_feed();
        } else if (byte == 13) {
            cursor_x_ = 1;
        } else {
            put(byte);
        }
    }
}

void Screen::insline() {
    auto row = cells_.begin() + index(1, cursor_y_);
    std::copy_backward(row, cells_.end() - kColumns, cells_.end());
    blank_row(cursor_y_);
    record({LineShift::Kind::Insert, cursor_y_});
}

void Screen::delline() {
    auto row = cells_.begin() + index(1, cursor_y_);
    std::copy(row + kColumns, cells_.end(), row);
    blank_row(kRows);
    record({LineShift::Kind::Delete, cursor_y_});
}

void Screen::record(LineShift shift) {
    // The list only saves bytes on the terminal; past a screenful of shifts a
    // redraw is as cheap, so the list is dropped rather than left to grow.
    if (shifts_.size() >= kMaxShifts) shifts_.clear();
    shifts_.push_back(shift);
}

std::vector<LineShift> Screen::take_shifts() {
    std::vector<LineShift> taken;
    taken.swap(shifts_);
    return taken;
}

}  // namespace ahn::console
