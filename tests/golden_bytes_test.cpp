// The presenter's bytes, pinned.  Every byte the program sends is a choice
// among ways of drawing the same screen, and the fewest bytes is what the
// presenter is for, so a change that leaves every screen right but sends
// more (or other) bytes must not pass unnoticed.
//
// For each output profile the program can choose (the TERM families, REP as
// the probe finds it, the web page's fixed dialect, a recorded stream), one
// presenter is fed
//   - the program's own frames, as a terminal console shows them: the title
//     page, the information page as it opens and after each key of 14 x "2"
//     and 14 x "8" (with the row shifts the keys make), the credit's 94
//     frames, the last frame with the cursor shown, and release();
//   - seeded random sessions from the presenter tests' generator;
// and the byte count and a 64-bit FNV-1a digest of each are held against the
// table in golden_bytes.txt (next to this file).
//
// When a change of the bytes is meant, rewrite the table and commit it with
// the change, `make bench` figures in the commit message:
//     AHN_GOLDEN_UPDATE=1 build/test/tests/golden_bytes_test
// (the test then writes tests/golden_bytes.txt in the source tree and
// passes).  A failing run prints the row the table would need.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/environment.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "random_operations.h"

int ahn_main();  // the program's main, renamed in the screens library

namespace ahn::console {
namespace {

// One frame as the terminal console hands it to the presenter.
struct Frame {
    Screen screen;
    std::vector<LineShift> shifts;
    bool cursor_visible = false;
};

// The program run on a console that keeps every frame a terminal console
// would show: at each key read and each wait, and the last one at the end.
class FrameRecorder final : public Device {
public:
    std::vector<Frame> frames;
    std::deque<int> keys;  // 27 once they run out

    void clrscr() override { screen_.clrscr(); }
    void gotoxy(int x, int y) override { screen_.gotoxy(x, y); }
    void textcolor(int c) override { screen_.textcolor(c); }
    void textbackground(int c) override { screen_.textbackground(c); }
    void cprintf(const char* s) override { screen_.cprintf(s); }
    void delay(unsigned) override { show(); }
    int getch() override {
        show();
        if (keys.empty()) return 27;
        const int key = keys.front();
        keys.pop_front();
        return key;
    }
    void insline() override { screen_.insline(); }
    void delline() override { screen_.delline(); }
    void setcursortype(int t) override { cursor_visible_ = t != 0; }
    void close() override { show(); }

private:
    Screen screen_;
    bool cursor_visible_ = true;

    void show() { frames.push_back(Frame{screen_, screen_.take_shifts(), cursor_visible_}); }
};

std::vector<Frame> program_frames() {
    FrameRecorder recorder;
    recorder.keys.push_back(' ');
    for (int i = 0; i < 14; ++i) recorder.keys.push_back('2');
    for (int i = 0; i < 14; ++i) recorder.keys.push_back('8');
    use_device(&recorder);
    ahn_main();
    use_device(nullptr);
    recorder.close();
    return recorder.frames;
}

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3u;
    }
    return h;
}

// A profile the program can choose, and how it comes to choose it.
struct Choice {
    const char* name;
    OutputProfile profile;
};

OutputProfile from_term(const char* term, Repeat repeat = Repeat::None) {
    Environment env;
    env.term = term;
    OutputProfile p = choose_profile(env);
    p.repeat = repeat;
    return p;
}

OutputProfile from_environment(Environment env, Repeat repeat = Repeat::None) {
    OutputProfile p = choose_profile(env);
    p.repeat = repeat;
    return p;
}

// The page's port and fixed dialect, as the web build sets them.
OutputProfile web_page() {
    PortFacts facts;
    facts.input_is_local_terminal = true;
    facts.bare_line_feed_moves_down = true;
    facts.environment_describes_terminal = false;
    facts.caller_terminal_type = "xterm";
    OutputProfile p = settings_for(facts, [](const char*) -> const char* { return nullptr; }).profile;
    p.charset = Charset::Utf8;
    p.colors = ColorMode::TrueColor;
    p.repeat = Repeat::Any;
    return p;
}

OutputProfile recorded_stream() {
    OutputProfile p = from_term("xterm");
    p.bare_line_feed = false;
    return p;
}

std::vector<Choice> choices() {
    return {
        {"xterm", from_term("xterm")},
        {"xterm-rep", from_term("xterm", Repeat::Any)},
        {"tmux-ascii-rep", from_environment({.term = "tmux-256color", .tmux = "/tmp/tmux"}, Repeat::AsciiOnly)},
        {"xterm-256color", from_term("xterm-256color")},
        {"truecolor", from_environment({.term = "xterm-256color", .colorterm = "truecolor"})},
        {"truecolor-rep", from_environment({.term = "xterm-256color", .colorterm = "truecolor"}, Repeat::Any)},
        {"gnu-screen", from_environment({.term = "screen", .sty = "1.pts-0"})},
        {"gnu-screen-256color", from_environment({.term = "screen-256color", .sty = "1.pts-0"})},
        {"linux", from_term("linux")},
        {"ansi.sys", from_term("ansi.sys")},
        {"ansisysk", from_term("ansisysk")},
        {"nansi.sys", from_term("nansi.sys")},
        {"pcansi", from_term("pcansi")},
        {"ansi", from_term("ansi")},
        {"ansi80x25", from_term("ansi80x25")},
        {"ansi-bbs", from_term("ansi-bbs")},
        {"syncterm", from_term("syncterm")},
        {"ansi-bbs-utf8", from_environment({.term = "ansi-bbs", .ahn_charset = "utf8"})},
        {"xterm-cp437", from_environment({.term = "xterm", .ahn_charset = "cp437"})},
        {"web-page", web_page()},
        {"recorded-stream", recorded_stream()},
    };
}

// What one profile sends.
struct Row {
    std::size_t title_bytes = 0;
    std::size_t program_bytes = 0;
    std::uint64_t program_digest = 0;
    std::size_t random_bytes = 0;
    std::uint64_t random_digest = 0;
    friend bool operator==(const Row&, const Row&) = default;
};

std::string program_bytes(const OutputProfile& profile, std::size_t& title_bytes) {
    static const std::vector<Frame> frames = program_frames();
    Presenter presenter(profile);
    std::string out;
    bool first = true;
    for (const Frame& f : frames) {
        out += presenter.frame(f.screen, f.shifts, f.cursor_visible);
        if (first) title_bytes = out.size();
        first = false;
    }
    out += presenter.release(kRows);
    return out;
}

std::string random_bytes(const OutputProfile& profile) {
    constexpr unsigned kSeed = 4242;
    constexpr int kSessions = 12;
    constexpr int kFrames = 60;
    std::mt19937 rng(kSeed);
    std::string out;
    for (int session = 0; session < kSessions; ++session) {
        Screen model;
        Presenter presenter(profile);
        bool cursor_visible = true;
        for (int frame = 0; frame < kFrames; ++frame) {
            const int ops = test::random_operation_count(rng);
            for (int i = 0; i < ops; ++i) test::random_operation(rng, model, cursor_visible);
            out += presenter.frame(model, model.take_shifts(), cursor_visible);
        }
        out += presenter.release(kRows);
    }
    return out;
}

Row measure(const OutputProfile& profile) {
    Row r;
    const std::string program = program_bytes(profile, r.title_bytes);
    r.program_bytes = program.size();
    r.program_digest = fnv1a(program);
    const std::string random = random_bytes(profile);
    r.random_bytes = random.size();
    r.random_digest = fnv1a(random);
    return r;
}

std::string format_row(const std::string& name, const Row& r) {
    char line[200];
    std::snprintf(line, sizeof line, "%-20s %6zu %7zu %016llx %8zu %016llx", name.c_str(), r.title_bytes,
                  r.program_bytes, static_cast<unsigned long long>(r.program_digest), r.random_bytes,
                  static_cast<unsigned long long>(r.random_digest));
    return line;
}

constexpr const char* kHeader =
    "# The presenter's bytes per profile: title page bytes, the program's bytes\n"
    "# and digest (FNV-1a 64), the random sessions' bytes and digest.  Written\n"
    "# by AHN_GOLDEN_UPDATE=1 golden_bytes_test; see its header.\n";

std::map<std::string, Row> read_table() {
    std::map<std::string, Row> table;
    std::ifstream in(AHN_GOLDEN_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        Row r;
        fields >> name >> r.title_bytes >> r.program_bytes >> std::hex >> r.program_digest >> std::dec >>
            r.random_bytes >> std::hex >> r.random_digest;
        if (fields) table[name] = r;
    }
    return table;
}

bool updating() {
    const char* v = std::getenv("AHN_GOLDEN_UPDATE");
    return v && *v && std::string(v) != "0";
}

class GoldenBytes : public ::testing::TestWithParam<Choice> {};

void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

std::string choice_name(const ::testing::TestParamInfo<Choice>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Profiles, GoldenBytes, ::testing::ValuesIn(choices()), choice_name);

TEST_P(GoldenBytes, SendsTheBytesInTheTable) {
    if (updating()) GTEST_SKIP() << "rewriting the table";
    const Choice& c = GetParam();
    const std::map<std::string, Row> table = read_table();
    const Row r = measure(c.profile);
    const auto found = table.find(c.name);
    ASSERT_NE(found, table.end()) << c.name << " has no row in " << AHN_GOLDEN_TABLE << "; it would be\n"
                                  << format_row(c.name, r);
    EXPECT_EQ(found->second, r) << c.name << " sends other bytes than the table says:\n  table "
                                << format_row(c.name, found->second) << "\n  now   " << format_row(c.name, r)
                                << "\nIf the change is meant, rewrite the table (see golden_bytes_test.cpp).";
}

TEST(GoldenBytesTable, HasARowForEachProfileAndNoOther) {
    if (updating()) {
        std::string rows;
        for (const Choice& c : choices()) rows += format_row(c.name, measure(c.profile)) + "\n";
        std::ofstream out(AHN_GOLDEN_TABLE);
        out << kHeader << rows;
        ASSERT_TRUE(out.good()) << "could not write " << AHN_GOLDEN_TABLE;
        std::printf("wrote %s:\n%s", AHN_GOLDEN_TABLE, rows.c_str());
        return;
    }
    std::vector<std::string> names;
    for (const Choice& c : choices()) names.emplace_back(c.name);
    std::vector<std::string> in_table;
    for (const auto& [name, row] : read_table()) in_table.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(in_table, names);
}

}  // namespace
}  // namespace ahn::console
