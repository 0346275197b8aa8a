// The console operations on a PC under DOS: the screen model takes every
// drawing call, and whenever the program waits (for a key or a delay) and
// when it ends, the cells that changed go straight into text memory.  Keys
// come from the BIOS (int 16h), or from standard input when DOS has it
// redirected from a file; waits are timed by the timer chip.
#pragma once

#include <array>
#include <cstdint>

#include "console/dos/display.h"
#include "console/dos/pit_clock.h"
#include "console/screen_device.h"

namespace ahn::dos {

class DosConsole final : public console::ScreenDevice {
public:
    // `keys_from_file`: standard input is not the keyboard; its bytes are
    // the keys and its end is Escape.
    DosConsole(const Display& display, bool keys_from_file);
    ~DosConsole() override { close(); }
    DosConsole(const DosConsole&) = delete;
    DosConsole& operator=(const DosConsole&) = delete;

    // Takes the colours under the cursor, the cursor's shape and the cells
    // shown; puts the Ctrl-Break handler in place.
    void open() override;
    // The last frame, the cursor's own shape, and the handler taken back.
    void close() override;

    // The clear also notes its colours, for the rows and columns beyond 80x25.
    void clrscr() override;
    void setcursortype(int t) override { cursor_type_ = t; }
    void delay(unsigned ms) override;
    int getch() override;

private:
    void show();
    void paint_changes();
    void blank_beyond();
    void show_cursor();
    std::uint16_t shape_for(int type) const;
    std::uint32_t now();
    void wait_clocks(std::uint32_t wait);
    int next_key();
    void read_keyboard();
    void read_file();

    static int index(int x, int y) { return (y - 1) * console::kColumns + (x - 1); }

    Display display_;
    bool keys_from_file_;
    std::array<console::Cell, console::kColumns * console::kRows> shown_{};

    // Keys read but not yet taken: an extended key is two.
    std::uint8_t keys_[64] = {};
    int key_first_ = 0;
    int key_count_ = 0;
    bool input_ended_ = false;

    int cursor_type_ = 2;
    int shown_type_ = -1;  // -1: not set yet
    int shown_x_ = 0;
    int shown_y_ = 0;
    std::uint16_t normal_shape_ = 0x0607;

    // A clear reaches the rows and columns beyond the 80x25 screen too.
    bool blank_beyond_ = false;
    console::Attribute clear_attribute_ = console::kStartAttribute;

    PitClock clock_;
    bool chained_ = false;
    std::uint32_t deadline_ = 0;

    std::uint16_t old_break_offset_ = 0;
    std::uint16_t old_break_segment_ = 0;
    std::uint8_t old_break_check_ = 0;
    bool open_ = false;
};

}  // namespace ahn::dos
