// make bench's DOS figures: the size of ahn.com, its heap, and the credit's
// time on the emulated PC's clock, from runs of the whole key script in
// DOSBox (fixed cycles, headless), with DOSBox's own wall time and CPU.
//
//   ahn_dos_bench AHN.COM CAPTURE.COM WORK_DIR [--runs N] [--json FILE]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dos_run.h"

namespace {

// Runs the same key script several times in DOSBox and collects one sample per run of credit time,
// wall time, CPU and peak memory, while the heap figure keeps just the largest value seen. After
// the last run each list of samples is reduced to a minimum, median and maximum, which go to a
// printed table and, if asked for, a one-line JSON file. One run without screens ends the program
// before either is written.
struct Spread {
    double min = 0, median = 0, max = 0;
};

// Takes its own copy, since sorting reorders the samples. With an even count the median is the
// upper of the middle two: 4 samples give index 2, the third smallest.
Spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

std::string json_spread(const Spread& s) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "{\"min\": %.3f, \"median\": %.3f, \"max\": %.3f}", s.min, s.median, s.max);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: ahn_dos_bench AHN.COM CAPTURE.COM WORK_DIR [--runs N] [--json FILE]\n";
        return 2;
    }
    const std::string program = argv[1], helper = argv[2], work = argv[3];
    int runs = 5;
    std::string json;
    // Flags are read in pairs, so a last flag without a value is ignored, as is an unknown flag
    // with its value.
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        // atoi gives 0 for text that is no number, which becomes one run.
        if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--json")
            json = argv[i + 1];
    }
    const auto com_bytes = std::filesystem::file_size(program);
    std::vector<double> credit, wall, cpu, rss;
    int heap = 0;
    for (int r = 0; r < runs; ++r) {
        const auto run =
            ahn::test::run_in_dosbox(work + "/run-" + std::to_string(r), program, helper, ahn::test::dos_walk_script());
        // Must come before the uses of run.final and key_waits.back() below, which need both to
        // exist.
        if (!run.final || run.key_waits.empty()) {
            std::cerr << "DOS run " << r << " gave no screens; see " << run.folder << "\n";
            return 1;
        }
        credit.push_back(ahn::test::emulated_ms(run.key_waits.back(), *run.final));
        heap = std::max(heap, run.final->heap_peak);
        wall.push_back(run.wall_seconds);
        cpu.push_back(run.cpu_seconds);
        rss.push_back(static_cast<double>(run.max_rss_kb));
    }
    const Spread c = spread_of(credit), w = spread_of(wall), u = spread_of(cpu), m = spread_of(rss);
    // Testing the extremes holds every run to 1303.4 to 1356.6 ms: a single run of 1360 misses,
    // whatever the median.
    const bool met = c.min >= 1330 * 0.98 && c.max <= 1330 * 1.02;
    std::printf("\nDOS: ahn.com in DOSBox 0.74 (cycles=fixed 20000), %d runs of the key script\n", runs);
    std::printf("  %-34s %zu bytes\n", ".COM size", static_cast<std::size_t>(com_bytes));
    std::printf("  %-34s %d bytes\n", "heap at most", heap);
    std::printf("  %-34s %.1f / %.1f / %.1f ms (target 1,330 ms within 2%%: %s)\n", "credit, emulated (min/median/max)",
                c.min, c.median, c.max, met ? "met" : "MISSED");
    std::printf("  %-34s %.2f / %.2f / %.2f s\n", "DOSBox run, wall", w.min, w.median, w.max);
    std::printf("  %-34s %.2f / %.2f / %.2f s\n", "DOSBox run, CPU (user+sys)", u.min, u.median, u.max);
    std::printf("  %-34s %.0f / %.0f / %.0f KB\n", "DOSBox run, max RSS", m.min, m.median, m.max);
    if (!json.empty()) {
        std::ofstream out(json);
        out << "{\"com_bytes\": " << com_bytes << ", \"heap_bytes\": " << heap << ", \"runs\": " << runs
            << ", \"credit_ms\": " << json_spread(c) << ", \"credit_target_met\": " << (met ? "true" : "false")
            << ", \"dosbox_wall_s\": " << json_spread(w) << ", \"dosbox_cpu_s\": " << json_spread(u)
            << ", \"dosbox_max_rss_kb\": " << json_spread(m) << "}\n";
    }
    // A missed target still exits with 0; it shows only in the table and the JSON.
    return 0;
}
