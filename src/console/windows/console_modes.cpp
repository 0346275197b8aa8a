// Saving and restoring the Windows console's modes, cursor and colours, and the control handler.

#include "console/windows/console_modes.h"

#include <algorithm>
#include <cstring>

namespace ahn::console::windows {

namespace {

// The one console the control handler puts back; the handler runs on a
// thread of its own, so it reads this with an interlocked exchange.
ConsoleModes* volatile g_active = nullptr;

}  // namespace

ConsoleModes::ConsoleModes(HANDLE input, HANDLE output) : input_(input), output_(output) {}

void ConsoleModes::take() {
    if (InterlockedExchange(&taken_, 1) == 1) return;
    if (input_ != INVALID_HANDLE_VALUE && GetConsoleMode(input_, &saved_input_mode_)) {
        input_saved_ = true;
        // Ctrl-C must reach getch as a key, so processed input goes; quick
        // edit and the insert mode keep whatever the user set.
        DWORD mode = saved_input_mode_ & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                           ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
        SetConsoleMode(input_, mode | ENABLE_WINDOW_INPUT);
    }
    if (output_ != INVALID_HANDLE_VALUE && GetConsoleMode(output_, &saved_output_mode_)) {
        output_saved_ = true;
        GetConsoleCursorInfo(output_, &saved_cursor_);
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(output_, &info)) saved_attributes_ = info.wAttributes;
    }
    g_active = this;
    static const bool registered = SetConsoleCtrlHandler(&ConsoleModes::on_control, TRUE) != FALSE;
    (void)registered;
}

void ConsoleModes::set_ending_bytes(HANDLE to, const char* bytes, std::size_t size) {
    // The handler reads the bytes on its own thread: none while they change.
    InterlockedExchange(&ending_size_, 0);
    ending_to_ = to;
    size = std::min(size, sizeof ending_bytes_);
    std::memcpy(ending_bytes_, bytes, size);
    InterlockedExchange(&ending_size_, static_cast<LONG>(size));
}

void ConsoleModes::give_back() {
    if (InterlockedExchange(&taken_, 0) == 0) return;
    if (input_saved_) SetConsoleMode(input_, saved_input_mode_);
    if (output_saved_) {
        SetConsoleMode(output_, saved_output_mode_);
        SetConsoleCursorInfo(output_, &saved_cursor_);
        SetConsoleTextAttribute(output_, saved_attributes_);
    }
    // The handler stays registered, doing nothing from now on: taking it
    // out from within itself (an ending by Ctrl-Break) breaks wine's list of
    // handlers.
    g_active = nullptr;
}

// Ctrl-Break, closing the window, logging off and shutting down end the
// process once the handlers return, without the program's exit handlers:
// the console is put back here.  Returning FALSE lets the system's own
// handler end the process as usual.
BOOL WINAPI ConsoleModes::on_control(DWORD event) {
    ConsoleModes* active = g_active;
    if (!active) return FALSE;
    if (event == CTRL_C_EVENT && active->input_saved_) {
        // With processed input off the console sends Ctrl-C as a key, but
        // another process can still send the event, and wine on a Unix
        // terminal turns the terminal's interrupt into it: it becomes the key.
        INPUT_RECORD key[2] = {};
        for (int i = 0; i < 2; ++i) {
            key[i].EventType = KEY_EVENT;
            key[i].Event.KeyEvent = KEY_EVENT_RECORD{i == 0, 1, 'C', 46, {}, LEFT_CTRL_PRESSED};
            key[i].Event.KeyEvent.uChar.UnicodeChar = 3;
        }
        DWORD written = 0;
        WriteConsoleInputW(active->input_, key, 2, &written);
        return TRUE;
    }
    if (active->output_saved_) SetConsoleCursorPosition(active->output_, active->exit_position_);
    const LONG size = InterlockedExchange(&active->ending_size_, 0);
    DWORD written = 0;
    if (size > 0) WriteFile(active->ending_to_, active->ending_bytes_, static_cast<DWORD>(size), &written, nullptr);
    active->give_back();
    return FALSE;
}

}  // namespace ahn::console::windows
