// Micro-benchmarks of the presenter: the time to work out one frame's bytes
// for the program's own screens, drawn on a model console.  Each iteration
// starts from a copy of a presenter that has already shown the screen
// before, so only the frame itself is timed (the copy is a few kilobytes).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ahn.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "expected_screens.h"
#include "model_console.h"

namespace ahn::bench {
namespace {

using console::Presenter;
using console::Screen;

void present(benchmark::State& state, const Presenter& primed, const Screen& next) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        Presenter p = primed;
        std::string out = p.frame(next, next.shifts(), false);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The title page onto a terminal that shows a blank screen.
void BM_TitlePageFromBlank(benchmark::State& state) {
    Presenter primed{console::OutputProfile{}};
    Screen blank;
    primed.frame(blank, {}, false);
    present(state, primed, test::title_page());
}
BENCHMARK(BM_TitlePageFromBlank)->Unit(benchmark::kMicrosecond);

// A terminal that repeats glyphs (REP), as most that the program's first
// frame goes to do.
console::OutputProfile repeating() {
    console::OutputProfile profile;
    profile.repeat = console::Repeat::Any;
    return profile;
}

// The same onto a terminal that repeats glyphs.
void BM_TitlePageFromBlankWithRep(benchmark::State& state) {
    Presenter primed{repeating()};
    Screen blank;
    primed.frame(blank, {}, false);
    present(state, primed, test::title_page());
}
BENCHMARK(BM_TitlePageFromBlankWithRep)->Unit(benchmark::kMicrosecond);

// The program's first frame: the title page onto a terminal whose contents
// are unknown, with REP, the cursor hidden by the probe before it.
void BM_FirstFrameWithRep(benchmark::State& state) {
    Presenter primed{repeating()};
    primed.note_cursor_hidden();
    present(state, primed, test::title_page());
}
BENCHMARK(BM_FirstFrameWithRep)->Unit(benchmark::kMicrosecond);

// One press of "2" on the freshly opened information page; the model hands
// over its row shift as the program's screen does.
void BM_ScrollStep(benchmark::State& state) {
    Presenter primed{console::OutputProfile{}};
    primed.frame(test::viewer_after(""), {}, false);
    present(state, primed, test::viewer_after("2"));
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);

// One step of the credit, halfway through each fragment's flight (the
// argument is the fragment, 1-4).
void BM_CreditStep(benchmark::State& state) {
    static const std::vector<Screen> frames = [] {
        test::ModelConsole model;
        test::ScopedDevice scoped(model);
        model.textcolor(11);
        model.textbackground(0);
        kalyxon();
        return model.frames;
    }();
    // Each flight's first frame: 28 steps, 12, 40 and 14.
    const std::size_t first[4] = {0, 28, 40, 80};
    const std::size_t steps[4] = {28, 12, 40, 14};
    const auto f = static_cast<std::size_t>(state.range(0) - 1);
    const std::size_t k = first[f] + steps[f] / 2;
    Presenter primed{console::OutputProfile{}};
    primed.frame(frames[k - 1], {}, false);
    present(state, primed, frames[k]);
}
BENCHMARK(BM_CreditStep)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// The information page's 38 lines, taken from the page as the program draws
// it, over and over: so that a frame can move the page on by up to 24
// lines, as one does when presses come faster than the terminal takes them.
// The page's many alike rows (blanks, rows of colons) are what make the
// content-matched shifts find partial runs.
struct PageLines {
    std::vector<std::array<console::Cell, console::kColumns>> lines;
    Screen start;  // the page as it opens, with its status row
};

const PageLines& page_lines() {
    static const PageLines page = [] {
        PageLines p;
        p.start = test::viewer_after("");
        const Screen end = test::viewer_after(std::string(14, '2'));
        for (int k = 1; k <= 38; ++k) {
            const Screen& from = k <= 24 ? p.start : end;
            const int row = k <= 24 ? k : k - 14;
            std::array<console::Cell, console::kColumns> line{};
            for (int x = 1; x <= console::kColumns; ++x) line[static_cast<std::size_t>(x - 1)] = from.at(x, row);
            p.lines.push_back(line);
        }
        return p;
    }();
    return page;
}

// Line k of the endless page (0-based) written across row `row`.
void write_line(Screen& s, int row, int k) {
    const auto& line = page_lines().lines[static_cast<std::size_t>(k % 38)];
    for (int x = 1; x <= console::kColumns; ++x) {
        const console::Cell& c = line[static_cast<std::size_t>(x - 1)];
        s.gotoxy(x, row);
        s.textcolor(console::foreground_of(c.attribute));
        s.textbackground(console::background_of(c.attribute));
        const char glyph[2] = {static_cast<char>(c.glyph), 0};
        s.cprintf(glyph);
    }
}

// The page showing lines first..first+23 of the endless page.
Screen page_from(int first) {
    Screen s = page_lines().start;
    for (int r = 1; r <= 24; ++r) write_line(s, r, first + r - 1);
    s.take_shifts();
    return s;
}

// n presses of 2 (the top line deleted, the next written at row 24) or of 8
// (row 24 deleted, a line inserted at the top and written) in one frame;
// the model hands over its row shifts as the program's screen does.  Every
// shift ends on the same page (the page's first 24 lines), so that the
// frames differ in how far the rows moved, not in what is left to write.
void page_shift(benchmark::State& state, bool back) {
    const int n = static_cast<int>(state.range(0));
    const int first = back ? 38 + n : 38 - n;
    Screen next = page_from(first);
    Presenter primed{console::OutputProfile{}};
    primed.frame(next, {}, false);
    for (int step = 1; step <= n; ++step) {
        if (back) {
            next.gotoxy(1, 24);
            next.delline();
            next.gotoxy(1, 1);
            next.insline();
            write_line(next, 1, first - step);
        } else {
            next.gotoxy(1, 1);
            next.delline();
            write_line(next, 24, first + 23 + step);
        }
    }
    present(state, primed, next);
}

void BM_ShiftRowsUp(benchmark::State& state) { page_shift(state, false); }
BENCHMARK(BM_ShiftRowsUp)->DenseRange(1, 24)->Unit(benchmark::kMicrosecond);
void BM_ShiftRowsDown(benchmark::State& state) { page_shift(state, true); }
BENCHMARK(BM_ShiftRowsDown)->DenseRange(1, 24)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ahn::bench
