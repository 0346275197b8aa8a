// The terminal port under real use: signals from other processes and from
// the kernel, output that blocks, windows of every size, input that ends,
// output that goes to a pipe, a file or another terminal, and keys as each
// kind of terminal sends them.  Every case runs the real binary on a
// pseudo-terminal and reads the screen back through libvterm.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/sequences.h"
#include "expected_screens.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

using console::Charset;
using console::ColorMode;
using console::OutputProfile;

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs a shell script in which "$AHN" is the program.  Crash signals are
// left to the program rather than the sanitizers' reports, and no core is
// written.
PtyOptions shell(const std::string& script, Env env = {}, int cols = 80, int rows = 25) {
    env.insert(env.begin(), {"AHN", AHN_BINARY});
    env.insert(env.begin(),
               {"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"});
    return PtyOptions{.argv = {"/bin/sh", "-c", "ulimit -c 0; " + script}, .cols = cols, .rows = rows, .env = env};
}

// The cells only, whatever the cursor does.
::testing::AssertionResult cells_match(const console::Screen& model, VtScreen vt, bool bright_as_bold = false) {
    vt.cursor_visible = false;
    return matches_model(model, false, vt, bright_as_bold);
}

// Everything beyond the 80x25 screen is blank.
bool blank_around(const VtScreen& vt) {
    for (int y = 1; y <= vt.rows; ++y)
        for (int x = 1; x <= vt.cols; ++x) {
            if (x <= console::kColumns && y <= console::kRows) continue;
            const VtCell& c = vt.at(x, y);
            if (c.ch != U' ' || (c.bg != kDefaultColour && c.bg != 0)) return false;
        }
    return true;
}

bool cooked(const termios& t) {
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST) &&
           (t.c_iflag & ICRNL);
}
bool raw(const termios& t) { return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST); }

// The process's state letter from /proc ('T' when stopped).
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Keeps reading the terminal until `done` holds; false if it never does
// within the safety net.
template <typename Done>
bool keep_reading_until(PtySession& s, Done done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        s.settle(10, 25);
    }
    return done();
}

// The process is inside this system call now (Linux's /proc).
bool in_system_call(pid_t pid, long number) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long current = -1;
    return static_cast<bool>(file >> current) && current == number;
}

// Checks without reading the terminal until `done` holds; false if it never
// does within the safety net.
template <typename Done>
bool keep_checking_until(Done done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

// A DECSCUSR cursor-shape sequence, CSI Ps SP q.
bool has_cursor_shape(const std::string& out) {
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        while (i < out.size() && out[i] >= '0' && out[i] <= '9') ++i;
        if (out.compare(i, 2, " q") == 0) return true;
    }
    return false;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ------------------------------------------------------------ signals

// How a run ended, as its parent sees it.
struct Ending {
    enum Kind { Exit, Death, Running } kind;
    int code;  // the exit status, or the signal it died of
};
Ending exits(int code) { return {Ending::Exit, code}; }
Ending dies_of(int sig) { return {Ending::Death, sig}; }

::testing::AssertionResult ended_as(const std::optional<int>& status, Ending want) {
    if (!status) return ::testing::AssertionFailure() << "still running";
    if (want.kind == Ending::Exit && WIFEXITED(*status) && WEXITSTATUS(*status) == want.code)
        return ::testing::AssertionSuccess();
    if (want.kind == Ending::Death && WIFSIGNALED(*status) && WTERMSIG(*status) == want.code)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << *status
                                         << (WIFSIGNALED(*status)
                                                 ? std::string(" (killed by ") + strsignal(WTERMSIG(*status)) + ")"
                                                 : "");
}

// Every mode of the terminal as it was.
::testing::AssertionResult same_modes(const termios& before, const termios& after) {
    const bool same = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                      before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                      std::equal(std::begin(before.c_cc), std::end(before.c_cc), std::begin(after.c_cc)) &&
                      cfgetispeed(&before) == cfgetispeed(&after) && cfgetospeed(&before) == cfgetospeed(&after);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "iflag " << before.c_iflag << " -> " << after.c_iflag
                                         << ", oflag " << before.c_oflag << " -> " << after.c_oflag << ", lflag "
                                         << before.c_lflag << " -> " << after.c_lflag;
}

// Scripts that start with this wait for a line before they go on, so that
// the terminal's modes can be read before the program changes them.
constexpr const char* kAfterALine = "read line; ";

// Reads the modes the run starts from, then lets the script go on.
termios modes_then_start(PtySession& s) {
    const termios before = s.terminal_modes();
    s.send("\n");
    return before;
}

// Nothing of the signal came to the program: it still answers a key.
::testing::AssertionResult still_running(PtySession& s) {
    s.settle();
    if (s.exited()) return ::testing::AssertionFailure() << "ended";
    s.send("2");
    return shows(s, viewer_after("2"));
}

// Every signal whose default ends the program gives the terminal back first:
// the modes as they were, the cursor shown, the colours reset, the screen
// left as it was.  The endings a shell knows exit with 128 + the signal; any
// other signal then takes its own effect, so that the parent sees death by
// it (and a core where it dumps one; none is written here).  A signal
// ignored when the program started stays ignored.
TEST(Signals, EachEndingGivesTheTerminalBackAndLeavesTheScreen) {
    struct Case {
        int sig;
        Ending ending;
        std::string before_exec = {};  // shell commands before the program starts
    };
    const std::vector<Case> cases = {
        {SIGTERM, exits(128 + SIGTERM)},
        {SIGHUP, exits(128 + SIGHUP)},
        {SIGINT, exits(128 + SIGINT)},
        {SIGQUIT, exits(128 + SIGQUIT)},
        {SIGSEGV, dies_of(SIGSEGV)},
        {SIGBUS, dies_of(SIGBUS)},
        {SIGFPE, dies_of(SIGFPE)},
        {SIGILL, dies_of(SIGILL)},
        {SIGABRT, dies_of(SIGABRT)},
        {SIGUSR1, dies_of(SIGUSR1)},
        {SIGUSR2, dies_of(SIGUSR2)},
        {SIGALRM, dies_of(SIGALRM)},
        {SIGVTALRM, dies_of(SIGVTALRM)},
        {SIGPROF, dies_of(SIGPROF)},
        {SIGTRAP, dies_of(SIGTRAP)},
        {SIGSYS, dies_of(SIGSYS)},
        {SIGXCPU, dies_of(SIGXCPU)},
        {SIGXFSZ, dies_of(SIGXFSZ)},
#ifdef SIGSTKFLT
        {SIGSTKFLT, dies_of(SIGSTKFLT)},
#endif
#ifdef SIGPWR
        {SIGPWR, dies_of(SIGPWR)},
#endif
#ifdef __linux__
        {SIGIO, dies_of(SIGIO)},
#endif
        {SIGRTMIN, dies_of(SIGRTMIN)},
        {SIGRTMIN + 1, dies_of(SIGRTMIN + 1)},
        {SIGRTMAX, dies_of(SIGRTMAX)},
        {SIGUSR1, {Ending::Running, 0}, "trap '' USR1; "},
        {SIGTERM, {Ending::Running, 0}, "trap '' TERM; "},
        {SIGPIPE, {Ending::Running, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.before_exec.empty() ? "" : " after " + c.before_exec));
        PtySession s(shell(kAfterALine + c.before_exec + "exec \"$AHN\""));
        const termios before = modes_then_start(s);
        ASSERT_TRUE(shows(s, title_page()));
        s.send(" ");
        ASSERT_TRUE(shows(s, viewer_after("")));
        ASSERT_TRUE(raw(s.terminal_modes()));
        s.settle();
        const std::size_t sent_at = s.output().size();
        s.signal(c.sig);
        if (c.ending.kind == Ending::Running) {
            EXPECT_TRUE(still_running(s));
            s.send("\x1b");
            EXPECT_TRUE(ended_as(s.wait_exit(20000), exits(0)));
            EXPECT_TRUE(same_modes(before, s.terminal_modes()));
            continue;
        }
        ASSERT_TRUE(ended_as(s.wait_exit(20000), c.ending));
        EXPECT_TRUE(cooked(s.terminal_modes()));
        EXPECT_TRUE(same_modes(before, s.terminal_modes()));
        const std::string tail = s.output().substr(sent_at);
        EXPECT_NE(tail.find(console::seq::kCursorShow), std::string::npos) << ::testing::PrintToString(tail);
        EXPECT_NE(tail.find(console::seq::kResetAttributes), std::string::npos) << ::testing::PrintToString(tail);
        const VtScreen end = s.screen();
        EXPECT_TRUE(end.cursor_visible);
        EXPECT_TRUE(cells_match(viewer_after(""), end));
        EXPECT_FALSE(has_cursor_shape(s.output()));
    }
}

// A signal nobody sends: output to a file beyond the size limit raises
// SIGXFSZ, which still gives the keyboard's terminal its modes back.
TEST(Signals, OutputBeyondTheFileSizeLimitGivesTheTerminalBack) {
    const std::string path = ::testing::TempDir() + "ahn-limit-" + std::to_string(getpid()) + ".ans";
    PtySession s(shell(std::string(kAfterALine) + "ulimit -f 1; exec \"$AHN\" > \"$OUT\"", {{"OUT", path}}));
    const termios before = modes_then_start(s);
    EXPECT_TRUE(ended_as(s.wait_exit(20000), dies_of(SIGXFSZ)));
    EXPECT_TRUE(same_modes(before, s.terminal_modes()));
    std::remove(path.c_str());
}

// Nobody reads the terminal (a frozen emulator, a stalled caller) and the
// program is blocked writing a frame: an ending still puts the modes back
// first and the program goes at once, its last bytes dropped since they do
// not fit.
TEST(Signals, EndingWhileTheOutputIsBlockedGivesTheModesBack) {
    struct Case {
        int sig;
        Ending ending;
    };
    const std::vector<Case> cases = {
        {SIGTERM, exits(143)}, {SIGHUP, exits(129)}, {SIGUSR1, dies_of(SIGUSR1)}, {SIGSEGV, dies_of(SIGSEGV)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        PtySession s(shell(kAfterALine + std::string("exec \"$AHN\"")));
        const termios before = modes_then_start(s);
        ASSERT_TRUE(shows(s, title_page()));
        s.send(" ");
        ASSERT_TRUE(shows(s, viewer_after("")));
        s.settle();

        // The terminal takes no more output, as after an XOFF, and is no
        // longer read; each window change asks for the whole screen again,
        // and the program is soon stuck in write().
        const int slave = open(ptsname(s.master_fd()), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        ASSERT_EQ(tcflow(slave, TCOOFF), 0);
        close(slave);
        int stuck = 0;
        for (int i = 0; i < 2000 && stuck < 20; ++i) {
            if (i % 4 == 0) s.resize(i % 8 ? 81 : 80, i % 8 ? 26 : 25);
            usleep(1000);
            stuck = in_system_call(s.pid(), SYS_write) ? stuck + 1 : 0;
        }
        ASSERT_EQ(stuck, 20) << "the program never blocked writing";
        ASSERT_FALSE(s.exited());
        s.signal(c.sig);
        // Still without reading: the program must go all the same.
        ASSERT_TRUE(keep_checking_until([&] { return process_state(s.pid()) == 'Z'; }))
            << "state " << process_state(s.pid());
        EXPECT_TRUE(ended_as(s.wait_exit(20000), c.ending));
        EXPECT_TRUE(same_modes(before, s.terminal_modes()));
    }
}

TEST(Signals, StopGivesTheTerminalBackAndContinueRepaintsFromTheModel) {
    PtySession s(shell("exec \"$AHN\""));
    ASSERT_TRUE(shows(s, title_page()));
    s.send(" ");
    ASSERT_TRUE(shows(s, viewer_after("")));
    s.settle();

    s.signal(SIGTSTP);
    ASSERT_TRUE(keep_reading_until(s, [&] { return process_state(s.pid()) == 'T'; }));
    s.settle();
    EXPECT_TRUE(cooked(s.terminal_modes()));
    EXPECT_TRUE(s.screen().cursor_visible);
    EXPECT_TRUE(cells_match(viewer_after(""), s.screen()));

    const std::size_t before = s.output().size();
    s.signal(SIGCONT);
    ASSERT_TRUE(keep_reading_until(s, [&] { return raw(s.terminal_modes()); }));
    ASSERT_TRUE(shows(s, viewer_after("")));
    EXPECT_NE(s.output().find("\x1b[2J", before), std::string::npos) << "the whole screen painted again";
    EXPECT_FALSE(s.screen().cursor_visible);

    s.send("2");
    ASSERT_TRUE(shows(s, viewer_after("2")));
    s.send("\x1b");
    const auto status = s.wait_exit(20000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(cooked(s.terminal_modes()));
}

// ------------------------------------------------------------ window sizes

TEST(Window, LargerWindowsGetTheScreenTopLeftRepaintedFromTheModel) {
    PtySession s(shell("exec \"$AHN\""));
    ASSERT_TRUE(shows(s, title_page()));
    s.send(" 2");
    ASSERT_TRUE(shows(s, viewer_after("2")));
    const std::vector<std::pair<int, int>> sizes = {{100, 30}, {80, 25}, {132, 43}, {81, 26}, {80, 25}};
    for (const auto& [cols, rows] : sizes) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        s.settle();
        const std::size_t before = s.output().size();
        s.resize(cols, rows);
        ASSERT_TRUE(s.wait_until([&](const VtScreen& vt) {
            return s.output().find("\x1b[2J", before) != std::string::npos && blank_around(vt) &&
                   matches_model(viewer_after("2"), false, vt);
        })) << s.screen().text();
    }
}

TEST(Window, TooSmallShowsANoticeKeepsRunningAndRepaintsOnceLargeEnough) {
    struct Case {
        const char* name;
        int start_cols, start_rows;  // smaller than 80x25: the program starts in it
        int small_cols, small_rows;  // the window it is resized to from 80x25
        std::string notice;          // row 1; every other row blank
        std::string keys_while_small;
        std::string viewer_keys;  // the information page then wanted, with 80x25 back
        bool ends_while_small = false;
    };
    const std::vector<Case> cases = {
        {"one row short", 80, 25, 80, 24, "AHN needs an 80x25 terminal; this one is 80x24", "22", "22"},
        {"one column short", 80, 25, 79, 25, "AHN needs an 80x25 terminal; this one is 79x25", "2", "2"},
        {"narrow: the notice is cut to the width", 80, 25, 20, 10, "AHN needs an 80x25 t", "2", "2"},
        {"started too small: the title page still takes a key", 79, 25, 0, 0,
         "AHN needs an 80x25 terminal; this one is 79x25", " 2", "2"},
        {"the credit plays out unseen and the program ends", 80, 25, 60, 20,
         "AHN needs an 80x25 terminal; this one is 60x20", "\x1b", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s(shell("exec \"$AHN\"", {}, c.start_cols, c.start_rows));
        if (c.small_cols != 0) {
            ASSERT_TRUE(shows(s, title_page()));
            s.send(" ");
            ASSERT_TRUE(shows(s, viewer_after("")));
            s.resize(c.small_cols, c.small_rows);
        }
        auto notice_alone = [&](const VtScreen& vt) {
            if (vt.row_text(1) != c.notice + std::string(static_cast<std::size_t>(vt.cols) - c.notice.size(), ' '))
                return false;
            for (int y = 2; y <= vt.rows; ++y)
                if (vt.row_text(y) != std::string(static_cast<std::size_t>(vt.cols), ' ')) return false;
            return true;
        };
        ASSERT_TRUE(s.wait_until(notice_alone)) << s.screen().text();
        s.send(c.keys_while_small);
        if (c.ends_while_small) {
            const auto status = s.wait_exit(20000);
            ASSERT_TRUE(status.has_value());
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
            EXPECT_TRUE(notice_alone(s.screen())) << s.screen().text();
            EXPECT_TRUE(s.screen().cursor_visible);
            EXPECT_TRUE(cooked(s.terminal_modes()));
            continue;
        }
        s.settle();
        EXPECT_TRUE(notice_alone(s.screen())) << "keys drew nothing in the small window\n" << s.screen().text();
        s.resize(80, 25);
        ASSERT_TRUE(shows(s, viewer_after(c.viewer_keys))) << s.screen().text();
    }
}

// ------------------------------------------------------------ input and output

TEST(Streams, InputThatEndsFinishesTheSequenceAndOutputThatGoesAwayIsDropped) {
    struct Case {
        const char* name;
        std::string script;
        bool credit_on_screen;  // else the script reports the status itself
        std::string report = {};
    };
    const std::vector<Case> cases = {
        {"stdin /dev/null", "exec \"$AHN\" < /dev/null", true},
        {"stdin a pipe that ends after a key", "printf 2 | \"$AHN\"", true},
        {"stdin a pipe that ends inside a sequence", "printf '\\033[' | \"$AHN\"", true},
        {"stdout a pipe whose reader has gone", "(\"$AHN\" < /dev/null; echo \"ahn ended $?\" >&2) | true", false,
         "ahn ended 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s(shell(c.script));
        if (!c.credit_on_screen) {
            ASSERT_TRUE(s.wait_for_text(c.report, 20000)) << s.screen().text();
            continue;
        }
        const auto status = s.wait_exit(20000);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_TRUE(matches_model(credit_screen(), true, s.screen()));
        EXPECT_TRUE(cooked(s.terminal_modes()));
    }
}

// The last SGR sent before the first `text`, or "".
std::string sgr_before(const std::string& out, const std::string& text) {
    const std::size_t at = out.find(text);
    std::string sgr;
    for (std::size_t esc = out.find("\x1b["); esc < at; esc = out.find("\x1b[", esc + 1)) {
        std::size_t end = esc + 2;
        while (end < at && (out[end] < 0x40 || out[end] > 0x7E)) ++end;
        if (end < at && out[end] == 'm') sgr = out.substr(esc, end - esc + 1);
    }
    return sgr;
}

// A run recorded through pipes, in each output profile: the stream replays
// to the finished credit, and the light blue of "ss A" after the blue "PrE"
// on the title page is spelled as that profile spells it.
TEST(Streams, RecordedRunInEachProfileReplaysToTheCredit) {
    struct Case {
        const char* name;
        Env env;
        std::string to_light_blue;  // the SGR between "PrE" and "ss A"
        bool cp437;
        bool bright_as_bold;
        // GNU screen has every blank written, so its title goes out colour by
        // colour: the light blue comes before "ss A", not right after "PrE".
        bool by_colour = false;
    };
    const std::vector<Case> cases = {
        {"TERM=xterm", {{"TERM", "xterm"}}, "\x1b[94m", false, false},
        {"TERM=xterm-256color", {}, "\x1b[38;5;63m", false, false},
        {"GNU screen", {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}}, "\x1b[38;5;63m", false, false, true},
        {"COLORTERM=truecolor", {{"COLORTERM", "truecolor"}}, "\x1b[38;2;85;85;255m", false, false},
        {"TERM=ansi-bbs", {{"TERM", "ansi-bbs"}}, "\x1b[1m", true, true},
        {"TERM=linux", {{"TERM", "linux"}}, "\x1b[1m", false, true},
        {"AHN_CHARSET and AHN_COLORS over TERM",
         {{"TERM", "ansi-bbs"}, {"AHN_CHARSET", "utf8"}, {"AHN_COLORS", "truecolor"}},
         "\x1b[38;2;85;85;255m",
         false,
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            ::testing::TempDir() + "ahn-record-" + std::to_string(getpid()) + "-" + std::to_string(n++) + ".ans";
        Env env = c.env;
        env.emplace_back("OUT", path);
        PtySession s(shell("printf ' \\033' | \"$AHN\" > \"$OUT\"", env));
        const auto status = s.wait_exit(20000);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        const std::string out = read_file(path);
        std::remove(path.c_str());

        if (c.by_colour) EXPECT_EQ(sgr_before(out, "ss A"), c.to_light_blue);
        else
            EXPECT_NE(out.find("PrE" + c.to_light_blue + "ss A"), std::string::npos);
        const std::string first_fragment = c.cp437 ? "<\x95\xEB\xE4" : "<\xC3\xB2\xCE\xB4\xCE\xA3";
        EXPECT_NE(out.find(first_fragment), std::string::npos);
        const VtScreen end = render(c.cp437 ? cp437_stream_as_utf8(out) : out);
        EXPECT_TRUE(matches_model(credit_screen(), true, end, c.bright_as_bold));
        EXPECT_FALSE(has_cursor_shape(out));
    }
}

// The PC's pictures for the control bytes cannot be typed: pasted on the
// information page, a left arrow (the picture of 27) is not Escape, nor an
// up arrow the 24 that means nothing here; the page takes the "2" after
// them and stays.
TEST(Streams, PicturesOfControlBytesTypedOnTheInformationPageDoNothing) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"left arrow", "\xE2\x86\x90"},
        {"arrows, smiley and house", "\xE2\x86\x91\xE2\x86\x93\xE2\x86\x92\xE2\x98\xBA\xE2\x8C\x82"},
    };
    for (const auto& [name, typed] : cases) {
        SCOPED_TRACE(name);
        PtySession s(shell("exec \"$AHN\""));
        ASSERT_TRUE(shows(s, title_page()));
        s.send(" ");
        ASSERT_TRUE(shows(s, viewer_after("")));
        s.send(typed);
        s.settle();
        s.send("2");
        ASSERT_TRUE(shows(s, viewer_after("2"))) << s.screen().text();
        s.settle();
        EXPECT_FALSE(s.exited());
        EXPECT_TRUE(matches_model(viewer_after("2"), false, s.screen()));
    }
}

// A terminal of the test's own for the program's screen, read back through
// libvterm, while the keys come from the session's terminal.
class ScreenTerminal {
public:
    ScreenTerminal() {
        struct winsize size {};
        size.ws_col = 80;
        size.ws_row = 25;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~ScreenTerminal() {
        close(master_);
        close(slave_);
    }
    ScreenTerminal(const ScreenTerminal&) = delete;
    ScreenTerminal& operator=(const ScreenTerminal&) = delete;

    std::string path() const { return ttyname(slave_); }
    termios modes() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    VtScreen screen() const { return vt_.screen(); }

    // Reads what the program draws until `done` holds of the screen; false
    // if it never does within the safety net.
    template <typename Done>
    bool read_until(Done done) {
        for (int i = 0; i < 1000 && !done(vt_.screen()); ++i) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) vt_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        return done(vt_.screen());
    }

private:
    int master_ = -1;
    int slave_ = -1;
    VtReplay vt_{80, 25};
};

// Keys from one terminal and the screen on another (ahn < /dev/pts/X >
// /dev/pts/Y): each terminal is put in raw mode, so the screen's own takes a
// line feed as a step down and the credit stands where it should; both are
// given back as they were.
TEST(Streams, KeysFromOneTerminalAndTheScreenOnAnother) {
    ScreenTerminal screen;
    const termios screen_before = screen.modes();
    PtySession s(shell(kAfterALine + std::string("exec \"$AHN\" > \"$SCREEN\""), {{"SCREEN", screen.path()}}));
    const termios keys_before = modes_then_start(s);
    auto showing = [](const console::Screen& model, bool cursor_visible = false) {
        return [&model, cursor_visible](const VtScreen& vt) {
            return static_cast<bool>(matches_model(model, cursor_visible, vt));
        };
    };
    const console::Screen title = title_page();
    ASSERT_TRUE(screen.read_until(showing(title))) << screen.screen().text();
    EXPECT_TRUE(raw(s.terminal_modes()));
    EXPECT_TRUE(raw(screen.modes()));
    s.send(" 2");
    const console::Screen moved = viewer_after("2");
    ASSERT_TRUE(screen.read_until(showing(moved))) << screen.screen().text();
    s.send("\x1b");
    const console::Screen credit = credit_screen();
    EXPECT_TRUE(screen.read_until(showing(credit, true))) << matches_model(credit, true, screen.screen());
    EXPECT_TRUE(ended_as(s.wait_exit(20000), exits(0)));
    EXPECT_TRUE(same_modes(keys_before, s.terminal_modes()));
    EXPECT_TRUE(same_modes(screen_before, screen.modes()));
}

TEST(Streams, KeysAreReadInTheOutputCharacterSet) {
    // 0xB2 is a character of its own in code page 437 and a stray
    // continuation byte in UTF-8: it ends the title page's wait only on a
    // code page 437 terminal, and the "2" after it then moves the page.
    struct Case {
        const char* term;
        std::string viewer_keys;
        bool bright_as_bold;
    };
    const std::vector<Case> cases = {{"xterm-256color", "", false}, {"ansi-bbs", "2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtySession s(shell("exec \"$AHN\"", {{"TERM", c.term}}));
        ASSERT_TRUE(s.wait_for_text("KeY!"));
        s.send("\xB2");
        s.send("2");
        ASSERT_TRUE(shows(s, viewer_after(c.viewer_keys), c.bright_as_bold)) << s.screen().text();
        // The page passes through the unmoved view on its way to the moved
        // one; only the screen it rests on tells.
        s.settle();
        EXPECT_TRUE(matches_model(viewer_after(c.viewer_keys), false, s.screen(), c.bright_as_bold));
    }
}

}  // namespace
}  // namespace ahn::test
