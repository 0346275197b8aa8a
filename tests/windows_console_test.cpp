// The Windows build, ahn.exe, under wine: on wine's console in a private
// tmux server, read back with capture-pane, and piped, against the POSIX
// build's bytes.  Skipped when the build has no AHN_WINDOWS_EXE.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"
#include "expected_screens.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

using namespace std::chrono_literals;

// Wine's first start in a prefix and its console's start take seconds on a
// busy machine; every wait is bounded by this.
constexpr auto kWineWait = 90s;

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command, bounded, and gives its standard output.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(("timeout 120 sh -c " + shell_quoted(command)).c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int s = pclose(pipe);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

// Wine with its prefix in the build folder, without a display and quiet;
// the Unix terminal type is the same as for the POSIX build.
std::string wine_env() {
    return std::string("env -u DISPLAY -u COLORTERM -u AHN_CHARSET -u AHN_COLORS TERM=xterm-256color LC_ALL=C.UTF-8 ") +
           "WINEPREFIX=" + shell_quoted(AHN_WINEPREFIX) + " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ";
}

// The rows a terminal shows for the model's screen, as capture-pane gives
// them: UTF-8, without the blanks at the ends of rows.
std::vector<std::string> text_rows(const console::Screen& screen) {
    std::vector<std::string> rows;
    for (int y = 1; y <= console::kRows; ++y) {
        std::string row;
        for (int x = 1; x <= console::kColumns; ++x) console::append_utf8(row, screen.at(x, y).glyph);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

// One cell of a pane as capture-pane -e gives it: ANSI colour indexes 0-15,
// -1 for the terminal's default.
struct PaneCell {
    char32_t ch = U' ';
    int fg = -1;
    int bg = -1;
};

// Applies one SGR parameter list to the colours.
void apply_sgr(const std::string& params, int& fg, int& bg) {
    std::vector<int> p;
    std::istringstream in(params);
    for (std::string n; std::getline(in, n, ';');) p.push_back(n.empty() ? 0 : std::stoi(n));
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0) fg = bg = -1;
        else if (v >= 30 && v <= 37)
            fg = v - 30;
        else if (v >= 90 && v <= 97)
            fg = v - 90 + 8;
        else if (v == 39)
            fg = -1;
        else if (v >= 40 && v <= 47)
            bg = v - 40;
        else if (v >= 100 && v <= 107)
            bg = v - 100 + 8;
        else if (v == 49)
            bg = -1;
        else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (v == 38 ? fg : bg) = p[i + 2];
            i += 2;
        }
    }
}

// A row of capture-pane -e output as cells.
std::vector<PaneCell> pane_cells(const std::string& row) {
    std::vector<PaneCell> cells;
    int fg = -1, bg = -1;
    for (std::size_t i = 0; i < row.size();) {
        const auto b = static_cast<unsigned char>(row[i]);
        if (b == 0x1b && i + 1 < row.size() && row[i + 1] == '[') {
            const std::size_t end = row.find_first_of("ABCDEFGHJKSTfmlh", i + 2);
            if (end == std::string::npos) break;
            if (row[end] == 'm') apply_sgr(row.substr(i + 2, end - i - 2), fg, bg);
            i = end + 1;
            continue;
        }
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < row.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(row[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        cells.push_back(PaneCell{cp, fg, bg});
        i += static_cast<std::size_t>(length);
    }
    return cells;
}

// The colours of every cell against the model's attributes, bit for bit: the
// bright foregrounds as 8-15, blink as a bright background.  A blank's
// foreground cannot be seen and is not compared; the terminal's default
// colours count as light grey on black.
::testing::AssertionResult colours_match(const console::Screen& model, const std::vector<std::string>& rows) {
    using namespace console;
    for (int y = 1; y <= kRows; ++y) {
        const std::vector<PaneCell> cells = static_cast<std::size_t>(y) <= rows.size()
                                                ? pane_cells(rows[static_cast<std::size_t>(y) - 1])
                                                : std::vector<PaneCell>{};
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = model.at(x, y);
            const PaneCell p =
                static_cast<std::size_t>(x) <= cells.size() ? cells[static_cast<std::size_t>(x) - 1] : PaneCell{};
            const int want_bg = seq::ansi_color(background_of(c.attribute)) + (blink_of(c.attribute) ? 8 : 0);
            const int got_bg = p.bg < 0 ? 0 : p.bg;
            const int want_fg = expected_colour(foreground_of(c.attribute));
            const int got_fg = p.fg < 0 ? 7 : p.fg;
            const bool blank = p.ch == U' ' || p.ch == 0xA0;
            if (got_bg != want_bg || (!blank && got_fg != want_fg)) {
                return ::testing::AssertionFailure()
                       << "cell (" << x << ", " << y << "): attribute " << int(c.attribute) << " wants fg " << want_fg
                       << " bg " << want_bg << ", pane fg " << p.fg << " bg " << p.bg;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A tmux server of our own, one pane of the given size running `command`.
// The pane stays after the command ends, showing what it left.
class TmuxPane {
public:
    TmuxPane(const std::string& command, int cols, int rows)
        : socket_("ahn-wine-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)),
          status_file_(std::string(AHN_TEST_TMP) + "/" + socket_ + ".status") {
        std::remove(status_file_.c_str());
        // After the program, its exit status goes to a file and the pane
        // sleeps, so that nothing is written over the screen it left.
        const std::string script = command + "; echo $? > " + shell_quoted(status_file_) + "; exec sleep 600";
        run(tmux() + " -f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
            shell_quoted(script));
    }
    ~TmuxPane() {
        run(tmux() + " kill-server");
        std::remove(status_file_.c_str());
    }

    // The pane's rows as text, or with their colours' escape sequences.
    std::vector<std::string> rows(bool colours = false) const {
        std::vector<std::string> out;
        std::istringstream in(run(tmux() + " capture-pane -p" + (colours ? " -e" : "")));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }

    // Waits until the pane's text starts with the screen's rows; false when it
    // never does within the wait.
    bool shows(const console::Screen& screen) const {
        std::vector<std::string> want = text_rows(screen);
        while (!want.empty() && want.back().empty()) want.pop_back();
        return wait_for([&] { return rows() == want; });
    }

    bool wait_for(const std::function<bool()>& condition) const {
        const auto deadline = std::chrono::steady_clock::now() + kWineWait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return condition();
    }

    void keys(const std::string& tmux_keys) const { run(tmux() + " send-keys " + tmux_keys); }
    std::string cursor() const { return run(tmux() + " display-message -p '#{cursor_x},#{cursor_y}'"); }

    // The program's exit status, once it has ended; -1 when it did not.
    int exit_status() const {
        int status = -1;
        wait_for([&] {
            std::ifstream in(status_file_);
            return static_cast<bool>(in >> status);
        });
        return status;
    }

    std::string dump() const {
        std::string out;
        for (const auto& r : rows()) out += "|" + r + "\n";
        return out;
    }

private:
    // Outside any tmux the test itself may run in.
    std::string tmux() const { return "env -u TMUX tmux -u -L " + socket_; }
    static inline int counter_ = 0;
    std::string socket_;
    std::string status_file_;
};

std::string wine_ahn(const std::string& redirect = "") {
    return wine_env() + "wine " + shell_quoted(AHN_WINDOWS_EXE) + " " + redirect;
}

class WindowsBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(AHN_WINDOWS_EXE).empty()) GTEST_SKIP() << "no Windows build (AHN_WINDOWS_EXE)";
    }
};

// The whole run on wine's console: the title page, Ctrl-C as the key that
// leaves it (processed input is off), fourteen 2s to the end of the text, an
// 8 back, Escape and the credit, which stays once the program has ended.
TEST_F(WindowsBuild, RunsTheWholeSequenceOnTheConsole) {
    TmuxPane pane(wine_ahn(), 80, 25);
    ASSERT_TRUE(pane.shows(title_page())) << pane.dump();
    EXPECT_TRUE(colours_match(title_page(), pane.rows(true)));
    pane.keys("C-c");
    ASSERT_TRUE(pane.shows(viewer_after(""))) << pane.dump();
    pane.keys("22222222222222");
    const std::string fourteen(14, '2');
    ASSERT_TRUE(pane.shows(viewer_after(fourteen))) << pane.dump();
    pane.keys("2");  // at the end of the text already: nothing moves
    pane.keys("8");
    ASSERT_TRUE(pane.shows(viewer_after(fourteen + "28"))) << pane.dump();
    EXPECT_TRUE(colours_match(viewer_after(fourteen + "28"), pane.rows(true)));
    pane.keys("Escape");
    EXPECT_EQ(pane.exit_status(), 0) << pane.dump();
    EXPECT_TRUE(pane.shows(credit_screen())) << pane.dump();
    EXPECT_TRUE(colours_match(credit_screen(), pane.rows(true)));
    EXPECT_EQ(pane.cursor(), "0,12\n");  // where the program leaves it: row 13
}

// Keys from a file that ends: every key is Escape, so the program runs to
// its credit and ends on the console as it does on a terminal.
TEST_F(WindowsBuild, EndOfInputGivesEscape) {
    TmuxPane pane(wine_ahn("< /dev/null"), 80, 25);
    EXPECT_EQ(pane.exit_status(), 0) << pane.dump();
    EXPECT_TRUE(pane.shows(credit_screen())) << pane.dump();
}

// The console's modes, cursor and colours are as they were after the program,
// as a program run before it (console_state_probe.exe) sees them.
TEST_F(WindowsBuild, ConsoleComesBackAsItWas) {
    const struct {
        const char* what;
        const char* key;  // the key that leaves the title page; then Escape
    } cases[] = {
        {"a key and Escape", "x"},
        {"Ctrl-C and Escape", "C-c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = std::string(AHN_TEST_TMP) + "/console-state.txt";
        std::remove(report.c_str());
        TmuxPane pane(wine_env() + "wine " + shell_quoted(AHN_WINDOWS_PROBE) + " " + shell_quoted("Z:" + report) + " " +
                          shell_quoted(AHN_WINDOWS_EXE),
                      80, 25);
        ASSERT_TRUE(pane.shows(title_page())) << pane.dump();
        pane.keys(c.key);
        // Wine's console holds an Escape that comes right behind another key.
        ASSERT_TRUE(pane.shows(viewer_after(""))) << pane.dump();
        pane.keys("Escape");
        EXPECT_EQ(pane.exit_status(), 0) << pane.dump();
        std::ifstream in(report);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.substr(0, text.find('\n')), "same") << text;
        EXPECT_NE(text.find("exit code 0\n"), std::string::npos) << text;
        EXPECT_TRUE(pane.shows(credit_screen())) << pane.dump();
    }
}

// Keys from a pipe on the console are read as a terminal's bytes.
TEST_F(WindowsBuild, KeysFromAPipeDriveTheConsole) {
    TmuxPane pane("(printf ' 22222222222222'; sleep 60) | " + wine_ahn(), 80, 25);
    EXPECT_TRUE(pane.shows(viewer_after(std::string(14, '2')))) << pane.dump();
}

// A larger console shows the screen at its top left, the rest blank.
TEST_F(WindowsBuild, LargerConsoleShowsTheScreenTopLeft) {
    TmuxPane pane(wine_ahn(), 100, 30);
    EXPECT_TRUE(pane.shows(title_page())) << pane.dump();
    // A letter past the title page: on a loaded machine wine's console has
    // shown a lone Escape there as "^[" in the pane's first cells.
    pane.keys("x");
    EXPECT_TRUE(pane.shows(viewer_after(""))) << pane.dump();
    pane.keys("Escape");  // out of the information page
    EXPECT_EQ(pane.exit_status(), 0) << pane.dump();
}

// A smaller console says so; the program goes on underneath.  (Wine's
// console does not follow a Unix terminal's new size, so the repaint once
// the window is large enough cannot be seen here.)
TEST_F(WindowsBuild, SmallConsoleShowsTheNotice) {
    TmuxPane pane(wine_ahn(), 60, 20);
    EXPECT_TRUE(pane.wait_for([&] {
        const auto rows = pane.rows();
        return rows.size() == 1 && rows[0] == "AHN needs an 80x25 terminal; this one is 60x20";
    })) << pane.dump();
    pane.keys("Escape");
    // Apart, or wine's console would hold the first for the start of a
    // sequence; nothing on the screen says when the page has taken it.
    std::this_thread::sleep_for(500ms);
    pane.keys("Escape");
    EXPECT_EQ(pane.exit_status(), 0) << pane.dump();
    EXPECT_EQ(pane.rows().at(0), "AHN needs an 80x25 terminal; this one is 60x20");
}

// Piped, the Windows build writes the very bytes the POSIX build writes:
// every frame the keys pass through, and the end of input as Escape.
TEST_F(WindowsBuild, PipedRunWritesThePosixBytes) {
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* what;
        const char* keys;  // printf's format
    };
    const Case cases[] = {
        {"a key and Escape", " \\033"},
        {"a burst of keys on the information page", " 22222222222222222888\\033"},
        {"an arrow, as a terminal sends it, and the end of input", "x\\033[B2"},
    };
    const std::string dir = AHN_TEST_TMP;
    const std::string posix_out = dir + "/piped-posix.out", wine_out = dir + "/piped-wine.out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keys = "printf '" + std::string(c.keys) + "' | ";
        int posix_status = -1, wine_status = -1;
        const std::string posix_run = keys + shell_quoted(AHN_BINARY) + " > " + shell_quoted(posix_out);
        run(wine_env() + "sh -c " + shell_quoted(posix_run), &posix_status);
        run(keys + wine_ahn("> " + shell_quoted(wine_out)), &wine_status);
        EXPECT_EQ(posix_status, 0);
        EXPECT_EQ(wine_status, 0);
        const std::string posix = slurp(posix_out), wine = slurp(wine_out);
        EXPECT_GT(posix.size(), 1000u);
        EXPECT_TRUE(posix == wine) << "POSIX " << posix.size() << " bytes, wine " << wine.size() << " bytes";
    }
}

}  // namespace
}  // namespace ahn::test
