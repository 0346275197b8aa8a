// The harness the end-to-end tests stand on: if it misreads colours, loses
// output or leaves children behind, every test above it lies.
#include "pty_session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace ahn::test {
namespace {

// These tests check two layers: screen reading, by feeding bytes to render or a VtReplay and
// inspecting the VtScreen that results, and process handling, by running short /bin/sh scripts in
// a PtySession. This helper overwrites argv with the script and leaves the other options as the
// caller set them. The child runs concurrently, so session tests wait for text on the screen
// before they send keys, signals or a new size. Checks on complete output come after wait_exit or
// after the terminal has closed.
PtySession shell(const std::string& script, PtyOptions options = {}) {
    options.argv = {"/bin/sh", "-c", script};
    return PtySession(std::move(options));
}

// ------------------------------------------------------------ reading screens

struct ColourCase {
    const char* name;
    const char* bytes;  // draws one character at (1,1)
    // -1 means the terminal's default colour, small numbers are palette indexes, and a direct
    // colour with no palette match is kRgbColour plus its 24-bit value.
    int fg, bg;
    bool bold, blink;
    // The foreground as shown once bold is taken into account; fg itself stays the colour that was
    // set.
    int effective;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ColourCase. Failures then print the case's name instead of its raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class RenderColour : public testing::TestWithParam<ColourCase> {};

TEST_P(RenderColour, ResolvesToAnsiIndex) {
    const ColourCase& c = GetParam();
    const VtCell cell = render(c.bytes).at(1, 1);
    EXPECT_EQ(cell.ch, U'X');
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.blink, c.blink);
    EXPECT_EQ(effective_fg(cell), c.effective);
}

// Bold adds 8 to a dark foreground only in the effective colour: green 2 becomes 10, while 94 is
// already 12 and stays there. A direct colour that equals a palette entry reads as its index, so
// 170;85;0 gives 3, but 1;2;3 matches none and keeps its RGB. The names become test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sgr, RenderColour,
    testing::Values(ColourCase{"Defaults", "X", -1, -1, false, false, -1},
                    ColourCase{"RedOnBlue", "\033[31;44mX", 1, 4, false, false, 1},
                    ColourCase{"BoldLiftsOnlyEffective", "\033[1;32mX", 2, -1, true, false, 10},
                    ColourCase{"BoldLeavesBrightAlone", "\033[1;94mX", 12, -1, true, false, 12},
                    ColourCase{"AixtermBright", "\033[97;100mX", 15, 8, false, false, 15},
                    ColourCase{"Blink", "\033[5;36mX", 6, -1, false, true, 6},
                    ColourCase{"ResetToDefault", "\033[33;41m\033[39;49mX", -1, -1, false, false, -1},
                    ColourCase{"Indexed256", "\033[38;5;200;48;5;7mX", 200, 7, false, false, 200},
                    ColourCase{"DirectVgaBrown", "\033[38;2;170;85;0mX", 3, -1, false, false, 3},
                    ColourCase{"DirectVgaBlueBackground", "\033[48;2;0;0;170mX", -1, 4, false, false, -1},
                    ColourCase{"DirectVgaBrightYellow", "\033[38;2;255;255;85mX", 11, -1, false, false, 11},
                    ColourCase{"DirectOffPalette", "\033[38;2;1;2;3mX", kRgbColour + 0x010203, -1, false, false,
                               kRgbColour + 0x010203}),
    [](const testing::TestParamInfo<ColourCase>& param_info) { return std::string(param_info.param.name); });

TEST(Render, OffPaletteColourKeepsItsRgb) {
    // Decimal 18, 52 and 86 are 0x12, 0x34 and 0x56, so a swapped channel would show up in the
    // 0x123456 check.
    const VtCell cell = render("\033[38;2;18;52;86mX").at(1, 1);
    ASSERT_TRUE(is_rgb_colour(cell.fg));
    EXPECT_EQ(rgb_of(cell.fg), 0x123456u);
    EXPECT_FALSE(is_rgb_colour(render("\033[31mX").at(1, 1).fg));
}

TEST(Render, TextPositionsAndCursor) {
    const VtScreen s = render("\033[5;10Hab\033[1;1H\xe2\x96\x88\xe2\x94\x80 z", 40, 10);
    EXPECT_EQ(s.cols, 40);
    EXPECT_EQ(s.rows, 10);
    EXPECT_EQ(s.cells.size(), 400u);
    // Rows come back padded to the full width: 9 blanks, 2 letters and 29 blanks make 40.
    EXPECT_EQ(s.row_text(5), std::string(9, ' ') + "ab" + std::string(29, ' '));
    EXPECT_EQ(s.row_text(1), "\xe2\x96\x88\xe2\x94\x80 z" + std::string(36, ' '));
    EXPECT_EQ(s.at(1, 1).ch, U'\u2588');
    EXPECT_EQ(s.at(3, 1).ch, U' ');  // blank cells read as spaces, not NUL
    EXPECT_EQ(s.at(40, 10).ch, U' ');
    EXPECT_EQ(s.find("ab"), (std::pair{10, 5}));
    // find gives column then row, counted in cells and not bytes: the line glyph is in column 2
    // although three UTF-8 bytes come before it.
    EXPECT_EQ(s.find("\xe2\x94\x80 z"), (std::pair{2, 1}));
    EXPECT_FALSE(s.contains("ba"));
    EXPECT_EQ(s.cursor_col, 5);
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_TRUE(s.cursor_visible);
    const std::string all = s.text();
    // Newlines separate the rows and none follows the last, so 10 rows give 9.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 9);
    // Coordinates start at 1, so column 41 of 40 and row 0 are both just outside.
    EXPECT_THROW(s.at(41, 1), std::out_of_range);
    EXPECT_THROW(s.at(1, 0), std::out_of_range);
}

TEST(Render, WideCharacterTakesTwoCells) {
    const VtScreen s = render("\xe4\xb8\xadx", 10, 2);
    EXPECT_EQ(s.at(1, 1).width, 2);
    // The right half of a wide character is a cell of width 0. It adds nothing to the row text, so
    // the text has 9 characters for 10 cells, yet it still counts as a column, which puts x in
    // column 3.
    EXPECT_EQ(s.at(2, 1).width, 0);
    EXPECT_EQ(s.at(3, 1).ch, U'x');
    EXPECT_EQ(s.row_text(1), "\xe4\xb8\xadx" + std::string(7, ' '));
    EXPECT_EQ(s.find("x"), (std::pair{3, 1}));
}

TEST(Render, LastColumnLeavesWrapPending) {
    // What a presenter writing into column 80 must expect: the cursor stays
    // there and the next character goes to the start of the next row.
    VtReplay vt(80, 25);
    vt.feed(std::string(80, 'a'));
    EXPECT_EQ(vt.screen().cursor_col, 80);
    EXPECT_EQ(vt.screen().cursor_row, 1);
    vt.feed("b");
    EXPECT_EQ(vt.screen().at(1, 2).ch, U'b');
    EXPECT_EQ(vt.screen().at(80, 1).ch, U'a');
}

TEST(Render, EraseFillsWithCurrentBackground) {
    // The first erase paints the whole screen blue; the second repaints only row 3, from column 1
    // to its end, in green.
    const VtScreen s = render("\033[44m\033[2J\033[42m\033[3;1H\033[K", 20, 5);
    EXPECT_EQ(s.at(1, 1).bg, 4);
    EXPECT_EQ(s.at(20, 5).bg, 4);
    EXPECT_EQ(s.at(20, 5).ch, U' ');
    EXPECT_EQ(s.at(7, 3).bg, 2);
}

TEST(Render, CursorVisibilityAndAltScreen) {
    EXPECT_FALSE(render("\033[?25l").cursor_visible);
    EXPECT_TRUE(render("\033[?25l\033[?25h").cursor_visible);
    // Homing the cursor makes alt start on the same cell as main. If both screens shared their
    // cells, altn would be left there and the check for main after switching back would fail.
    const VtScreen alt = render("main\033[?1049h\033[Halt");
    EXPECT_TRUE(alt.altscreen);
    EXPECT_FALSE(alt.contains("main"));
    const VtScreen back = render("main\033[?1049h\033[Halt\033[?1049l");
    EXPECT_FALSE(back.altscreen);
    EXPECT_TRUE(back.contains("main"));
    EXPECT_FALSE(back.contains("alt"));
}

TEST(VtReplay, SequencesMaySpanFeeds) {
    VtReplay vt(10, 3);
    // The cuts fall after the escape byte, inside a number, before the final m and inside a
    // three-byte glyph, so the parser has to carry each kind of unfinished input into the next
    // feed.
    for (const char* part : {"\033", "[3", "1;4", "4m", "\xe2\x96", "\x88"}) vt.feed(part);
    const VtCell cell = vt.screen().at(1, 1);
    EXPECT_EQ(cell.ch, U'\u2588');
    EXPECT_EQ(cell.fg, 1);
    EXPECT_EQ(cell.bg, 4);
}

// A reader that takes a few bytes at a time cuts glyphs anywhere, also
// after other text in the same piece.
TEST(VtReplay, AGlyphCutAfterTextShowsWhole) {
    const std::string bytes = "ab\xe2\x96\x88\xe2\x96\x84\x1b[31m\xe2\x96\x80z";
    // With pieces of 4, the first is ab plus two of the block's three bytes, so complete text and
    // an unfinished glyph arrive together. The other sizes move the cuts to other bytes.
    for (std::size_t piece = 1; piece <= 4; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        VtReplay vt(10, 3);
        for (std::size_t at = 0; at < bytes.size(); at += piece) vt.feed(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(vt.screen().row_text(1), "ab\u2588\u2584\u2580z    ");
    }
}

TEST(VtReplay, AnswersQueriesAndResizes) {
    VtReplay vt(10, 3);
    vt.feed("\033[2;7H\033[6n");
    // The cursor report gives row then column, and taking the replies empties them, so the second
    // call returns nothing.
    EXPECT_EQ(vt.take_replies(), "\033[2;7R");
    EXPECT_EQ(vt.take_replies(), "");
    vt.resize(30, 6);
    const VtScreen s = vt.screen();
    EXPECT_EQ(s.cols, 30);
    EXPECT_EQ(s.rows, 6);
    EXPECT_EQ(s.row_text(6).size(), 30u);
}

// ------------------------------------------------------------ running programs

TEST(PtySession, ColouredOutputLandsOnScreen) {
    // The doubled backslashes leave the escapes for the shell's printf to interpret.
    PtySession s = shell("printf '\\033[31;44mX\\033[0m'; printf '\\033[3;5Hdone'");
    ASSERT_TRUE(s.wait_for_text("done"));
    const VtScreen screen = s.screen();
    EXPECT_EQ(screen.at(1, 1).ch, U'X');
    EXPECT_EQ(screen.at(1, 1).fg, 1);
    EXPECT_EQ(screen.at(1, 1).bg, 4);
    EXPECT_EQ(screen.find("done"), (std::pair{5, 3}));
    ASSERT_TRUE(s.wait_exit().has_value());
    // output() holds the raw bytes, escapes included. The script prints no newline, so the
    // terminal has none to expand to CR LF.
    EXPECT_EQ(s.output(), "\033[31;44mX\033[0m\033[3;5Hdone");
}

TEST(PtySession, KeysReachTheChildAndCursorIsTracked) {
    PtySession s = shell("printf '\\033[?25lwaiting'; read line; printf '\\033[?25h[%s]' \"$line\"");
    ASSERT_TRUE(s.wait_until([](const VtScreen& v) { return !v.cursor_visible && v.contains("waiting"); }));
    s.send("hello\r");
    // The terminal's echo can already show hello, so only the brackets prove that read got the
    // line. The carriage return ends it because a terminal in its default modes turns CR into
    // newline.
    ASSERT_TRUE(s.wait_for_text("[hello]"));
    EXPECT_TRUE(s.screen().cursor_visible);
}

TEST(PtySession, ExitStatuses) {
    {
        PtySession s = shell("exit 3");
        const auto st = s.wait_exit();
        ASSERT_TRUE(st.has_value());
        ASSERT_TRUE(WIFEXITED(*st));
        EXPECT_EQ(WEXITSTATUS(*st), 3);
        // A child can be reaped only once, so the status has to be kept for later calls.
        EXPECT_EQ(s.wait_exit(), st);  // asking again gives the same answer
    }
    {
        PtySession s = shell("kill -TERM $$");
        const auto st = s.wait_exit();
        ASSERT_TRUE(st.has_value());
        ASSERT_TRUE(WIFSIGNALED(*st));
        EXPECT_EQ(WTERMSIG(*st), SIGTERM);
    }
    {
        PtySession s = shell("trap 'echo got-int; exit 5' INT; echo ready; while :; do sleep 0.05; done");
        // Waiting for ready makes sure the trap is installed; an earlier SIGINT would kill the
        // shell instead of giving exit status 5. The short sleeps matter too, as the shell runs a
        // trap only after its foreground command ends.
        ASSERT_TRUE(s.wait_for_text("ready"));
        s.signal(SIGINT);
        const auto st = s.wait_exit();
        ASSERT_TRUE(st.has_value());
        ASSERT_TRUE(WIFEXITED(*st));
        EXPECT_EQ(WEXITSTATUS(*st), 5);
        EXPECT_TRUE(s.screen().contains("got-int"));
    }
}

TEST(PtySession, StillRunningAtTimeoutIsNotAnExit) {
    PtySession s = shell("echo up; read x");
    ASSERT_TRUE(s.wait_for_text("up"));
    // The child is blocked in read, so the wait has to run out and return nullopt without ending
    // the session; the carriage return then lets it finish.
    EXPECT_EQ(s.wait_exit(200), std::nullopt);
    EXPECT_FALSE(s.exited());
    s.send("\r");
    EXPECT_TRUE(s.wait_exit().has_value());
}

TEST(PtySession, NothingIsLostWhenTheChildExitsRightAfterWriting) {
    // With CR LF endings this is 128,894 bytes, more than a pseudo-terminal normally queues, so
    // wait_exit has to keep reading while it waits or seq would block on its writes.
    PtySession s = shell("seq 1 20000");
    const auto st = s.wait_exit();
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(s.closed());
    const std::string& out = s.output();
    ASSERT_GE(out.size(), 8u);
    EXPECT_EQ(out.substr(0, 3), "1\r\n");
    EXPECT_EQ(out.substr(out.size() - 7), "20000\r\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20000);
    EXPECT_TRUE(s.screen().contains("20000"));

    // Every read is recorded, in order, and together they cover the output.
    ASSERT_FALSE(s.chunk_times.empty());
    // The second member is the offset in output() where that read began. Offsets grow strictly
    // because each recorded read added bytes, while two reads may carry the same time.
    EXPECT_EQ(s.chunk_times.front().second, 0u);
    for (std::size_t i = 1; i < s.chunk_times.size(); ++i) {
        EXPECT_GT(s.chunk_times[i].second, s.chunk_times[i - 1].second);
        EXPECT_GE(s.chunk_times[i].first, s.chunk_times[i - 1].first);
    }
    EXPECT_LT(s.chunk_times.back().second, out.size());
}

TEST(PtySession, WaitGivesUpOnceTheTerminalCloses) {
    PtySession s = shell("echo bye");
    // The text can no longer appear once the terminal has closed, so the wait returns false, and
    // what was printed before stays readable.
    EXPECT_FALSE(s.wait_for_text("never printed"));
    EXPECT_TRUE(s.closed());
    EXPECT_TRUE(s.screen().contains("bye"));
}

TEST(PtySession, IsTheControllingTerminalOnAllThreeStreams) {
    // Opening /dev/tty works only for a process with a controlling terminal, so that line tests
    // more than a redirected stream would.
    PtySession s = shell("echo to-tty > /dev/tty; echo to-err >&2; [ -t 0 ] && echo in-is-tty");
    ASSERT_TRUE(s.wait_exit().has_value());
    const VtScreen screen = s.screen();
    EXPECT_TRUE(screen.contains("to-tty"));
    EXPECT_TRUE(screen.contains("to-err"));
    EXPECT_TRUE(screen.contains("in-is-tty"));
}

TEST(PtySession, SizeAndResize) {
    PtySession s = shell("trap 'stty size' WINCH; stty size; echo ready; while :; do sleep 0.05; done");
    ASSERT_TRUE(s.wait_for_text("ready"));
    EXPECT_TRUE(s.screen().contains("25 80"));
    // resize takes columns first, while stty size prints rows first, hence 30 100. The trap prints
    // the new size when SIGWINCH arrives.
    s.resize(100, 30);
    ASSERT_TRUE(s.wait_for_text("30 100"));
    EXPECT_EQ(s.screen().cols, 100);
    EXPECT_EQ(s.screen().rows, 30);
}

TEST(PtySession, EnvironmentIsPredictable) {
    ::setenv("COLORTERM", "truecolor", 1);
    ::setenv("AHN_HARNESS_PROBE", "1", 1);
    ::setenv("LC_ALL", "C", 1);
    // The form ${NAME-none} prints none only for an unset variable, so one that is set but empty
    // would look different.
    const std::string probe =
        "echo \"<$TERM|$LANG|${COLORTERM-none}|${AHN_HARNESS_PROBE-none}|${LC_ALL-none}|${EXTRA-none}|${HOME-none}>\"";
    {
        PtySession s = shell(probe);
        ASSERT_TRUE(s.wait_exit().has_value());
        // The match stops before HOME, whose value depends on the machine running the test.
        EXPECT_TRUE(s.screen().contains("<xterm-256color|C.UTF-8|none|none|none|none|"));
    }
    {
        PtyOptions o;
        // nullopt removes a variable. COLORTERM shows that a value given here reaches the child
        // although the one from the test's own environment does not.
        o.env = {{"TERM", "vt100"}, {"EXTRA", "x y"}, {"HOME", std::nullopt}, {"COLORTERM", "24bit"}};
        PtySession s = shell(probe, o);
        ASSERT_TRUE(s.wait_exit().has_value());
        EXPECT_TRUE(s.screen().contains("<vt100|C.UTF-8|24bit|none|none|x y|none>"));
    }
    ::unsetenv("COLORTERM");
    ::unsetenv("AHN_HARNESS_PROBE");
    ::unsetenv("LC_ALL");
}

TEST(PtySession, QueriesAreAnswered) {
    // Raw mode lets head read the answer without a newline, and -echo keeps the answer itself off
    // the screen. ESC [ 5 ; 7 R is exactly the six bytes head waits for.
    PtySession s = shell("stty raw -echo; printf '\\033[5;7H\\033[6n'; head -c 6 | od -An -tx1");
    EXPECT_TRUE(s.wait_for_text("1b 5b 35 3b 37 52"));
}

TEST(PtySession, QueriesCanGoUnanswered) {
    // The sleep gives an answer time to arrive. The nonblocking dd then fails on an empty input
    // instead of hanging, so the script still reaches end.
    PtySession s = shell(
        "stty raw -echo; printf '\\033[6n'; sleep 0.3; dd bs=1 count=6 iflag=nonblock 2>/dev/null | od -An -tx1; "
        "echo; echo end",
        PtyOptions{.answer_queries = false});
    ASSERT_TRUE(s.wait_for_text("end"));
    EXPECT_FALSE(s.screen().contains("1b 5b"));
}

// A caller that reads at its own pace gets no more than it asks for, and
// the rest stays queued.
TEST(PtySession, ReadsAtTheCallersPace) {
    PtySession s = shell("printf abcdef; sleep 2");
    // poll waits for output without consuming it, and the child's sleep keeps the terminal open
    // during the paced reads.
    pollfd p{s.master_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(s.read_some(2), 2u);
    EXPECT_EQ(s.output(), "ab");
    s.wait_until([](const VtScreen& v) { return v.contains("abcdef"); }, 5000);
    EXPECT_EQ(s.output(), "abcdef");
}

TEST(PtySession, ReportsTheChildsCpuTime) {
    PtySession s = shell("i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done");
    // The CPU time is known only after the child has been waited for, so it is empty until then.
    EXPECT_FALSE(s.cpu_seconds().has_value());
    ASSERT_TRUE(s.wait_exit(60000).has_value());
    ASSERT_TRUE(s.cpu_seconds().has_value());
    EXPECT_GT(*s.cpu_seconds(), 0.0);
}

TEST(PtySession, ModesAreReadableAfterExit) {
    {
        PtySession s = shell("true");
        ASSERT_TRUE(s.wait_exit().has_value());
        // The modes belong to the terminal and not to the child, so they outlive it: the defaults
        // in this block, and what stty changed in the next.
        const termios t = s.terminal_modes();
        EXPECT_TRUE(t.c_lflag & ECHO);
        EXPECT_TRUE(t.c_lflag & ICANON);
    }
    {
        PtySession s = shell("stty -echo -icanon");
        ASSERT_TRUE(s.wait_exit().has_value());
        const termios t = s.terminal_modes();
        EXPECT_FALSE(t.c_lflag & ECHO);
        EXPECT_FALSE(t.c_lflag & ICANON);
    }
}

TEST(PtySession, DestructorReapsARunningChild) {
    // The second child shrugs off SIGTERM and has to be killed outright.
    for (const char* script :
         {"echo up; while :; do sleep 1; done", "trap '' TERM HUP; echo up; while :; do sleep 1; done"}) {
        SCOPED_TRACE(script);
        // Kept outside the inner block because the pid is needed after the session's destructor
        // has run.
        pid_t pid;
        {
            PtySession s = shell(script);
            ASSERT_TRUE(s.wait_for_text("up"));
            pid = s.pid();
        }
        int st;
        // -1 with ECHILD means the child was already reaped. A return of 0 would mean it still
        // runs, and its pid would mean it had been left as a zombie.
        EXPECT_EQ(waitpid(pid, &st, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(PtySession, FailingToStartThrows) {
    // A failed start has to surface from the constructor, for a path and for a bare name looked up
    // on PATH alike. An empty argv is a caller's mistake and throws a different type.
    EXPECT_THROW(PtySession(PtyOptions{.argv = {"/nonexistent/program"}}), std::runtime_error);
    EXPECT_THROW(PtySession(PtyOptions{.argv = {"ahn-no-such-program-on-path"}}), std::runtime_error);
    EXPECT_THROW(PtySession(PtyOptions{}), std::invalid_argument);
    PtySession found(PtyOptions{.argv = {"sh", "-c", "echo via-path"}, .cols = 40});
    EXPECT_TRUE(found.wait_for_text("via-path"));
}

}  // namespace
}  // namespace ahn::test
