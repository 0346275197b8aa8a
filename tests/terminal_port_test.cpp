// The terminal port under real use: signals from other processes, windows
// of every size, input that ends, output that goes to a pipe or away, and
// the output profile each kind of terminal gets.  Most cases run the real
// binary on a pseudo-terminal and read the screen back through libvterm.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/environment.h"
#include "console/presenter.h"
#include "console/window.h"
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
    env.insert(env.begin(), {"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"});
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
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST) && (t.c_iflag & ICRNL);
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

TEST(Signals, EachEndingGivesTheTerminalBackAndLeavesTheScreen) {
    struct Case {
        int sig;
        bool dies_of_it;  // else exits with 128 + sig
    };
    const std::vector<Case> cases = {
        {SIGTERM, false}, {SIGHUP, false}, {SIGINT, false},  {SIGQUIT, false}, {SIGSEGV, true},
        {SIGBUS, true},   {SIGFPE, true},  {SIGILL, true},   {SIGABRT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        PtySession s(shell("exec \"$AHN\""));
        ASSERT_TRUE(shows(s, title_page()));
        s.send(" ");
        ASSERT_TRUE(shows(s, viewer_after("")));
        ASSERT_TRUE(raw(s.terminal_modes()));
        s.settle();
        s.signal(c.sig);
        const auto status = s.wait_exit(20000);
        ASSERT_TRUE(status.has_value());
        if (c.dies_of_it) {
            ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
            EXPECT_EQ(WTERMSIG(*status), c.sig);
        } else {
            ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
            EXPECT_EQ(WEXITSTATUS(*status), 128 + c.sig);
        }
        EXPECT_TRUE(cooked(s.terminal_modes()));
        const VtScreen end = s.screen();
        EXPECT_TRUE(end.cursor_visible);
        EXPECT_TRUE(cells_match(viewer_after(""), end));
        EXPECT_FALSE(has_cursor_shape(s.output()));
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
        std::string viewer_keys;     // the information page then wanted, with 80x25 back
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
        bool credit_on_screen;     // else the script reports the status itself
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
    };
    const std::vector<Case> cases = {
        {"TERM=xterm", {{"TERM", "xterm"}}, "\x1b[94m", false, false},
        {"TERM=xterm-256color", {}, "\x1b[38;5;63m", false, false},
        {"GNU screen", {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}}, "\x1b[38;5;63m", false, false},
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
        const std::string path = ::testing::TempDir() + "ahn-record-" + std::to_string(getpid()) + "-" +
                                 std::to_string(n++) + ".ans";
        Env env = c.env;
        env.emplace_back("OUT", path);
        PtySession s(shell("printf ' \\033' | \"$AHN\" > \"$OUT\"", env));
        const auto status = s.wait_exit(20000);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        const std::string out = read_file(path);
        std::remove(path.c_str());

        EXPECT_NE(out.find("PrE" + c.to_light_blue + "ss A"), std::string::npos);
        const std::string first_fragment = c.cp437 ? "<\x95\xEB\xE4" : "<\xC3\xB2\xCE\xB4\xCE\xA3";
        EXPECT_NE(out.find(first_fragment), std::string::npos);
        const VtScreen end = render(c.cp437 ? cp437_stream_as_utf8(out) : out);
        EXPECT_TRUE(matches_model(credit_screen(), true, end, c.bright_as_bold));
        EXPECT_FALSE(has_cursor_shape(out));
    }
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
