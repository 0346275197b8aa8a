// The POSIX port: standard input and output as the terminal, with raw mode, polls and the clock.

#include "console/posix/posix_port.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/sockios.h>
#include <sys/prctl.h>
#endif
#include <time.h>
#include <unistd.h>

#include "console/posix/signals.h"

namespace ahn::console::posix {

namespace {

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Both descriptors lead to one terminal, or to one socket: what is asked on
// the one is answered on the other.
bool same_end(int a, int b, bool terminals) {
    struct stat sa {};
    struct stat sb {};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    if (terminals) return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
    return S_ISSOCK(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

PosixPort::PosixPort(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    input_is_tty_ = isatty(input_fd_) == 1;
    output_is_tty_ = isatty(output_fd_) == 1;
    output_is_socket_ = is_socket(output_fd_);
    answers_come_back_ = (input_is_tty_ && output_is_tty_ && same_end(input_fd_, output_fd_, true)) ||
                         (output_is_socket_ && same_end(input_fd_, output_fd_, false));
    // With the keys from elsewhere (a pipe, /dev/null) but the screen a
    // terminal, that terminal still needs raw output, and no echo of what
    // is typed at it over the picture.
    if (input_is_tty_) modes_fd_ = input_fd_;
    else if (output_is_tty_) modes_fd_ = output_fd_;
}

PosixPort::~PosixPort() { give_back({}); }

void PosixPort::take() {
    if (taken_) return;
    taken_ = true;
    // A reader that goes away must not kill the program mid-sequence; the
    // write error is handled instead.
    signal(SIGPIPE, SIG_IGN);
    signals::install(modes_fd_, output_fd_);
#ifdef __linux__
    // The credit's pace is 94 short waits in a row; Linux's default timer
    // slack of 50 us, on each of them, would add up to a visible lag.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    enter_raw_mode();
}

void PosixPort::give_back(std::string_view last_bytes) {
    if (!taken_) return;
    taken_ = false;
    write(last_bytes);
    restore_mode();
    signals::release();
}

void PosixPort::set_restore_bytes(std::string_view bytes) { signals::set_restore_bytes(bytes.data(), bytes.size()); }

PortFacts PosixPort::facts() const {
    PortFacts f;
    f.input_is_local_terminal = input_is_tty_;
    f.bare_line_feed_moves_down = output_is_tty_;
    f.answers_come_back = answers_come_back_;
    return f;
}

void PosixPort::enter_raw_mode() {
    if (modes_fd_ < 0 || raw_) return;
    if (tcgetattr(modes_fd_, &saved_) != 0) return;
    struct termios raw = saved_;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
    raw.c_oflag &= ~OPOST;  // a line feed must move down only, as on the PC
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed before the first screen are kept.
    if (tcsetattr(modes_fd_, TCSANOW, &raw) == 0) {
        raw_ = true;
        signals::set_saved_modes(&saved_);
    }
}

void PosixPort::restore_mode() {
    if (!raw_) return;
    signals::set_saved_modes(nullptr);
    tcsetattr(modes_fd_, TCSADRAIN, &saved_);
    raw_ = false;
}

Port::Events PosixPort::take_events() {
    const signals::Pending pending = signals::take_pending();
    // Only a stop of our own gave the terminal back, and it may have been
    // changed meanwhile: its modes are saved afresh and raw mode comes
    // back.  After a SIGSTOP the modes are still ours.
    if (pending.resumed) {
        signals::set_saved_modes(nullptr);
        raw_ = false;
        enter_raw_mode();
    }
    Events e;
    e.resized = pending.resized || pending.continued || pending.resumed;
    e.repaint = pending.continued || pending.resumed;
    return e;
}

WindowSize PosixPort::window_size() {
    struct winsize ws {};
    if (ioctl(output_fd_, TIOCGWINSZ, &ws) != 0) return WindowSize{};
    return usable_size(ws.ws_col, ws.ws_row);
}

// What the kernel still holds of our output: a terminal's queue to its
// line, or a socket's bytes the other end has not taken.  A pseudo-terminal
// reports 0 however much its reader has left unread (Linux keeps no count
// for it), so over a pty this says nothing.
std::size_t PosixPort::output_queued() {
    int queued = 0;
    if (output_is_tty_) {
        if (ioctl(output_fd_, TIOCOUTQ, &queued) != 0) return 0;
    } else if (output_is_socket_) {
#ifdef SIOCOUTQ
        if (ioctl(output_fd_, SIOCOUTQ, &queued) != 0) return 0;
#endif
    }
    return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

void PosixPort::write(std::string_view bytes) {
    while (!bytes.empty() && !output_failed_) {
        ssize_t n = ::write(output_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd p {output_fd_, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            output_failed_ = true;
        }
    }
}

Port::ReadResult PosixPort::read(std::string& into, int timeout_ms) {
    const std::int64_t deadline = timeout_ms < 0 ? -1 : now_us() + std::int64_t{timeout_ms} * 1000;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            std::int64_t left = deadline - now_us();
            wait = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
        }
        struct pollfd p[2] = {{input_fd_, POLLIN, 0}, {signals::wake_fd(), POLLIN, 0}};
        int ready = poll(p, 2, wait);  // a wake_fd() of -1 is left out
        if (ready < 0) {
            if (errno == EINTR) continue;  // the wake pipe tells whether it mattered
            return ReadResult::End;
        }
        if (ready == 0) return ReadResult::Timeout;
        if (p[1].revents & POLLIN) return ReadResult::Event;
        // Hung up or closed with nothing left to read: reading would only
        // say so again, forever.
        if (!(p[0].revents & POLLIN)) return ReadResult::End;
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

std::int64_t PosixPort::now_us() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool PosixPort::sleep_until_us(std::int64_t deadline_us) {
    // ppoll on the wake pipe rather than a plain sleep: a signal that comes
    // just before the sleep still ends it at once.
    for (;;) {
        const std::int64_t left = deadline_us - now_us();
        if (left <= 0) return true;
        struct timespec ts {};
        ts.tv_sec = static_cast<time_t>(left / 1000000);
        ts.tv_nsec = static_cast<long>((left % 1000000) * 1000);
        struct pollfd p {signals::wake_fd(), POLLIN, 0};
        if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & POLLIN)) return false;
    }
}

bool PosixPort::input_pending() {
    struct pollfd p {input_fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

std::unique_ptr<Port> open_standard_port() { return std::make_unique<PosixPort>(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace ahn::console::posix
