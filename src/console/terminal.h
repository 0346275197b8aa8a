// The operating-system edge: terminal modes, reads with a time limit,
// writes, the window size, signals and the monotonic clock.  Everything
// above it is pure.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/window.h"

namespace ahn::console {

class Terminal {
public:
    Terminal(int input_fd, int output_fd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw mode on a terminal: no echo, no line editing, no signals from keys
    // and no output processing.  Type-ahead is kept.  The input's terminal,
    // else the output's; neither a terminal: nothing.
    void enter_raw_mode();
    void restore_mode();
    // Back from a stop, in which the terminal was given back and may have
    // been changed since: saves its modes afresh and enters raw mode again.
    void resume_raw_mode();

    // Writes all of the bytes.  After a write error (the reader went away)
    // every further write is dropped.
    void write_all(std::string_view bytes);

    // Event: a signal asks for attention (take_pending()) before the time
    // was up or input came.
    enum class ReadResult { Data, Timeout, End, Event };
    // Waits up to timeout_ms (-1: without limit) for input and appends what
    // arrived.  A terminal that hung up or an input at its end gives End.
    ReadResult read(std::string& into, int timeout_ms);

    // The output's window; 80x25 when it is not a terminal or tells nothing.
    WindowSize window_size() const;

    bool input_is_terminal() const { return input_is_tty_; }
    bool output_failed() const { return output_failed_; }

    static std::int64_t now_us();  // monotonic microseconds
    // True once the deadline has passed; false as soon as a signal asks for
    // attention first.
    static bool sleep_until_us(std::int64_t deadline_us);

private:
    int input_fd_;
    int output_fd_;
    int modes_fd_ = -1;  // the terminal whose modes are changed, if any
    bool input_is_tty_ = false;
    bool raw_ = false;
    bool output_failed_ = false;
    struct termios saved_ {};
};

}  // namespace ahn::console
