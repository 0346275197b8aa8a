// One telnet caller for the many-callers benchmark: connects to 127.0.0.1
// on the given port, answers the opening as a real client does, and goes
// through the whole sequence (a key on the title page, fourteen "2" and
// fourteen "8" in the viewer, Escape), reading the screen through libvterm
// at each step; at the end, when the program has closed the connection,
// the screen must be the finished credit.  Prints "ok MILLISECONDS" or
// "FAIL why" and exits 0 or 1.
//   ahn_caller PORT [TERMINAL-TYPE]

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "console/cp437.h"
#include "expected_screens.h"
#include "pty_session.h"
#include "socket_session.h"

namespace {

using namespace std::string_literals;
using ahn::test::VtScreen;

// Telnet replies sent as one block: DO ECHO, DO SUPPRESS-GO-AHEAD, WILL NAWS with the window size,
// WILL TERMINAL-TYPE, and binary both ways. The size bytes 00 50 00 19 say 80 by 25 and must agree
// with the size of vt_. The s suffix matters: without it the string would end at the first zero
// byte.
const std::string kAnswer =
    "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
    "\xff\xfb\x18\xff\xfd\x00\xff\xfb\x00"s;
// The request IAC SB TERMINAL-TYPE SEND IAC SE, matched whole, so that the mere offer of the
// option does not draw out the type name.
const std::string kTypeSend = "\xff\xfa\x18\x01\xff\xf0"s;
constexpr int kStepMs = 30000;

// The monotonic clock keeps deadlines and the reported time right when the wall clock is set
// during a run.
std::int64_t now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Caller {
public:
    explicit Caller(int fd, std::string type) : fd_(fd), type_(std::move(type)) {}

    // One ::send may take only part of the bytes, so the loop goes on from at. MSG_NOSIGNAL turns
    // a closed peer into an error return where SIGPIPE would end the process. Errors other than
    // EINTR are dropped here; main learns of trouble through its waits.
    void send(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) at += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return;
        }
    }

    // Reads (and answers the negotiation) until pred holds or the
    // connection closes; false at the time limit or at the close.
    bool wait_until(const std::function<bool(const VtScreen&)>& pred) {
        // One deadline spans the whole wait, so a slow trickle of output does not extend it. The
        // predicate is tested before closed_, so a screen completed by the last bytes still counts
        // after the close.
        const std::int64_t end = now_ms() + kStepMs;
        while (!pred(vt_.screen())) {
            if (closed_ || now_ms() > end) return false;
            pump(static_cast<int>(end - now_ms()));
        }
        return true;
    }
    bool wait_for(const char* text) {
        return wait_until([&](const VtScreen& s) { return s.contains(text); });
    }
    bool wait_for_close() {
        // The predicate ignores the screen and watches closed_. Since wait_until tests the
        // predicate first, a close makes this wait succeed where it makes the others fail.
        return wait_until([&](const VtScreen&) { return closed_; }) || closed_;
    }
    VtScreen screen() const { return vt_.screen(); }

private:
    void pump(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return;
        char buffer[8192];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            // A read of 0 is the peer's orderly close; an error other than EINTR, such as a reset,
            // counts as a close too.
            if (n == 0 || errno != EINTR) closed_ = true;
            return;
        }
        std::string data;
        telnet_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), data);
        vt_.feed(data);
        // The first command seen brings out the whole of kAnswer, whichever option it was about.
        // The flag keeps it to one answer per connection.
        if (!answered_ && !telnet_.commands().empty()) {
            answered_ = true;
            send(kAnswer);
        }
        if (!typed_ && telnet_.commands().find(kTypeSend) != std::string::npos) {
            typed_ = true;
            // The zero byte after the option is IS, the counterpart of SEND.
            send("\xff\xfa\x18\x00"s + type_ + "\xff\xf0"s);
        }
    }

    // Borrowed: Caller has no destructor that closes it, and main does so after the last check.
    int fd_;
    std::string type_;
    ahn::test::VtReplay vt_{80, 25};
    ahn::test::TelnetOutput telnet_;
    bool answered_ = false, typed_ = false, closed_ = false;
};

// Compares characters only, so wrong colours would pass. It stops at the first cell that differs.
bool shows_credit(const VtScreen& s) {
    const ahn::console::Screen model = ahn::test::credit_screen();
    for (int y = 1; y <= ahn::console::kRows; ++y)
        for (int x = 1; x <= ahn::console::kColumns; ++x) {
            const auto glyph = model.at(x, y).glyph;
            const char32_t want = glyph == ' ' ? U' ' : ahn::console::cp437_to_unicode(glyph);
            if (s.at(x, y).ch != want) return false;
        }
    return true;
}

int fail(const char* why) {
    std::printf("FAIL %s\n", why);
    return 1;
}

// Row 25 is left out, so what stands there has no part in comparing two views.
std::string rows_1_to_24(const VtScreen& s) {
    std::string out;
    for (int r = 1; r <= 24; ++r) out += s.row_text(r) + "\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: ahn_caller PORT [TYPE]");
    const std::string type = argc > 2 ? argv[2] : "XTERM-256COLOR";
    const std::int64_t start = now_ms();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("cannot connect");

    Caller c(fd, type);
    if (!c.wait_for("PrEss A KeY!")) return fail("no title page");
    c.send(" ");
    if (!c.wait_for("TURN NUMLOCK ON")) return fail("no information page");
    // Kept as the reference that the screen must come back to after the fourteen "8" keys.
    const std::string opening = rows_1_to_24(c.screen());
    // The keys go out back to back with no wait between them; only the view they end on is
    // checked.
    for (int i = 0; i < 14; ++i) c.send("2");
    if (!c.wait_until([](const VtScreen& s) { return s.row_text(1).find("SNES") != std::string::npos; }))
        return fail("fourteen 2s did not reach the last view");
    for (int i = 0; i < 14; ++i) c.send("8");
    if (!c.wait_until([&](const VtScreen& s) { return rows_1_to_24(s) == opening; }))
        return fail("fourteen 8s did not come back to the opening view");
    c.send("\x1b");
    if (!c.wait_for_close()) return fail("the program did not end");
    // The replay still holds the last screen after the close, because pump feeds it whatever was
    // received before the read that found the end.
    if (!shows_credit(c.screen())) return fail("the final screen is not the credit");
    close(fd);
    std::printf("ok %lld\n", static_cast<long long>(now_ms() - start));
    return 0;
}
