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
#endif
#include <time.h>
#include <unistd.h>

#include "console/posix/clock.h"
#include "console/posix/signals.h"

namespace ahn::console::posix {

namespace {

// How much one read takes: a burst of keys (a paste, a flood) is read in few
// calls rather than one per key.
constexpr std::size_t kReadBytes = 64 * 1024;

bool same_terminal(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool same_socket(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISSOCK(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

PosixPort::PosixPort(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    input_is_tty_ = isatty(input_fd_) == 1;
    output_is_tty_ = isatty(output_fd_) == 1;
    output_is_socket_ = is_socket(output_fd_);
    // What is asked on the output is answered on the input: one terminal,
    // or one socket.
    answers_come_back_ = (input_is_tty_ && output_is_tty_ && same_terminal(input_fd_, output_fd_)) ||
                         (output_is_socket_ && same_socket(input_fd_, output_fd_));
    if (input_is_tty_) add_terminal(input_fd_);
    if (output_is_tty_ && !(input_is_tty_ && same_terminal(input_fd_, output_fd_))) add_terminal(output_fd_);
}

void PosixPort::add_terminal(int fd) { terminals_[terminal_count_++].fd = fd; }

PosixPort::~PosixPort() { give_back({}); }

void PosixPort::take() {
    if (taken_) return;
    taken_ = true;
    // A reader that goes away must not kill the program mid-sequence; the
    // write error is handled instead.
    signal(SIGPIPE, SIG_IGN);
    signals::install(output_fd_);
    tighten_timer_slack();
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
    // The output's own terminal is put in raw mode too, whatever the input
    // is, so its line feeds move straight down.
    f.bare_line_feed_moves_down = output_is_tty_;
    f.answers_come_back = answers_come_back_;
    return f;
}

void PosixPort::enter_raw_mode() {
    for (int i = 0; i < terminal_count_; ++i) {
        Modes& t = terminals_[i];
        if (t.raw || tcgetattr(t.fd, &t.saved) != 0) continue;
        struct termios raw = t.saved;
        raw.c_iflag &= ~tcflag_t{BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR};
        raw.c_oflag &= ~tcflag_t{OPOST};  // a line feed must move down only, as on the PC
        raw.c_cflag |= tcflag_t{CS8};
        raw.c_lflag &= ~tcflag_t{ECHO | ICANON | IEXTEN | ISIG};
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // Saved for the signals first: an ending from here on puts them back.
        signals::set_saved_modes(t.fd, &t.saved);
        // TCSANOW, not TCSAFLUSH: keys typed before the first screen are kept.
        if (tcsetattr(t.fd, TCSANOW, &raw) == 0) t.raw = true;
        else
            signals::set_saved_modes(t.fd, nullptr);
    }
}

void PosixPort::restore_mode() {
    for (int i = 0; i < terminal_count_; ++i) {
        Modes& t = terminals_[i];
        if (!t.raw) continue;
        // Put back before the signals forget them: an ending while this
        // waits for the output to drain still restores them.
        tcsetattr(t.fd, TCSADRAIN, &t.saved);
        signals::set_saved_modes(t.fd, nullptr);
        t.raw = false;
    }
}

Port::Events PosixPort::take_events() {
    const signals::Pending pending = signals::take_pending();
    // Only a stop of our own gave the terminal back, and it may have been
    // changed meanwhile: its modes are saved afresh and raw mode comes
    // back.  After a SIGSTOP the modes are still ours.
    if (pending.resumed) {
        for (int i = 0; i < terminal_count_; ++i) {
            signals::set_saved_modes(terminals_[i].fd, nullptr);
            terminals_[i].raw = false;
        }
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
            pollfd p{output_fd_, POLLOUT, 0};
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
        const std::size_t had = into.size();
        into.resize(had + kReadBytes);
        const ssize_t n = ::read(input_fd_, into.data() + had, kReadBytes);
        into.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) return ReadResult::Data;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return ReadResult::End;  // end of file, or a terminal that hung up
    }
}

std::int64_t PosixPort::now_us() { return monotonic_us(); }

bool PosixPort::sleep_until_us(std::int64_t deadline_us) {
    // ppoll on the wake pipe rather than a plain sleep: a signal that comes
    // just before the sleep still ends it at once.
    for (;;) {
        const std::int64_t left = deadline_us - now_us();
        if (left <= 0) return true;
        struct timespec ts {};
        ts.tv_sec = static_cast<time_t>(left / 1000000);
        ts.tv_nsec = static_cast<long>((left % 1000000) * 1000);
        pollfd p{signals::wake_fd(), POLLIN, 0};
        if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & POLLIN)) return false;
    }
}

bool PosixPort::input_pending() {
    // A recording (the output a file or a pipe) keeps every screen the keys
    // pass through, as a terminal would have shown them typed one by one;
    // only on a terminal is a burst's last frame all anyone sees.
    if (!output_is_tty_) return false;
    pollfd p{input_fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

std::unique_ptr<Port> open_standard_port() { return std::make_unique<PosixPort>(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace ahn::console::posix
