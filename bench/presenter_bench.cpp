// Micro-benchmarks of the presenter: the time to work out one frame's bytes
// for the program's own screens, drawn on a model console.  Each iteration
// starts from a copy of a presenter that has already shown the screen
// before, so only the frame itself is timed (the copy is a few kilobytes).

#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace ahn::bench
