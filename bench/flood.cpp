#include "flood.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "expected_screens.h"
#include "reference_encoder.h"

namespace ahn::bench {

namespace {

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The program's CPU time so far, user and system, in seconds.
double cpu_of(pid_t pid) {
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The program is idle once every byte is written and read, it has used no
// CPU and written nothing for this long.
constexpr int kIdleMs = 150;

// Writes the flood into the terminal from a thread of its own, so that the
// program's output is read meanwhile and neither side waits on the other.
class Writer {
public:
    Writer(int fd, const std::string& bytes) : fd_(fd), bytes_(bytes), thread_([this] { run(); }) {}
    ~Writer() {
        stop_ = true;
        thread_.join();
    }
    bool done() const { return done_; }

private:
    void run() {
        std::size_t at = 0;
        while (at < bytes_.size() && !stop_) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t w = write(fd_, bytes_.data() + at, std::min<std::size_t>(bytes_.size() - at, 4096));
            if (w > 0) at += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        done_ = at == bytes_.size();
    }
    int fd_;
    const std::string& bytes_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

std::vector<FloodCase> flood_cases(const ExpectedScreens& expected) {
    std::vector<FloodCase> cases;
    cases.push_back({"100 kB of an ignored key (x)", std::string(100'000, 'x'), expected.pages[0], 0.3});
    cases.push_back({"1 MiB of NUL", std::string(1 << 20, '\0'), expected.pages[0], 1.0});
    // BEL ends the OSC, so whatever the decoder made of it, the page stays.
    cases.push_back(
        {"1 MiB of an unterminated OSC body", "\x1b]" + std::string(1 << 20, 'a') + "\x07", expected.pages[0], 1.0});
    // The page stops at its last line and its first, so a thousand presses
    // each way land where a hundred thousand do.
    cases.push_back({"100,000 presses of 2, then 100,000 of 8", std::string(100'000, '2') + std::string(100'000, '8'),
                     expected_screen(test::viewer_after(std::string(1000, '2') + std::string(1000, '8')), false), 1.0});
    return cases;
}

FloodResult run_flood(const std::string& binary, const ExpectedScreens& expected, const FloodCase& flood) {
    FloodResult result;
    test::PtySession session(pty_options(binary, ScriptOptions{}));
    auto shows = [&](const VtScreen& want) {
        return session.wait_until([&](const VtScreen& s) { return screens_look_same(in_vga_colours(s), want, true); },
                                  10000);
    };
    if (!shows(expected.title)) {
        result.error = "the title page never became complete";
        return result;
    }
    session.send(" ");
    if (!shows(expected.pages[0])) {
        result.error = "the information page never opened";
        return result;
    }
    session.settle(50);

    // The slave side, to see how much input still waits for the program.
    const int slave = open(ptsname(session.master_fd()), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    auto input_waiting = [&] {
        int n = 0;
        return slave >= 0 && ioctl(slave, FIONREAD, &n) == 0 ? n : 0;
    };

    const double cpu_start = cpu_of(session.pid());
    const std::int64_t start = now_us();
    {
        Writer writer(session.master_fd(), flood.input);
        const std::int64_t deadline = start + std::int64_t{kFloodTimeoutMs} * 1000;
        double cpu_seen = cpu_start;
        std::int64_t still_since = now_us();
        std::size_t output_seen = session.output().size();
        while (now_us() < deadline && !session.closed()) {
            session.settle(10, 10);
            const double cpu = cpu_of(session.pid());
            const std::size_t out = session.output().size();
            if (!writer.done() || input_waiting() > 0 || cpu != cpu_seen || out != output_seen) {
                cpu_seen = cpu;
                output_seen = out;
                still_since = now_us();
                continue;
            }
            if (now_us() - still_since >= kIdleMs * 1000) {
                result.finished = true;
                break;
            }
        }
        result.cpu_s = cpu_seen - cpu_start;
        result.wall_s = static_cast<double>(now_us() - start) / 1e6;
    }
    if (slave >= 0) close(slave);
    result.right_view = screens_look_same(in_vga_colours(session.screen()), flood.want, true);
    return result;
}

}  // namespace ahn::bench
