/*
 * Puts an input terminal into raw mode and moves bytes through two descriptors. The modes saved on
 * entry are put back by restore_mode(), which the destructor also calls. Reads and sleeps measure
 * against fixed points on one monotonic clock, so a retry after a signal does not stretch them. A
 * failed write sets output_failed_ for good, which ends that write and empties later ones.
 */
#include "console/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace ahn::console {

Terminal::Terminal(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    input_is_tty_ = isatty(input_fd_) == 1;
    // A reader that goes away must not kill the program mid-sequence; the
    // write error is handled instead.
    signal(SIGPIPE, SIG_IGN);
}

Terminal::~Terminal() { restore_mode(); }

void Terminal::enter_raw_mode() {
    // A second call while raw would save the raw modes over the original ones, leaving nothing to
    // restore.
    if (!input_is_tty_ || raw_) return;
    if (tcgetattr(input_fd_, &saved_) != 0) return;
    struct termios raw = saved_;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
    raw.c_oflag &= ~OPOST;  // a line feed must move down only, as on the PC
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed before the first screen are kept.
    if (tcsetattr(input_fd_, TCSANOW, &raw) == 0) raw_ = true;
}

void Terminal::restore_mode() {
    if (!raw_) return;
    // TCSADRAIN lets output already written leave under the raw modes, before output processing
    // comes back.
    tcsetattr(input_fd_, TCSADRAIN, &saved_);
    raw_ = false;
}

void Terminal::write_all(std::string_view bytes) {
    while (!bytes.empty() && !output_failed_) {
        ssize_t n = ::write(output_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // A full non-blocking output is no failure: wait up to a second for room, then try the
            // rest again.
            struct pollfd p {output_fd_, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            output_failed_ = true;
        }
    }
}

Terminal::ReadResult Terminal::read(std::string& into, int timeout_ms) {
    const std::int64_t deadline = timeout_ms < 0 ? -1 : now_us() + std::int64_t{timeout_ms} * 1000;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            std::int64_t left = deadline - now_us();
            // Rounded up, since poll counts whole milliseconds: 1500 us left waits 2 ms, where 1
            // ms would report Timeout early.
            wait = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
        }
        struct pollfd p {input_fd_, POLLIN, 0};
        int ready = poll(&p, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReadResult::End;
        }
        if (ready == 0) return ReadResult::Timeout;
        char buffer[256];
        ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return ReadResult::Data;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return ReadResult::End;  // end of file, or a terminal that hung up
    }
}

std::int64_t Terminal::now_us() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Terminal::sleep_until_us(std::int64_t deadline_us) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(deadline_us / 1000000);
    ts.tv_nsec = static_cast<long>((deadline_us % 1000000) * 1000);
    // The deadline is absolute, so an interrupted sleep resumes with the same ts, and one already
    // past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace ahn::console
