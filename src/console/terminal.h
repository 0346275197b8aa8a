// The operating-system edge: terminal modes, reads with a time limit,
// writes, and the monotonic clock.  Everything above it is pure.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ahn::console {

class Terminal {
public:
    Terminal(int input_fd, int output_fd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw mode on a terminal: no echo, no line editing, no signals from keys
    // and no output processing.  Type-ahead is kept.  Not a terminal: nothing.
    void enter_raw_mode();
    void restore_mode();

    // Writes all of the bytes.  After a write error (the reader went away)
    // every further write is dropped.
    void write_all(std::string_view bytes);

    enum class ReadResult { Data, Timeout, End };
    // Waits up to timeout_ms (-1: without limit) for input and appends what
    // arrived.
    ReadResult read(std::string& into, int timeout_ms);

    bool input_is_terminal() const { return input_is_tty_; }
    bool output_failed() const { return output_failed_; }

    static std::int64_t now_us();  // monotonic microseconds
    static void sleep_until_us(std::int64_t deadline_us);

private:
    int input_fd_;
    int output_fd_;
    bool input_is_tty_ = false;
    bool raw_ = false;
    bool output_failed_ = false;
    struct termios saved_ {};
};

}  // namespace ahn::console
