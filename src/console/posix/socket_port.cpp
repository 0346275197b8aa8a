// The telnet port: a caller's socket through the telnet filter, with the
// hang-up, stall, idle and flood limits that keep one caller from holding
// the program.

#include "console/posix/socket_port.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/sockios.h>
#include <sys/prctl.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "console/environment.h"
#include "console/posix/signals.h"

namespace ahn::console::posix {

namespace {

// How long the opening waits for the caller's terminal type and window
// size.  A client answers in two round trips (DO TTYPE, WILL TTYPE, SEND,
// IS), well under half a second across the world; one that speaks no
// telnet answers nothing, and then this is the wait before the first frame.
constexpr int kNegotiateMs = 1000;
// A caller whose client takes no output for this long has gone, whatever
// the socket says.
constexpr std::int64_t kStallUs = 30'000'000;
// Keys read ahead of the console, at most; beyond it the socket is left to
// fill, so a flood costs no more than the console's own pace.
constexpr std::size_t kMaxKeysAhead = 4096;
constexpr std::size_t kReadSize = 4096;

// Each call is non-blocking by itself (MSG_DONTWAIT) rather than through
// O_NONBLOCK, which belongs to the open file that a board shares with us.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int kSendFlags = MSG_DONTWAIT;
#endif
#ifdef POLLRDHUP
constexpr short kHangUpEvents = POLLRDHUP;
#else
constexpr short kHangUpEvents = 0;
#endif

int wait_ms(std::int64_t deadline_us, std::int64_t now) {
    if (deadline_us < 0) return -1;
    return static_cast<int>(std::clamp<std::int64_t>((deadline_us - now + 999) / 1000, 0, 1'000'000));
}

std::int64_t wait_us(std::int64_t deadline_us, std::int64_t now) {
    return deadline_us < 0 ? -1 : std::max<std::int64_t>(0, deadline_us - now);
}

bool would_block(int error) {
#if EAGAIN != EWOULDBLOCK
    if (error == EWOULDBLOCK) return true;
#endif
    return error == EAGAIN;
}

}  // namespace

bool is_socket(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

bool is_listening_socket(int fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

SocketPort::SocketPort(int in_fd, int out_fd, int idle_seconds)
    : in_fd_(in_fd), out_fd_(out_fd), idle_us_(std::int64_t{idle_seconds} * 1'000'000), filter_(names_a_terminal) {
    last_key_us_ = now_us();
}

// The descriptor stays open and as it came: the board may go on with the
// connection after the door.
SocketPort::~SocketPort() { give_back({}); }

void SocketPort::negotiate() {
    send_all(filter_.opening());
    const std::int64_t deadline = now_us() + kNegotiateMs * 1000;
    while (!hung_up_ && !input_ended_ && now_us() < deadline) {
        if (filter_.type_answer() != telnet::TypeAnswer::Waiting && filter_.window_size_settled()) break;
        pump(wait_us(deadline, now_us()));
    }
    resized_ = false;  // the first frame is drawn for the size known now
    last_key_us_ = now_us();
}

void SocketPort::take() {
    if (taken_) return;
    taken_ = true;
    // No terminal modes to change; a signal that ends the program still
    // leaves the caller's screen readable.
    signals::install(out_fd_);
#ifdef __linux__
    // The credit's pace is many short waits in a row; see the POSIX port.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

void SocketPort::give_back(std::string_view last_bytes) {
    if (!taken_) return;
    taken_ = false;
    write(last_bytes);
    signals::release();
}

void SocketPort::set_restore_bytes(std::string_view bytes) { signals::set_restore_bytes(bytes.data(), bytes.size()); }

PortFacts SocketPort::facts() const {
    PortFacts f;
    f.input_is_local_terminal = false;
    // Clients differ in what a bare line feed does on the caller's screen.
    f.bare_line_feed_moves_down = false;
    if (filter_.type_answer() == telnet::TypeAnswer::Known) f.caller_terminal_type = filter_.terminal_type();
    f.environment_describes_terminal = false;  // TERM is the server's console
    return f;
}

// What the caller has not yet acknowledged: on a slow link the credit's
// frames that would be late are merged (terminal_console.cpp).
std::size_t SocketPort::output_queued() {
    int queued = 0;
#ifdef SIOCOUTQ
    if (ioctl(out_fd_, SIOCOUTQ, &queued) != 0) return 0;
#endif
    return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

void SocketPort::write(std::string_view bytes) {
    if (!bytes.empty()) send_all(telnet::escape_output(bytes, filter_.binary_output()));
}

// Non-blocking sends, with a poll while the socket is full: a caller who
// reads nothing for kStallUs counts as gone.
void SocketPort::send_all(std::string_view bytes) {
    std::int64_t progress = now_us();
    while (!bytes.empty() && !hung_up_) {
        const ssize_t n = ::send(out_fd_, bytes.data(), bytes.size(), kSendFlags);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            progress = now_us();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && would_block(errno)) {
            const std::int64_t now = now_us();
            if (now - progress >= kStallUs) return hang_up();
            // A half-closed caller still reads: only a hang-up counts here.
            pollfd p{out_fd_, POLLOUT, 0};
            if (poll(&p, 1, wait_ms(progress + kStallUs, now)) > 0 && (p.revents & (POLLERR | POLLHUP)))
                return hang_up();
            continue;
        }
        return hang_up();  // EPIPE, ECONNRESET: the caller is gone
    }
}

bool SocketPort::pump(std::int64_t timeout_us) {
    // Once the caller's input is over only a hang-up is watched for, which
    // poll reports unasked.
    const bool room = keys_.size() < kMaxKeysAhead && !input_ended_;
    const short watch = input_ended_ ? 0 : static_cast<short>((room ? POLLIN : 0) | kHangUpEvents);
    struct pollfd p[2] = {{in_fd_, watch, 0}, {signals::wake_fd(), POLLIN, 0}};
    // ppoll: the credit's waits are a few milliseconds each, and poll's
    // whole milliseconds would stretch them.
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(timeout_us / 1000000);
    ts.tv_nsec = static_cast<long>((timeout_us % 1000000) * 1000);
    const int ready = ppoll(p, 2, timeout_us < 0 ? nullptr : &ts, nullptr);
    if (ready <= 0) return true;  // the time is up, or EINTR: the wake pipe tells whether it mattered
    if (p[1].revents & POLLIN) return false;
    // A caller who has gone is gone at once, whatever keys are still queued.
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hang_up();
        return true;
    }
    // A caller who has shut down only its sending side still reads: its
    // input is over, as at the end of a local terminal's input, and the
    // program runs on to its end.  The keys before it count.
    if (p[0].revents & (POLLIN | kHangUpEvents)) {
        if (!room) return true;
        char buffer[kReadSize];
        const ssize_t n = ::recv(in_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) take_input(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            input_ended_ = true;
        else if (errno != EINTR && !would_block(errno))
            hang_up();  // ECONNRESET: gone
    }
    return true;
}

void SocketPort::take_input(const char* bytes, std::size_t n) {
    std::string replies;
    const std::size_t before = keys_.size();
    filter_.feed(std::string_view(bytes, n), keys_, replies);
    if (keys_.size() > before) last_key_us_ = now_us();
    if (!replies.empty()) send_all(replies);
    int cols = 0, rows = 0;
    if (filter_.take_window_size(cols, rows)) {
        const WindowSize size = usable_size(cols, rows);
        if (!(size == window_)) resized_ = true;
        window_ = size;
    }
}

Port::ReadResult SocketPort::read(std::string& into, int timeout_ms) {
    const std::int64_t deadline = timeout_ms < 0 ? -1 : now_us() + std::int64_t{timeout_ms} * 1000;
    for (;;) {
        if (!keys_.empty()) {
            into += keys_;
            keys_.clear();
            return ReadResult::Data;
        }
        if (hung_up_ || input_ended_) return ReadResult::End;
        if (resized_) return ReadResult::Event;
        const std::int64_t now = now_us();
        const std::int64_t idle_end = last_key_us_ + idle_us_;
        if (now >= idle_end) return ReadResult::End;  // silent too long: as if the input were over
        if (deadline >= 0 && now >= deadline) return ReadResult::Timeout;
        const std::int64_t until = deadline < 0 ? idle_end : std::min(deadline, idle_end);
        if (!pump(wait_us(until, now))) return ReadResult::Event;
    }
}

bool SocketPort::input_pending() {
    if (keys_.empty() && !hung_up_ && !input_ended_) pump(0);
    return !keys_.empty();
}

Port::Events SocketPort::take_events() {
    const signals::Pending pending = signals::take_pending();
    Events e;
    e.resized = resized_ || pending.continued || pending.resumed;
    e.repaint = pending.continued || pending.resumed;
    resized_ = false;
    return e;
}

std::int64_t SocketPort::now_us() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The caller's bytes are read while the program waits, so that a new
// window size is drawn at once and a hang-up is seen.  Once the caller has
// gone nobody watches: every wait is over at once, and the program runs to
// its end in no time.
bool SocketPort::sleep_until_us(std::int64_t deadline_us) {
    for (;;) {
        if (hung_up_) return true;
        if (resized_) return false;
        const std::int64_t now = now_us();
        if (now >= deadline_us) return true;
        if (!pump(wait_us(deadline_us, now))) return false;
    }
}

std::unique_ptr<Port> open_socket_door(int fd, int idle_seconds) {
    auto port = std::make_unique<SocketPort>(fd, fd, idle_seconds);
    port->negotiate();
    return port;
}

std::unique_ptr<Port> open_standard_socket(int idle_seconds) {
    auto port = std::make_unique<SocketPort>(STDIN_FILENO, STDOUT_FILENO, idle_seconds);
    port->negotiate();
    return port;
}

}  // namespace ahn::console::posix
