// The telnet port: a caller's socket through the telnet filter, with the
// hang-up, stall, idle, session and flood limits that keep one caller from
// holding the program or a core.

#include "console/posix/socket_port.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "console/environment.h"
#include "console/posix/clock.h"
#include "console/posix/signals.h"

namespace ahn::console::posix {

namespace {

// How long the opening waits for the caller's terminal type and window
// size.  A client answers in two round trips (DO TTYPE, WILL TTYPE, SEND,
// IS), well under half a second across the world; one that speaks no
// telnet answers nothing, and then this is the wait before the first frame.
constexpr int kNegotiateMs = 1000;
// A caller who has taken none of our output for its stall time, while more
// than kStallBytes of it wait, has gone, whatever the socket says: the
// kernel's buffers may take megabytes before a write is refused.  While
// any output may wait, it is looked at once a second.
constexpr std::size_t kStallBytes = 4096;
constexpr std::int64_t kStallLookUs = 1'000'000;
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

bool is_stream_socket(int fd) {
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

SocketPort::SocketPort(int in_fd, int out_fd, CallerTime time)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      idle_us_(std::int64_t{time.idle_seconds} * 1'000'000),
      stall_us_(std::int64_t{time.stall_seconds} * 1'000'000),
      session_end_us_(now_us() + std::int64_t{time.session_seconds} * 1'000'000),
      filter_(names_a_terminal),
      marks_(stall_us_, kStallBytes) {
    last_key_us_ = last_taken_us_ = now_us();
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
    // The first frame is drawn for the size known now.
    if (size_waiting_) window_ = reported_;
    size_waiting_ = resized_ = false;
    last_key_us_ = now_us();
    // A caller who answered the negotiation is asked whether it answers
    // timing marks; one who did not keeps to what its socket shows.
    if (filter_.speaks_telnet()) {
        marks_.start();
        send_mark_if_due();
    }
}

void SocketPort::take() {
    if (taken_) return;
    taken_ = true;
    // No terminal modes to change; a signal that ends the program still
    // leaves the caller's screen readable.
    signals::install(out_fd_);
    tighten_timer_slack();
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
    if (bytes.empty()) return;
    send_all(telnet::escape_output(bytes, filter_.binary_output()), true);
    send_mark_if_due();
}

// A mark goes after whole output, never inside a write's bytes; its own
// three bytes are not counted as output.
void SocketPort::send_mark_if_due() {
    if (hung_up_ || !marks_.mark_due()) return;
    marks_.mark_sent();
    send_all(telnet::Filter::timing_mark());
}

// Non-blocking sends, with a poll while the socket is full, until the
// caller is seen to have stalled (watch_output).
void SocketPort::send_all(std::string_view bytes, bool output) {
    while (!bytes.empty() && !hung_up_) {
        const ssize_t n = ::send(out_fd_, bytes.data(), bytes.size(), kSendFlags);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            waiting_ += static_cast<std::size_t>(n);
            if (output) marks_.sent(static_cast<std::size_t>(n), now_us());
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && would_block(errno)) {
            const std::int64_t now = now_us();
            watch_output(now);
            if (hung_up_) return;
            // A half-closed caller still reads: only a hang-up counts here.
            pollfd p{out_fd_, POLLOUT, 0};
            if (poll(&p, 1, wait_ms(now + kStallLookUs, now)) > 0 && (p.revents & (POLLERR | POLLHUP)))
                return hang_up();
            continue;
        }
        return hang_up();  // EPIPE, ECONNRESET: the caller is gone
    }
}

// Whether the caller takes its output.  On a local socket (a board's door)
// the kernel's queue for it (SIOCOUTQ) is what it has not read: it has
// taken some when that shrank.  On TCP the queue is only what its end has
// not acknowledged, and its kernel acknowledges into its own buffer, read
// or not; what it has read shows as the right edge of the window it
// offers (acknowledged bytes and the window) moving on.  Keys it sends
// meanwhile count for nothing.
void SocketPort::watch_output(std::int64_t now) {
    last_look_us_ = now;
    bool took = false;
    if (const std::optional<std::uint64_t> edge = offered_window_edge(); edge) {
        took = *edge > window_edge_;
        window_edge_ = std::max(window_edge_, *edge);
        if (took) waiting_ = 0;
    } else {
        const std::size_t unread = output_queued();
        took = unread == 0 || unread < waiting_;
        waiting_ = unread;
    }
    if (took) last_taken_us_ = now;
    if (waiting_ > kStallBytes && now - last_taken_us_ >= stall_us_) hang_up();
    if (marks_.gone(now)) hang_up();
}

// The right edge of the window a TCP caller offers, in bytes from the
// start; nothing for a socket that is not TCP.
std::optional<std::uint64_t> SocketPort::offered_window_edge() {
#if defined(__linux__) && defined(TCP_INFO)
    if (!tcp_info_fails_) {
        struct tcp_info info {};
        socklen_t size = sizeof info;
        if (getsockopt(out_fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
            size >= offsetof(struct tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
            return info.tcpi_bytes_acked + info.tcpi_snd_wnd;
        tcp_info_fails_ = true;
    }
#endif
    return std::nullopt;
}

// A reported window size is drawn at most once a frame and while the
// resizes last; the last one reported wins, and one that is the size
// already drawn is no change.
void SocketPort::catch_up(std::int64_t now) {
    if (waiting_ > 0 && now - last_look_us_ >= kStallLookUs) watch_output(now);
    if (marks_.gone(now)) hang_up();
    if (!size_waiting_ || hung_up_) return;
    if (reported_ == window_) {
        size_waiting_ = false;
        return;
    }
    if (last_resize_us_ >= 0 && now - last_resize_us_ < telnet::kResizeFrameUs) return;
    if (!resizes_.take(1, now)) return;
    window_ = reported_;
    size_waiting_ = false;
    resized_ = true;
    last_resize_us_ = now;
}

std::int64_t SocketPort::next_due_us(std::int64_t now) {
    std::int64_t due = -1;
    const auto sooner = [&](std::int64_t t) { due = due < 0 ? t : std::min(due, t); };
    if (waiting_ > 0) sooner(last_look_us_ + kStallLookUs);
    if (const std::int64_t gone_at = marks_.gone_at_us(); gone_at >= 0 && !hung_up_) sooner(gone_at);
    if (size_waiting_)
        sooner(std::max(last_resize_us_ < 0 ? now : last_resize_us_ + telnet::kResizeFrameUs, resizes_.due_us(1, now)));
    if (!input_ended_ && input_bytes_.level(now) < telnet::kInputReadBytes)
        sooner(input_bytes_.due_us(telnet::kInputReadBytes, now));
    return due;
}

bool SocketPort::pump(std::int64_t timeout_us) {
    std::int64_t now = now_us();
    // A caller who has sent a second's worth waits to be read: the kernel
    // holds the rest, and a flood costs a few reads a second.  Once its
    // input is over, or while it waits, only a hang-up is watched for,
    // which poll reports unasked (a half-close is seen at the next read).
    const bool room =
        !input_ended_ && keys_.size() < kMaxKeysAhead && input_bytes_.level(now) >= telnet::kInputReadBytes;
    const short watch = room ? static_cast<short>(POLLIN | kHangUpEvents) : 0;
    if (const std::int64_t due = next_due_us(now); due >= 0) {
        const std::int64_t until_due = std::max<std::int64_t>(0, due - now);
        timeout_us = timeout_us < 0 ? until_due : std::min(timeout_us, until_due);
    }
    struct pollfd p[2] = {{in_fd_, watch, 0}, {signals::wake_fd(), POLLIN, 0}};
    // ppoll: the credit's waits are a few milliseconds each, and poll's
    // whole milliseconds would stretch them.
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(timeout_us / 1000000);
    ts.tv_nsec = static_cast<long>((timeout_us % 1000000) * 1000);
    const int ready = ppoll(p, 2, timeout_us < 0 ? nullptr : &ts, nullptr);
    now = now_us();
    if (ready <= 0) {
        catch_up(now);
        return true;  // the time is up, or EINTR: the wake pipe tells whether it mattered
    }
    if (p[1].revents & POLLIN) return false;
    // A caller who has gone is gone at once, whatever keys are still queued.
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hang_up();
        return true;
    }
    // A caller who has shut down only its sending side still reads: its
    // input is over, as at the end of a local terminal's input, and the
    // program runs on to its end.  The keys before it count.
    if (room && (p[0].revents & (POLLIN | kHangUpEvents))) {
        char buffer[kReadSize];
        const ssize_t n = ::recv(in_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            input_bytes_.spend(static_cast<double>(n), now);
            take_input(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            input_ended_ = true;
        } else if (errno != EINTR && !would_block(errno)) {
            hang_up();  // ECONNRESET: gone
        }
    }
    catch_up(now);
    return true;
}

// Keys beyond a person's pace are dropped whole, not drawn, and restart no
// idle time.
void SocketPort::take_input(const char* bytes, std::size_t n) {
    std::string data, replies;
    filter_.feed(std::string_view(bytes, n), data, replies);
    const std::int64_t now = now_us();
    const double allowed = std::max(0.0, keys_taken_.level(now));
    const telnet::KeyCounter::Kept kept = key_counter_.keep(data, static_cast<std::size_t>(allowed));
    keys_taken_.spend(static_cast<double>(kept.keys), now);
    keys_.append(data, 0, kept.bytes);
    if (kept.keys > 0) last_key_us_ = now;
    if (!replies.empty()) send_all(replies);
    for (int answers = filter_.take_mark_answers(); answers > 0; --answers) marks_.answered(now);
    send_mark_if_due();
    int cols = 0, rows = 0;
    if (filter_.take_window_size(cols, rows)) {
        reported_ = usable_size(cols, rows);
        size_waiting_ = true;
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
        // Silent too long, or here too long, whatever it sends: as if the
        // input were over.
        if (now >= session_end_us_) input_ended_ = true;
        const std::int64_t idle_end = std::min(last_key_us_ + idle_us_, session_end_us_);
        if (now >= idle_end) return ReadResult::End;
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

std::int64_t SocketPort::now_us() { return monotonic_us(); }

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

std::unique_ptr<Port> open_socket_door(int fd, CallerTime time) {
    auto port = std::make_unique<SocketPort>(fd, fd, time);
    port->negotiate();
    return port;
}

std::unique_ptr<Port> open_standard_socket(CallerTime time) {
    auto port = std::make_unique<SocketPort>(STDIN_FILENO, STDOUT_FILENO, time);
    port->negotiate();
    return port;
}

}  // namespace ahn::console::posix
