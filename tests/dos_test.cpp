// The DOS program in DOSBox: the PC's own text memory, captured at every
// key wait and at the end, held cell by cell against the model console fed
// the same keys.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/screen.h"
#include "dos/chained_waits.h"
#include "dos/line_feed.h"
#include "dos_run.h"
#include "model_console.h"

int ahn_main();

namespace ahn::test {
namespace {

using console::Screen;

// The faults the checks must catch, each built into the model in place of
// the console's rule.
enum class Fault { None, InslineWrongWay, BackgroundIgnored, CursorLeftHidden, ScanCodeDropped };

struct Snapshot {
    Screen screen;
    int cursor_type;
};

// The model console with the helper's keyboard: whenever getch finds no key
// typed, the screen is taken (the helper captures there too) and the next
// group is typed; past the script every key is Escape.
class KeyWaitModel : public ModelConsole {
public:
    KeyWaitModel(const std::vector<std::vector<KeyWord>>& groups, Fault fault, std::uint8_t start_attribute)
        : groups_(groups.begin(), groups.end()), fault_(fault) {
        screen.textcolor((start_attribute & 0x0F) | (start_attribute & 0x80));
        screen.textbackground(start_attribute >> 4);
    }

    std::vector<Snapshot> waits;

    int getch() override {
        while (typed_.empty()) {
            waits.push_back({screen, cursor_type});
            if (groups_.empty()) {
                typed_.push_back(27);
                continue;
            }
            for (KeyWord k : groups_.front()) type(k);
            groups_.pop_front();
        }
        const int key = typed_.front();
        typed_.pop_front();
        return key;
    }
    void insline() override {
        if (fault_ == Fault::InslineWrongWay) screen.delline();
        else
            ModelConsole::insline();
    }
    void textbackground(int c) override {
        if (fault_ != Fault::BackgroundIgnored) ModelConsole::textbackground(c);
    }
    void setcursortype(int t) override {
        if (fault_ != Fault::CursorLeftHidden || t == 0) ModelConsole::setcursortype(t);
    }

private:
    // The bytes getch gives for a key: its character, or 0 and the scan
    // code for a key without one.  Ctrl-Break's word of 0 is no key.
    void type(KeyWord k) {
        const auto character = static_cast<std::uint8_t>(k & 0xFF);
        const auto scan = static_cast<std::uint8_t>(k >> 8);
        if (k == kCtrlBreak) return;
        if (character == 0 || (character == 0xE0 && scan != 0)) {
            typed_.push_back(0);
            if (fault_ != Fault::ScanCodeDropped) typed_.push_back(scan);
            return;
        }
        typed_.push_back(character);
    }

    std::deque<std::vector<KeyWord>> groups_;
    std::deque<std::uint8_t> typed_;
    Fault fault_;
};

struct ModelRun {
    std::vector<Snapshot> waits;
    Snapshot final;
};

ModelRun model_run(const DosScript& script, Fault fault = Fault::None, std::uint8_t start_attribute = 0x07) {
    KeyWaitModel model(script.groups, fault, start_attribute);
    ScopedDevice scoped(model);
    ahn_main();
    return {model.waits, {model.screen, model.cursor_type}};
}

// The normal underline where the cursor was found hidden.
std::uint16_t normal_shape(const DosRecord& r) {
    if ((r.start_shape & 0x6000) != 0x2000) return r.start_shape;
    return r.mode == 7 ? 0x0B0C : 0x0607;
}

// Every cell of the 80x25 screen, and the cursor: hidden when the program
// hides it, else where the model has it, in its normal shape.
::testing::AssertionResult same_screen(const Snapshot& model, const DosRecord& pc, const std::string& where) {
    for (int y = 1; y <= console::kRows; ++y) {
        for (int x = 1; x <= console::kColumns; ++x) {
            const console::Cell& m = model.screen.at(x, y);
            const DosCell& c = pc.at(x, y);
            if (m.glyph != c.glyph || m.attribute != c.attribute) {
                return ::testing::AssertionFailure()
                       << where << ": cell (" << x << ", " << y << ") is glyph " << int(c.glyph) << " attribute "
                       << int(c.attribute) << ", the model's glyph " << int(m.glyph) << " attribute "
                       << int(m.attribute);
            }
        }
    }
    const bool hidden = model.cursor_type == 0;
    if (pc.cursor_hidden() != hidden)
        return ::testing::AssertionFailure() << where << ": the cursor is " << (hidden ? "shown" : "hidden");
    if (!hidden) {
        if (pc.cursor_x != model.screen.cursor_x() || pc.cursor_y != model.screen.cursor_y())
            return ::testing::AssertionFailure()
                   << where << ": cursor at (" << pc.cursor_x << ", " << pc.cursor_y << "), the model's ("
                   << model.screen.cursor_x() << ", " << model.screen.cursor_y() << ")";
        if (model.cursor_type == 2 && pc.cursor_shape != normal_shape(pc))
            return ::testing::AssertionFailure() << where << ": cursor shape " << std::hex << pc.cursor_shape;
    }
    return ::testing::AssertionSuccess();
}

// A whole run against the model: as many key waits, each the same screen,
// the same final screen, exit status 0.
::testing::AssertionResult matches_model(const DosRun& run, const ModelRun& model) {
    if (!run.final) return ::testing::AssertionFailure() << "no final screen; see " << run.folder << "/dosbox.log";
    if (run.key_waits.size() != model.waits.size())
        return ::testing::AssertionFailure()
               << run.key_waits.size() << " key waits in DOSBox, " << model.waits.size() << " in the model";
    for (std::size_t i = 0; i < run.key_waits.size(); ++i) {
        auto same = same_screen(model.waits[i], run.key_waits[i], "key wait " + std::to_string(i + 1));
        if (!same) return same;
    }
    auto same = same_screen(model.final, *run.final, "the end");
    if (!same) return same;
    if (run.final->exit_code != 0 || run.final->exit_kind != 0)
        return ::testing::AssertionFailure() << "exit status " << run.final->exit_code;
    return ::testing::AssertionSuccess();
}

std::string test_folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '-';
    return std::string(AHN_DOS_TEST_DIR) + "/" + name;
}

DosRun run_script(const DosScript& script, const std::string& machine = "svga_s3",
                  const std::optional<std::string>& stdin_bytes = std::nullopt) {
    return run_in_dosbox(test_folder(), AHN_DOS_COM, AHN_DOS_CAPTURE, script, machine, stdin_bytes);
}

// The interrupt vectors the program left changed.  DOS itself sets int 22h,
// the address a program returns to, when the helper starts it.
std::vector<int> vectors_left_changed(const DosRecord& final) {
    std::vector<int> left;
    for (int v : final.changed_vectors)
        if (v != 0x22) left.push_back(v);
    return left;
}

DosScript walk_script() { return dos_walk_script(); }

DosScript extended_keys_script() {
    DosScript s;
    s.groups = {{kEnter}, {kAltM}, {kUp}, {kGreyUp}, {kAltM}, {kF1}, {kDown}, {kKeypad8}, {kAltRightBracket}};
    return s;
}

class DosBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(AHN_DOS_COM).empty()) GTEST_SKIP() << "no DOS build (make dos)";
        if (std::string(AHN_DOS_CAPTURE).empty()) GTEST_SKIP() << "no capture helper (nasm)";
    }
};

struct ScriptCase {
    const char* name;
    DosScript script;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

std::vector<ScriptCase> script_cases() {
    std::vector<ScriptCase> cases;
    cases.push_back({"Walk", walk_script()});
    {
        DosScript s;  // keys the viewer does not take, "8" at the top, "2" past the end
        s.groups = {{key_of('a', 0x1E)}, {key_of('x', 0x2D)}, {key_of('9', 0x0A)}, {kEnter}, {kKey8}};
        for (KeyWord k : repeat_key(kKey2, 16)) s.groups.push_back({k});
        s.groups.push_back({kEscape});
        cases.push_back({"IgnoredKeys", s});
    }
    cases.push_back({"ExtendedKeys", extended_keys_script()});
    {
        DosScript s;  // several keys typed ahead of each wait: one frame for them all
        s.groups = {
            {kSpace, kKey2, kKey2, kKey2}, {kKey2, kKey8, kAltM, kKey2}, repeat_key(kKey2, 15), {kKey8, kEscape}};
        cases.push_back({"TypeAhead", s});
    }
    {
        DosScript s;  // Ctrl-C is a key; Ctrl-Break is none and ends nothing, BREAK ON or not
        s.setup = {kSetBreakCheck, 1};
        s.groups = {{kCtrlC}, {kCtrlC}, {kKey2}, {kCtrlBreak}, {kKey2}, {kCtrlBreak, kKey2}, {kEscape}};
        cases.push_back({"CtrlCAndBreak", s});
    }
    {
        DosScript s;  // a cursor found hidden ends as the normal underline
        s.setup = {kHideCursor, 0};
        s.groups = {{kSpace}, {kEscape}};
        cases.push_back({"CursorFoundHidden", s});
    }
    {
        DosScript s;  // the start colours are those of the cell under the cursor
        s.setup = {kPaintCursorCell, 0x1E};
        s.groups = {{kSpace}, {kKey2}, {kEscape}};
        cases.push_back({"StartColours", s});
    }
    return cases;
}

class DosScripts : public DosBoxTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(DosScripts, TextMemoryMatchesTheModel) {
    const DosScript& script = GetParam().script;
    const DosRun run = run_script(script);
    std::uint8_t start_attribute = 0x07;
    if (script.setup.size() == 2 && script.setup[0] == kPaintCursorCell) start_attribute = script.setup[1];
    EXPECT_TRUE(matches_model(run, model_run(script, Fault::None, start_attribute)));
    ASSERT_TRUE(run.final);
    EXPECT_EQ(run.final->overruns, 0) << "the program read keys past the script";
    EXPECT_EQ(vectors_left_changed(*run.final), std::vector<int>{});
    // Ctrl-Break's handler is the program's while it runs, DOS's after, and
    // DOS's BREAK checks are off while it runs and as they were after.
    for (const auto& wait : run.key_waits) {
        EXPECT_NE(wait.break_vector, run.final->start_break);
        EXPECT_FALSE(wait.break_check);
    }
    EXPECT_EQ(run.final->break_vector, run.final->start_break);
    EXPECT_EQ(run.final->break_check, run.final->start_break_check);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DosScripts, ::testing::ValuesIn(script_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The same run on each of DOSBox's adapters, monochrome Hercules among them.
class DosAdapters : public DosBoxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DosAdapters, TextMemoryMatchesTheModel) {
    const DosRun run = run_script(walk_script(), GetParam());
    EXPECT_TRUE(matches_model(run, model_run(walk_script())));
    ASSERT_TRUE(run.final);
    EXPECT_EQ(run.final->mode, std::string(GetParam()) == "hercules" ? 7 : 3);
}

INSTANTIATE_TEST_SUITE_P(Machines, DosAdapters, ::testing::Values("vgaonly", "ega", "cga", "hercules"),
                         [](const auto& param_info) { return std::string(param_info.param); });

// More rows than 25 (the 8x8 font's 50): the screen stands top left and the
// program's clears blank the rest, which the helper filled with 'x'.
TEST_F(DosBoxTest, FiftyRowsShowTheScreenTopLeft) {
    DosScript script = walk_script();
    script.setup = {kFont8x8, 0, kFillPage, 0};
    const DosRun run = run_script(script);
    EXPECT_TRUE(matches_model(run, model_run(script)));
    ASSERT_TRUE(run.final);
    EXPECT_EQ(run.final->bios_rows, 50);
    // The credit's clear is in the viewer's light cyan on black.
    for (int y = console::kRows + 1; y <= 50; ++y) {
        for (int x = 1; x <= 80; ++x) {
            ASSERT_EQ(run.final->at(x, y), (DosCell{' ', 0x0B})) << x << ", " << y;
        }
    }
}

// The active display page is the one drawn on, wherever it starts, and
// its cursor's cell gives the start colours.
TEST_F(DosBoxTest, DrawsOnTheActivePage) {
    DosScript script = walk_script();
    script.setup = {kShowPage, 1, kPaintCursorCell, 0x1E};
    const DosRun run = run_script(script);
    ASSERT_TRUE(run.final);
    EXPECT_EQ(run.final->page, 1);
    EXPECT_TRUE(matches_model(run, model_run(script, Fault::None, 0x1E)));
}

// Any other mode, 40 columns or graphics: one line and exit status 1, no
// frame.  In a text mode the line can be read back.
class DosOtherModes : public DosBoxTest, public ::testing::WithParamInterface<int> {};

TEST_P(DosOtherModes, GetOneLineAndStatusOne) {
    DosScript script = walk_script();
    script.setup = {kSetMode, static_cast<std::uint8_t>(GetParam())};
    const DosRun run = run_script(script);
    ASSERT_TRUE(run.final) << "see " << run.folder;
    EXPECT_TRUE(run.key_waits.empty());
    EXPECT_EQ(run.final->exit_code, 1);
    EXPECT_EQ(run.final->mode, GetParam());
    EXPECT_EQ(vectors_left_changed(*run.final), std::vector<int>{});
    if (GetParam() > 1) return;
    std::string text;
    for (int i = 0; i < 40 * 25; ++i) text += static_cast<char>(run.final->cells[static_cast<std::size_t>(i)].glyph);
    EXPECT_NE(text.find("AHN needs an 80-column text mode."), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Modes, DosOtherModes, ::testing::Values(1, 4, 0x12, 0x13),
                         [](const auto& param_info) { return "mode" + std::to_string(param_info.param); });

TEST_F(DosBoxTest, RedirectedKeysEndInEscape) {
    // No Escape in the file: its end ends the viewer.  The keyboard is never
    // read, so there is no key wait to capture.
    const DosRun run = run_script({}, "svga_s3", std::string(" 22222\r\n888"));
    ASSERT_TRUE(run.final) << "see " << run.folder;
    EXPECT_TRUE(run.key_waits.empty());
    ModelConsole model;  // Escape once its keys are done
    for (char c : std::string(" 22222\r\n888")) model.keys.push_back(static_cast<std::uint8_t>(c));
    {
        ScopedDevice scoped(model);
        ahn_main();
    }
    EXPECT_TRUE(same_screen({model.screen, model.cursor_type}, *run.final, "the end"));
    EXPECT_EQ(run.final->exit_code, 0);
}

// Scrolling takes and gives back the model's small vectors at every frame:
// ten walks down and up, each way typed ahead, need no more heap than one.
DosScript walks_typed_ahead(int walks) {
    DosScript s;
    s.groups.push_back({kSpace});
    for (int i = 0; i < walks; ++i) {
        s.groups.push_back(repeat_key(kKey2, 14));
        s.groups.push_back(repeat_key(kKey8, 14));
    }
    s.groups.push_back({kEscape});
    return s;
}

TEST_F(DosBoxTest, ScrollingRunsInAFixedHeap) {
    const DosRun one = run_script(walks_typed_ahead(1));
    const DosRun ten = run_in_dosbox(test_folder() + "-ten", AHN_DOS_COM, AHN_DOS_CAPTURE, walks_typed_ahead(10));
    ASSERT_TRUE(one.final && ten.final);
    EXPECT_TRUE(matches_model(ten, model_run(walks_typed_ahead(10))));
    EXPECT_GT(one.final->heap_peak, 0);
    EXPECT_EQ(ten.final->heap_peak, one.final->heap_peak);
}

// A line feed on row 25 scrolls the screen up, in the colours in use, and
// so does writing the last cell.  The program never does either; a test
// program over the same console does.
TEST_F(DosBoxTest, LineFeedOnTheLastRowScrolls) {
    DosScript script;
    script.groups = {{kEscape}};
    const DosRun run = run_in_dosbox(test_folder(), AHN_DOS_LINE_FEED, AHN_DOS_CAPTURE, script);
    KeyWaitModel model(script.groups, Fault::None, 0x07);
    {
        ScopedDevice scoped(model);
        draw_line_feed_on_row_25();
    }
    EXPECT_EQ(model.screen.at(1, 23).glyph, 'r');  // row 24's text, one row up
    EXPECT_TRUE(matches_model(run, {model.waits, {model.screen, model.cursor_type}}));
}

// Fifty waits of 10 ms with a whole screen drawn before each take 500 ms,
// not 500 ms and the drawing's time: each deadline follows the last.
TEST_F(DosBoxTest, ChainedWaitsKeepToTheClock) {
    DosScript script;
    script.groups = {{kSpace}, {kEscape}};
    const DosRun run = run_in_dosbox(test_folder(), AHN_DOS_CHAINED_WAITS, AHN_DOS_CAPTURE, script);
    ASSERT_EQ(run.key_waits.size(), 2u) << "see " << run.folder;
    const double ms = emulated_ms(run.key_waits[0], run.key_waits[1]);
    std::cout << "fifty chained waits of 10 ms: " << ms << " ms of emulated time\n";
    EXPECT_GE(ms, 500.0);
    EXPECT_LE(ms, 500.0 + 10.0);  // one screen's drawing, before the first wait
    KeyWaitModel model(script.groups, Fault::None, 0x07);
    {
        ScopedDevice scoped(model);
        draw_chained_waits();
    }
    EXPECT_TRUE(matches_model(run, {model.waits, {model.screen, model.cursor_type}}));
}

// The credit's waits, 1,330 ms in all, measured by the helper between the
// program's last key read and its end, on the emulated PC's own clock.
TEST_F(DosBoxTest, CreditTakesItsTimeOnThePcClock) {
    const DosRun run = run_script(walk_script());
    ASSERT_TRUE(run.final);
    ASSERT_FALSE(run.key_waits.empty());
    const double ms = emulated_ms(run.key_waits.back(), *run.final);
    RecordProperty("credit_ms", std::to_string(ms));
    std::cout << "credit: " << ms << " ms of emulated time, heap " << run.final->heap_peak << " bytes\n";
    EXPECT_NEAR(ms, 1330.0, 1330.0 * 0.02);
}

// The checks themselves: each fault, built into the model, is caught by
// them against the same DOSBox runs.
TEST_F(DosBoxTest, ChecksCatchTheFaults) {
    const DosRun walk = run_script(walk_script());
    const DosRun extended =
        run_in_dosbox(test_folder() + "-extended", AHN_DOS_COM, AHN_DOS_CAPTURE, extended_keys_script());
    ASSERT_TRUE(matches_model(walk, model_run(walk_script())));
    ASSERT_TRUE(matches_model(extended, model_run(extended_keys_script())));
    for (Fault f :
         {Fault::InslineWrongWay, Fault::BackgroundIgnored, Fault::CursorLeftHidden, Fault::ScanCodeDropped}) {
        const bool caught = !matches_model(walk, model_run(walk_script(), f)) ||
                            !matches_model(extended, model_run(extended_keys_script(), f));
        EXPECT_TRUE(caught) << "fault " << static_cast<int>(f) << " passed the checks";
    }
}

}  // namespace
}  // namespace ahn::test
