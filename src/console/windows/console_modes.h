// The Windows console's own state, saved when the program takes it and put
// back at every ending: the input and output modes, the cursor's shape and
// the colours.  A control handler puts them back on Ctrl-Break and when the
// window is closed, which end the process without running exit handlers.
#pragma once

#include <windows.h>

#include <cstddef>

namespace ahn::console::windows {

class ConsoleModes {
public:
    // Either handle may be INVALID_HANDLE_VALUE (not a console); its part is
    // then left alone.
    ConsoleModes(HANDLE input, HANDLE output);
    ~ConsoleModes() { give_back(); }
    ConsoleModes(const ConsoleModes&) = delete;
    ConsoleModes& operator=(const ConsoleModes&) = delete;

    // Raw keys: no line editing, no echo, Ctrl-C a key; window size events on.
    void take();
    // Puts everything back as found; the cursor stays where it is.  Safe to
    // call more than once, and from the control handler's thread.
    void give_back();
    // Where the control handler leaves the cursor: below the screen, so that
    // the shell's prompt does not land on the picture.
    void set_exit_position(COORD position) { exit_position_ = position; }

    // What the control handler writes to `to` before it puts the modes back
    // (a piped run's last bytes); cut to what fits.
    void set_ending_bytes(HANDLE to, const char* bytes, std::size_t size);

    // False once given back, by the handler too: nothing more is drawn then.
    bool taken() const { return taken_ != 0; }
    const CONSOLE_CURSOR_INFO& saved_cursor() const { return saved_cursor_; }

private:
    static BOOL WINAPI on_control(DWORD event);

    HANDLE input_;
    HANDLE output_;
    DWORD saved_input_mode_ = 0;
    DWORD saved_output_mode_ = 0;
    CONSOLE_CURSOR_INFO saved_cursor_{25, TRUE};
    WORD saved_attributes_ = 7;
    bool input_saved_ = false;
    bool output_saved_ = false;
    COORD exit_position_{0, 0};
    HANDLE ending_to_ = INVALID_HANDLE_VALUE;
    char ending_bytes_[64] = {};
    volatile LONG ending_size_ = 0;
    volatile LONG taken_ = 0;
};

}  // namespace ahn::console::windows
