// The POSIX backend: the program's standard input and output as the port.
// Terminal modes, reads with a time limit, writes, the window size, signals
// and the monotonic clock; nothing here knows what the bytes mean.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/port.h"

namespace ahn::console::posix {

class PosixPort final : public Port {
public:
    PosixPort(int input_fd, int output_fd);
    ~PosixPort() override;
    PosixPort(const PosixPort&) = delete;
    PosixPort& operator=(const PosixPort&) = delete;

    // Installs the signal handlers, lets a reader that goes away show as a
    // write error rather than SIGPIPE, tightens the timer slack and puts
    // each terminal (the input's, the output's) in raw mode.
    void take() override;
    void give_back(std::string_view last_bytes) override;
    void set_restore_bytes(std::string_view bytes) override;
    PortFacts facts() const override;

    void write(std::string_view bytes) override;
    ReadResult read(std::string& into, int timeout_ms) override;
    bool input_pending() override;  // never while the output is not a terminal
    Events take_events() override;
    WindowSize window_size() override;
    std::size_t output_queued() override;

    std::int64_t now_us() override;
    bool sleep_until_us(std::int64_t deadline_us) override;

private:
    // Raw mode on each terminal: no echo, no line editing, no signals from
    // keys and no output processing.  Type-ahead is kept.
    void enter_raw_mode();
    void restore_mode();

    // A terminal whose modes the program changes: the input's, and the
    // output's when that is another terminal.  With the keys from elsewhere
    // (a pipe, /dev/null) the output's terminal still needs raw output, and
    // no echo of what is typed at it over the picture.
    struct Modes {
        int fd = -1;
        bool raw = false;
        struct termios saved {};
    };
    void add_terminal(int fd);

    int input_fd_;
    int output_fd_;
    Modes terminals_[2];
    int terminal_count_ = 0;
    bool input_is_tty_ = false;
    bool output_is_tty_ = false;
    bool output_is_socket_ = false;
    bool answers_come_back_ = false;
    bool taken_ = false;
    bool output_failed_ = false;
};

// The port on standard input and output.
std::unique_ptr<Port> open_standard_port();

}  // namespace ahn::console::posix
