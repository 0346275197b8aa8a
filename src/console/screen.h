// The 80x25 text screen as the program sees it: cells, cursor and the
// current colours.  Pure data and the console's drawing rules; no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ahn::console {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// A colour attribute as the PC keeps it: bits 0-3 foreground, bits 4-6
// background, bit 7 blink.
using Attribute = std::uint8_t;

constexpr Attribute make_attribute(int foreground, int background, bool blink = false) {
    return static_cast<Attribute>((foreground & 0x0F) | ((background & 0x07) << 4) | (blink ? 0x80 : 0));
}
constexpr int foreground_of(Attribute a) { return a & 0x0F; }
constexpr int background_of(Attribute a) { return (a >> 4) & 0x07; }
constexpr bool blink_of(Attribute a) { return (a & 0x80) != 0; }

// A terminal cannot report the cell under the cursor, so the console starts
// in light grey on black.
constexpr Attribute kStartAttribute = make_attribute(7, 0);

struct Cell {
    std::uint8_t glyph = ' ';
    Attribute attribute = kStartAttribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// One whole-row shift, in the order the program made it.  The presenter
// replays these on the terminal instead of redrawing the rows that moved.
struct LineShift {
    enum class Kind : std::uint8_t { Delete, Insert };
    Kind kind;
    int row;  // 1-based row the shift starts at
    friend bool operator==(const LineShift&, const LineShift&) = default;
};

class Screen {
public:
    Screen() { fill(kStartAttribute); }

    // The console operations, with the PC console's rules.
    void clrscr();
    void gotoxy(int x, int y);
    void textcolor(int c);
    void textbackground(int c);
    void cprintf(std::string_view bytes);
    void insline();
    void delline();

    const Cell& at(int x, int y) const { return cells_[static_cast<std::size_t>(index(x, y))]; }
    int cursor_x() const { return cursor_x_; }
    int cursor_y() const { return cursor_y_; }
    Attribute attribute() const { return attribute_; }

    // Row shifts since the last take; cleared by taking them.  A clear
    // screen drops them, since nothing of the old rows survives it.
    std::vector<LineShift> take_shifts();
    const std::vector<LineShift>& shifts() const { return shifts_; }

private:
    static int index(int x, int y) { return (y - 1) * kColumns + (x - 1); }
    void fill(Attribute a);
    void blank_row(int y);
    void put(std::uint8_t glyph);
    void line_feed();
    void scroll_up();
    void record(LineShift shift);

    static constexpr std::size_t kMaxShifts = 2 * kRows;

    std::array<Cell, kColumns * kRows> cells_{};
    int cursor_x_ = 1;
    int cursor_y_ = 1;
    Attribute attribute_ = kStartAttribute;
    std::vector<LineShift> shifts_;
};

}  // namespace ahn::console
