// Runs a program on a pseudo-terminal and reads what it draws back through
// libvterm, so tests can look at the screen a user would see rather than at
// escape sequences.  Also renders recorded byte streams without a process.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ahn::test {

// Colours as the terminal resolved them, in ANSI/xterm order (1 = red,
// 4 = blue):
//   -1                      the terminal's default colour (SGR 39 / 49 or never set)
//   0-255                   a palette index (SGR 30-37, 90-97, 38;5;n ...)
//   kRgbColour + 0xRRGGBB   a direct colour that is not one of the 16 VGA ones
// A direct colour that exactly matches a VGA colour (e.g. 38;2;170;85;0) is
// reported as that colour's index (here 3), so tests need not care which
// way a profile spelled it.
inline constexpr int kDefaultColour = -1;
inline constexpr int kRgbColour = 1000;

struct VtCell {
    char32_t ch = U' ';  // first code point; blank cells read as U+0020,
                         // the right half of a wide character as U+0000
    int fg = kDefaultColour;
    int bg = kDefaultColour;
    bool bold = false;
    bool blink = false;
    bool reverse = false;  // not applied to fg/bg; libvterm keeps it separate
    bool underline = false;
    int width = 1;  // 2 for a wide character, 0 for its right half
};

// fg as a 16-colour display would show it when bright text is spelled as
// bold plus SGR 30-37: bold lifts colours 0-7 to 8-15.
int effective_fg(const VtCell& cell);

// The 16 text-mode colours as 0xRRGGBB, by ANSI index (0-15).
std::uint32_t vga_rgb(int ansi_colour);

bool is_rgb_colour(int colour);
std::uint32_t rgb_of(int colour);  // 0xRRGGBB; only for is_rgb_colour()

struct VtScreen {
    int cols = 0;
    int rows = 0;
    std::vector<VtCell> cells;  // row-major
    // 1-based.  While a wrap is pending after writing the last column the
    // cursor still reads as being on that column.
    int cursor_col = 1;
    int cursor_row = 1;
    bool cursor_visible = true;
    bool altscreen = false;

    const VtCell& at(int col, int row) const;  // 1-based; throws if outside
    // UTF-8 of one row, one code point per cell, trailing blanks kept; the
    // right halves of wide characters contribute nothing.
    std::string row_text(int row) const;
    // Every row joined with '\n'.
    std::string text() const;
    // First (col, row), 1-based, where utf8 starts within a single row.
    std::optional<std::pair<int, int>> find(std::string_view utf8) const;
    bool contains(std::string_view utf8) const { return find(utf8).has_value(); }
};

// A terminal fed by hand.  Answers to queries (cursor position reports,
// device attributes) pile up until take_replies().
class VtReplay {
public:
    VtReplay(int cols = 80, int rows = 25);
    ~VtReplay();
    VtReplay(VtReplay&&) noexcept;
    VtReplay& operator=(VtReplay&&) noexcept;
    VtReplay(const VtReplay&) = delete;
    VtReplay& operator=(const VtReplay&) = delete;

    void feed(std::string_view bytes);
    VtScreen screen() const;
    void resize(int cols, int rows);
    std::string take_replies();
    // How many lines the terminal has saved in its scrollback (libvterm's
    // sb_pushline) since it was made: lines that scrolled off the top of a
    // region starting at row 1, which a user finds above the screen later.
    int scrollback_lines() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Feeds bytes into a fresh terminal of the given size and returns its screen.
VtScreen render(std::string_view bytes, int cols = 80, int rows = 25);

// Changes to a child's environment, in order: a value of std::nullopt
// removes the variable.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The environment a test's child runs in: this process's, without what
// would change how the program talks to its terminal (COLORTERM, COLUMNS,
// LINES, every LC_* and AHN_* variable), with TERM=xterm-256color and
// LANG=C.UTF-8, and then `changes`.  The same on every machine.
std::vector<std::string> child_environment(const EnvironmentChanges& changes);

struct PtyOptions {
    // Every member has an initializer so that PtyOptions{.argv = {...}}
    // passes -Wextra's missing-field check.
    std::vector<std::string> argv = {};  // argv[0] without a '/' is looked up on PATH
    int cols = 80;
    int rows = 25;
    // Applied over the inherited environment in order.  A value of
    // std::nullopt removes the variable.  Before these are applied the child
    // already has TERM=xterm-256color and LANG=C.UTF-8, and has lost
    // COLORTERM, COLUMNS, LINES, every LC_* and every AHN_* variable, so a
    // test sees the same thing on every machine unless it asks otherwise.
    EnvironmentChanges env = {};
    // Answer the terminal's queries (a cursor position report, device
    // attributes) with libvterm's replies, as a terminal would.  false: a
    // terminal that never answers.
    bool answer_queries = true;
    // Above 0: the replies go out a byte at a time this far apart, as over
    // a slow or packet-split link.
    int reply_byte_gap_ms = 0;
};

// A child process whose stdin, stdout and stderr are the slave side of a
// fresh pseudo-terminal, which is also its controlling terminal.  Nothing
// runs in the background: output is read only inside the calls below.
// Failures to start (no such program, no pty) throw std::runtime_error.
class PtySession {
public:
    explicit PtySession(PtyOptions options);
    ~PtySession();  // SIGTERM to the child's process group, SIGKILL after a grace period
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Writes keys to the terminal, reading output meanwhile so a child that
    // is busy writing cannot wedge us.  Throws if the child stops reading.
    void send(std::string_view bytes);

    // Reads output until pred(screen) holds (checked first on the current
    // screen, then after every read).  False on timeout, or as soon as the
    // child has closed the terminal without pred coming true.
    bool wait_until(const std::function<bool(const VtScreen&)>& pred, int timeout_ms = 10000);
    // Text within a single row, anywhere on the screen.
    bool wait_for_text(std::string_view utf8, int timeout_ms = 10000);
    // Reads until no byte has arrived for quiet_ms, or max_ms have passed,
    // or the terminal is closed.
    void settle(int quiet_ms = 150, int max_ms = 10000);
    // Reaps the child, reading all it wrote; the status is as from waitpid.
    // nullopt if it is still running at the timeout.  Once it returned a
    // status it returns the same one again.
    std::optional<int> wait_exit(int timeout_ms = 10000);

    // One read of at most max_bytes of output, without waiting: for a
    // caller that drains the terminal at its own pace.  The number read.
    std::size_t read_some(std::size_t max_bytes);

    // From now on the terminal's answers travel back as over a line of
    // this many bytes a second, one after another: each goes out once the
    // line has carried it (send_due_replies(), or any read).  0: at once.
    void pace_replies(double bytes_per_second);
    void send_due_replies();

    VtScreen screen() const;
    int scrollback_lines() const { return vt_.scrollback_lines(); }
    const std::string& output() const { return output_; }
    // (microseconds since the session started, offset into output()) for
    // every read, so benchmarks can see when each part of a frame arrived.
    std::vector<std::pair<std::int64_t, std::size_t>> chunk_times;

    // Sets the window size on the terminal (the kernel sends SIGWINCH to
    // the child's foreground group) and resizes our screen to match.
    void resize(int cols, int rows);
    pid_t pid() const { return pid_; }
    int master_fd() const { return master_; }
    // The terminal's modes, as the child left them; valid after exit too.
    struct termios terminal_modes() const;
    void signal(int sig);  // to the child only, not its group
    bool exited() const { return status_.has_value(); }
    bool closed() const { return eof_; }  // every holder of the slave side is gone
    // The child's CPU time (user + system, seconds) as wait4 reported it
    // when it was reaped; nullopt before.
    std::optional<double> cpu_seconds() const { return cpu_seconds_; }

private:
    // One read, waiting at most timeout_ms (0 = just look).  True if bytes arrived.
    // With watch_exit, also wakes when the child exits.
    bool pump(int timeout_ms, bool watch_exit = false);
    void absorb(const char* data, std::size_t n);
    // Writes what it can of pending_input_ without blocking; true once all is out.
    bool flush_input();
    bool try_reap();

    VtReplay vt_;
    std::string output_;
    std::string pending_input_;  // keys and terminal replies not yet written
    pid_t pid_ = -1;
    int master_ = -1;
    int pidfd_ = -1;
    bool eof_ = false;
    std::optional<int> status_;
    std::optional<double> cpu_seconds_;
    bool answer_queries_ = true;
    std::int64_t start_us_ = 0;
    int reply_byte_gap_ms_ = 0;
    double reply_bytes_per_us_ = 0;
    std::int64_t reply_line_free_us_ = 0;
    std::vector<std::pair<std::int64_t, std::string>> replies_due_;  // (when it has arrived, bytes)
};

}  // namespace ahn::test
