// The console device on a real Windows console: model in, changed cells and keys through the console API.

#include "console/windows/windows_console.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/waits.h"
#include "console/windows/key_events.h"

namespace ahn::console::windows {

namespace {

// The cursor as the PC's cursor types draw it: 0 hidden, 1 a solid block,
// 2 the normal underline (the console's own size for it).
CONSOLE_CURSOR_INFO cursor_for(int type, const CONSOLE_CURSOR_INFO& normal) {
    CONSOLE_CURSOR_INFO info = normal;
    info.bVisible = type != 0;
    if (type == 1) info.dwSize = 100;
    return info;
}

CHAR_INFO char_info(const Cell& cell) {
    CHAR_INFO c{};
    c.Char.UnicodeChar = static_cast<WCHAR>(cp437_to_unicode(cell.glyph));
    // A PC attribute is a console attribute bit for bit, blink becoming the
    // bright background as on a PC with blinking switched off.
    c.Attributes = cell.attribute;
    return c;
}

}  // namespace

WindowsConsole::WindowsConsole(HANDLE input, HANDLE output, std::unique_ptr<Port> keys_port, int lone_escape_ms)
    : input_(input),
      output_(output),
      keys_port_(std::move(keys_port)),
      modes_(keys_port_ ? INVALID_HANDLE_VALUE : input, output),
      escape_ms_(lone_escape_ms) {
    QueryPerformanceFrequency(&frequency_);
}

void WindowsConsole::open() {
    if (open_) return;
    open_ = true;
    modes_.take();
    if (keys_port_) keys_port_->take();
    // The credit's pace is many 10 ms waits; the system's default tick of
    // 15.6 ms would stretch every one of them.
    timeBeginPeriod(1);
    check_window();
}

void WindowsConsole::close() {
    if (!open_) return;
    show();
    open_ = false;
    modes_.give_back();
    if (keys_port_) keys_port_->give_back({});
    timeEndPeriod(1);
}

// Anchored in a chain of delays, as on a terminal (waits.h).
void WindowsConsole::delay(unsigned ms) {
    const std::int64_t deadline = delays_.next(now_us(), std::int64_t{ms} * 1000);
    show();
    for (;;) {
        const std::int64_t left = deadline - now_us();
        if (left <= 0) return;
        Sleep(static_cast<DWORD>(std::max<std::int64_t>(1, left / 1000)));
    }
}

std::int64_t WindowsConsole::now_us() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::int64_t>(now.QuadPart / frequency_.QuadPart * 1'000'000 +
                                     now.QuadPart % frequency_.QuadPart * 1'000'000 / frequency_.QuadPart);
}

// A burst of keys costs one frame: the console is brought up to date only
// when the program would wait for the next key.
int WindowsConsole::getch() {
    delays_.key_read();
    while (keys_.empty()) {
        if (input_ended_ || !console_input_pending()) show();
        if (input_ended_) {
            // Without input the program can only be ended: every key is Escape.
            keys_.push_back(27);
        } else if (keys_port_) {
            read_port_keys();
        } else {
            read_console_keys();
        }
    }
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}

bool WindowsConsole::console_input_pending() const {
    DWORD events = 0;
    return !keys_port_ && GetNumberOfConsoleInputEvents(input_, &events) && events > 0;
}

void WindowsConsole::show() {
    if (!modes_.taken()) return;  // the control handler gave the console back
    screen_.take_shifts();        // the cells say it all; nothing is scrolled
    check_window();
    if (!holds_screen(window_)) {
        if (!notice_shown_) show_notice();
        return;
    }
    paint_changes();
    show_cursor();
}

void WindowsConsole::check_window() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    const WindowSize size =
        usable_size(info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1);
    if (window_known_ && size == window_) return;
    window_known_ = true;
    window_ = size;
    origin_ = {info.srWindow.Left, info.srWindow.Top};
    painted_ = false;
    notice_shown_ = false;
    // Below the screen if the window has room, else on its last row.
    const int below = std::min(window_.rows - 1, kRows);
    modes_.set_exit_position({origin_.X, static_cast<SHORT>(origin_.Y + below)});
}

void WindowsConsole::clear_window() {
    for (int y = 0; y < window_.rows; ++y) {
        const COORD at{origin_.X, static_cast<SHORT>(origin_.Y + y)};
        DWORD done = 0;
        FillConsoleOutputCharacterW(output_, L' ', static_cast<DWORD>(window_.cols), at, &done);
        FillConsoleOutputAttribute(output_, kStartAttribute, static_cast<DWORD>(window_.cols), at, &done);
    }
}

void WindowsConsole::paint_changes() {
    const bool whole = !painted_;
    if (whole) {
        clear_window();  // beyond the screen, in a larger window
        painted_ = true;
        cursor_shown_ = false;
    }
    std::vector<CHAR_INFO> row;
    for (int y = 1; y <= kRows; ++y) {
        // The row's changed cells, from the first to the last of them, in one
        // write; every cell of every row on the first frame.
        int first = whole ? 1 : 0, last = whole ? kColumns : -1;
        for (int x = 1; x <= kColumns && !whole; ++x) {
            if (screen_.at(x, y) == shown_[index(x, y)]) continue;
            if (last < 0) first = x;
            last = x;
        }
        if (last < 0) continue;
        row.clear();
        for (int x = first; x <= last; ++x) {
            row.push_back(char_info(screen_.at(x, y)));
            shown_[index(x, y)] = screen_.at(x, y);
        }
        const auto top = static_cast<SHORT>(origin_.Y + y - 1);
        SMALL_RECT rect{static_cast<SHORT>(origin_.X + first - 1), top, static_cast<SHORT>(origin_.X + last - 1), top};
        WriteConsoleOutputW(output_, row.data(), COORD{static_cast<SHORT>(row.size()), 1}, COORD{0, 0}, &rect);
    }
}

void WindowsConsole::show_cursor() {
    const CONSOLE_CURSOR_INFO info = cursor_for(cursor_type_, modes_.saved_cursor());
    const COORD at{static_cast<SHORT>(origin_.X + screen_.cursor_x() - 1),
                   static_cast<SHORT>(origin_.Y + screen_.cursor_y() - 1)};
    const bool same_shape =
        cursor_shown_ && shown_cursor_.bVisible == info.bVisible && shown_cursor_.dwSize == info.dwSize;
    if (!same_shape) SetConsoleCursorInfo(output_, &info);
    // A hidden cursor stays where it was: moving it would show nothing.
    if (info.bVisible && (!same_shape || shown_at_.X != at.X || shown_at_.Y != at.Y)) {
        SetConsoleCursorPosition(output_, at);
        shown_at_ = at;
    }
    shown_cursor_ = info;
    cursor_shown_ = true;
}

void WindowsConsole::show_notice() {
    clear_window();
    const std::string text = size_notice_text(window_, window_.cols);
    std::vector<CHAR_INFO> row;
    for (char c : text) row.push_back(char_info(Cell{static_cast<std::uint8_t>(c), kStartAttribute}));
    if (!row.empty()) {
        SMALL_RECT rect{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + row.size() - 1), origin_.Y};
        WriteConsoleOutputW(output_, row.data(), COORD{static_cast<SHORT>(row.size()), 1}, COORD{0, 0}, &rect);
    }
    const CONSOLE_CURSOR_INFO hidden = cursor_for(0, modes_.saved_cursor());
    SetConsoleCursorInfo(output_, &hidden);
    cursor_shown_ = false;
    SetConsoleCursorPosition(output_, COORD{origin_.X, static_cast<SHORT>(origin_.Y + (window_.rows >= 2 ? 1 : 0))});
    notice_shown_ = true;
}

void WindowsConsole::read_console_keys() {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(input_, records, 64, &count)) {
        input_ended_ = true;
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            show();
        } else if (r.EventType == KEY_EVENT) {
            const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
            append_pc_keys(KeyEvent{k.bKeyDown != FALSE, k.wRepeatCount, k.wVirtualKeyCode, k.wVirtualScanCode,
                                    static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState},
                           keys_);
        }
    }
}

void WindowsConsole::read_port_keys() {
    const int timeout = key_wait_ms(decoder_.wait(), escape_ms_);
    std::string bytes;
    switch (keys_port_->read(bytes, timeout)) {
        case Port::ReadResult::Data: decoder_.feed(bytes, keys_); break;
        case Port::ReadResult::Timeout: decoder_.timeout(keys_); break;
        case Port::ReadResult::End:
            decoder_.timeout(keys_);
            input_ended_ = true;
            break;
        case Port::ReadResult::Event: break;
    }
}

}  // namespace ahn::console::windows
