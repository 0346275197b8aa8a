// A program with a telnet caller on a socketpair(), its screen read by libvterm.

#include "socket_session.h"

#include "console/cp437.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ahn::test {

namespace {

// Starts a program with one end of a connection and plays the caller at the other end, on a single
// thread. The constructor forks the child and keeps the caller's socket and the child's stderr
// pipe. Reading goes through pump(), which splits telnet commands from screen bytes and feeds the
// latter to the emulated terminal. The sending and waiting methods call it too, so the child's
// output keeps draining while the test waits. hang_up() and reset() end the connection, after
// which send() throws if it has bytes to send and pump() reads nothing.
constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// Monotonic time, so that a change of the system clock cannot stretch or cut a timeout.
std::int64_t now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads errno, so it must be called before anything else can overwrite the failed call's value.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

int listening_socket() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    // The port stays 0, which lets the kernel pick a free one; tcp_pair() asks for it with
    // getsockname().
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) < 0 || listen(fd, 4) < 0) fail("listen");
    return fd;
}

// A TCP connection to ourselves on 127.0.0.1: both its ends, as a socketpair() gives them.
void tcp_pair(int ends[2]) {
    const int listener = listening_socket();
    sockaddr_in at{};
    socklen_t size = sizeof at;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) < 0) fail("getsockname");
    ends[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can connect before it accepts: the kernel completes the handshake from the
    // listener's backlog.
    if (ends[0] < 0 || connect(ends[0], reinterpret_cast<sockaddr*>(&at), size) < 0) fail("connect");
    ends[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (ends[1] < 0) fail("accept");
    close(listener);
}

}  // namespace

// The state outlives the call, so a command cut in two by a read is still recognised. For example,
// 255 251 1 65 puts the first three bytes in the commands and 'A' in the data.
void TelnetOutput::feed(std::string_view bytes, std::string& data) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Data:
                if (b == kIac) state_ = State::Iac;
                else
                    data += c;
                break;
            case State::Iac:
                // A doubled IAC is an escaped data byte: 255 255 gives the screen one 255.
                if (b == kIac) {
                    data += c;
                    state_ = State::Data;
                    break;
                }
                commands_ += static_cast<char>(kIac);
                commands_ += c;
                state_ = b == kSb ? State::Sub : b >= kWill && b <= kDont ? State::Verb : State::Data;
                break;
            case State::Verb:
                commands_ += c;
                state_ = State::Data;
                break;
            case State::Sub:
                commands_ += c;
                if (b == kIac) state_ = State::SubIac;
                break;
            case State::SubIac:
                commands_ += c;
                // Only IAC SE ends a subnegotiation; after IAC and any other byte, an escaped 255
                // included, it goes on.
                state_ = b == kSe ? State::Data : State::Sub;
                break;
        }
    }
}

SocketSession::SocketSession(SocketOptions options) : vt_(options.cols, options.rows), cp437_(options.cp437) {
    if (options.argv.empty()) throw std::invalid_argument("SocketSession needs a program to run");
    const std::vector<std::string> env = child_environment(options.env);
    // The pointer arrays point into these copies, which must stay unchanged until execve().
    std::vector<std::string> argv_copy = options.argv, env_copy = env;
    std::vector<char*> argv_p, env_p;
    for (auto& a : argv_copy) argv_p.push_back(a.data());
    argv_p.push_back(nullptr);
    for (auto& e : env_copy) env_p.push_back(e.data());
    env_p.push_back(nullptr);

    int pair[2];
    if (options.tcp) tcp_pair(pair);
    else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0)
        fail("socketpair");
    if (options.listening) {
        // The caller's end then sees only the child's end of the run.
        close(pair[1]);
        pair[1] = listening_socket();
    }
    int errs[2];
    if (pipe2(errs, O_CLOEXEC) < 0) fail("pipe2");
    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
        // A blocked signal mask and ignored signals survive execve(), so both are put back to
        // their defaults first.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        setsid();
        const int child = pair[1];
        if (options.child_fd < 0) {
            dup2(child, 0);
            dup2(child, 1);
        } else if (options.child_fd == child) {
            // dup2() onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand. A real dup2() copy comes without it.
            fcntl(child, F_SETFD, 0);
        } else {
            dup2(child, options.child_fd);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        dup2(errs[1], 2);
        execve(argv_p[0], argv_p.data(), env_p.data());
        _exit(127);
    }
    // The parent must drop its copies of the child's ends, or neither the socket nor the stderr
    // pipe would ever report end of file.
    close(pair[1]);
    close(errs[1]);
    sock_ = pair[0];
    err_ = errs[0];
    // With a full buffer send() then gets EAGAIN instead of blocking, and can read in between.
    fcntl(sock_, F_SETFL, fcntl(sock_, F_GETFL) | O_NONBLOCK);
}

SocketSession::~SocketSession() {
    // A set status means the child was already reaped, and its pid may by now belong to another
    // process.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (sock_ >= 0) close(sock_);
    if (err_ >= 0) close(err_);
}

void SocketSession::send(std::string_view bytes) {
    // One deadline for the whole call, not for each piece sent.
    const std::int64_t give_up = now_ms() + 10000;
    while (!bytes.empty()) {
        if (sock_ < 0) throw std::runtime_error("send after hang_up");
        // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would kill the test.
        const ssize_t n = ::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (now_ms() > give_up) throw std::runtime_error("the program stopped reading");
            // The program may itself be stuck writing to us, so reading its output lets it get
            // back to its input.
            pump(10);
        } else {
            return;  // the program has gone
        }
    }
}

// True only when bytes arrived, even if all of them were telnet commands.
bool SocketSession::pump(int timeout_ms) {
    if (sock_ < 0 || eof_) return false;
    pollfd p{sock_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[8192];
    const ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        if (n == 0 || errno != EAGAIN) eof_ = true;
        return false;
    }
    std::string data;
    telnet_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), data);
    // Kept before the conversion below, so data() returns the program's own bytes.
    data_ += data;
    if (cp437_) {
        std::string glyphs;
        for (const char c : data) {
            if (static_cast<unsigned char>(c) < 0x80) glyphs += c;
            else
                console::append_code_point_utf8(glyphs, console::cp437_to_unicode(static_cast<std::uint8_t>(c)));
        }
        data = glyphs;
    }
    vt_.feed(data);
    return true;
}

bool SocketSession::wait_until(const std::function<bool(const VtScreen&)>& pred, int timeout_ms) {
    const std::int64_t end = now_ms() + timeout_ms;
    for (;;) {
        // Tested before the time and end-of-file checks, so the last bytes read still count.
        if (pred(vt_.screen())) return true;
        const std::int64_t left = end - now_ms();
        if (left <= 0 || eof_ || sock_ < 0) return false;
        pump(static_cast<int>(std::min<std::int64_t>(left, 50)));
    }
}

bool SocketSession::wait_for_text(std::string_view utf8, int timeout_ms) {
    return wait_until([&](const VtScreen& s) { return s.contains(utf8); }, timeout_ms);
}

void SocketSession::settle(int quiet_ms, int max_ms) {
    const std::int64_t end = now_ms() + max_ms;
    std::int64_t last = now_ms();
    while (now_ms() < end && now_ms() - last < quiet_ms && !eof_ && sock_ >= 0)
        if (pump(10)) last = now_ms();
}

void SocketSession::hang_up() {
    if (sock_ >= 0) close(sock_);
    sock_ = -1;
}

void SocketSession::shut_down_sending() {
    if (sock_ >= 0) shutdown(sock_, SHUT_WR);
}

void SocketSession::reset() {
    if (sock_ < 0) return;
    // Lingering switched on with a time of zero makes close() send a TCP reset instead of an
    // orderly end.
    const linger none{1, 0};
    setsockopt(sock_, SOL_SOCKET, SO_LINGER, &none, sizeof none);
    hang_up();
}

std::optional<int> SocketSession::wait_exit(int timeout_ms) {
    // A child can be reaped only once, so later calls return the stored status.
    if (status_) return status_;
    const std::int64_t end = now_ms() + timeout_ms;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = st;
            break;
        }
        if (now_ms() >= end) return std::nullopt;
        // Reading goes on here so that a child with much output can finish. After end of file or a
        // hang-up pump() returns at once, and the sleep keeps the loop from spinning.
        if (!pump(5)) {
            struct timespec ts {
                0, 5'000'000
            };
            nanosleep(&ts, nullptr);
        }
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(err_, buffer, sizeof buffer)) > 0) errors_.append(buffer, static_cast<std::size_t>(n));
    return status_;
}

}  // namespace ahn::test
