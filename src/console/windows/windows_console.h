// The console operations on a real Windows console: the screen model takes
// every drawing call, and whenever the program waits (for a key or a delay)
// and when it ends, only the cells that changed go to the console with
// WriteConsoleOutputW.  Keys come from ReadConsoleInputW as the PC's bytes.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "console/console.h"
#include "console/keys.h"
#include "console/port.h"
#include "console/screen.h"
#include "console/window.h"
#include "console/windows/console_modes.h"

namespace ahn::console {

class WindowsConsole final : public Device {
public:
    // `output` is a console.  The keys come from `input` when it is a
    // console too; otherwise from `keys_port` (a pipe or a file), decoded as
    // a terminal's bytes, an ESC alone waiting `lone_escape_ms` for more; its
    // end gives Escape.
    WindowsConsole(HANDLE input, HANDLE output, std::unique_ptr<Port> keys_port, int lone_escape_ms);
    ~WindowsConsole() override { close(); }
    WindowsConsole(const WindowsConsole&) = delete;
    WindowsConsole& operator=(const WindowsConsole&) = delete;

    // Raw keys, Ctrl-C a key, and the control handler in place.
    void open() override;
    // The last frame; then the modes, the cursor's shape and the colours
    // come back, the screen stays and the cursor where the program left it.
    void close() override;

    void clrscr() override { screen_.clrscr(); }
    void gotoxy(int x, int y) override { screen_.gotoxy(x, y); }
    void textcolor(int c) override { screen_.textcolor(c); }
    void textbackground(int c) override { screen_.textbackground(c); }
    void cprintf(const char* s) override { screen_.cprintf(s); }
    void insline() override { screen_.insline(); }
    void delline() override { screen_.delline(); }
    void setcursortype(int t) override { cursor_type_ = t; }
    void delay(unsigned ms) override;
    int getch() override;

private:
    // Brings the console up to date with the model, or shows the notice in a
    // window too small for the screen.
    void show();
    void paint_changes();
    void show_cursor();
    void show_notice();
    // Blanks the window in light grey on black.
    void clear_window();
    // Takes the window's size; a new size repaints everything.
    void check_window();
    // Console events are waiting to be read (keys typed ahead).
    bool console_input_pending() const;
    void read_console_keys();
    void read_port_keys();

    HANDLE input_;
    HANDLE output_;
    std::unique_ptr<Port> keys_port_;
    ConsoleModes modes_;
    Screen screen_;
    // Its keys come from a pipe, not typed here: an ESC that opens no
    // sequence is Escape, whatever follows it in the same read.
    KeyDecoder decoder_{InputCharset::Utf8, KeySource::Remote};
    std::deque<std::uint8_t> keys_;

    static int index(int x, int y) { return (y - 1) * kColumns + (x - 1); }

    // What the console shows of the screen; `painted_` false: nothing known.
    std::array<Cell, kColumns * kRows> shown_{};
    bool painted_ = false;
    // The cursor as last set; `cursor_shown_` false: not known.
    CONSOLE_CURSOR_INFO shown_cursor_{};
    COORD shown_at_{0, 0};
    bool cursor_shown_ = false;
    bool notice_shown_ = false;
    COORD origin_{0, 0};  // the window's top-left cell in the buffer
    WindowSize window_;
    bool window_known_ = false;
    int cursor_type_ = 2;
    bool input_ended_ = false;
    bool open_ = false;
    int escape_ms_ = 0;
    LARGE_INTEGER frequency_{};
};

}  // namespace ahn::console
