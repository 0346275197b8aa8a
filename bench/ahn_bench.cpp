// make bench: the key script on the real program against the reference
// encoder, then the presenter's micro-benchmarks; a table on stdout, the
// same figures as JSON (and as a Markdown table for the README).
//
//   ahn_bench [--runs N] [--json FILE] [--markdown FILE] [--dump DIR]
//             [--no-micro] [--benchmark_* flags]
//
// --dump writes each phase's bytes, ours and the reference's, escaped one
// frame to a line, for reading where the two differ.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "reference_encoder.h"
#include "scenario.h"

namespace ahn::bench {
namespace {

// The project's targets.
constexpr double kTargetRatio = 1.10;
constexpr std::size_t kTargetKeyBytes = 150;
constexpr double kTargetExcessMs = 20.0;
constexpr int kLoneEscapeMs = AHN_LOCAL_ESCAPE_MS;

// ------------------------------------------------------------ small helpers

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c == '\n') out += "\\n";
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Bytes as C escapes, so a frame fits on one line of a dump.
std::string escaped(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1b) out += "\\e";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\b') out += "\\b";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown";
}

// ------------------------------------------------------------ the reference

// The reference encoder run over the same screens as the program: each
// phase's end screen as the terminal showed it, and for the credit every
// frame the model console shows at a delay.  Each frame it encodes is
// replayed into a terminal of its own and must show the wanted screen.
struct Reference {
    std::vector<std::size_t> phase_bytes;       // as ScriptRun::phases
    std::vector<std::string> phase_out;         // the bytes themselves
    std::vector<std::string> credit_frame_out;  // per credit frame, then the end
};

Reference reference_for(const ScriptRun& run, const ExpectedScreens& expected) {
    Reference ref;
    ReferenceEncoder enc;
    test::VtReplay check;
    auto encode = [&](const VtScreen& want, const std::string& what) {
        std::string bytes = enc.frame(want);
        check.feed(bytes);
        if (!screens_look_same(check.screen(), want, true))
            throw std::runtime_error("the reference encoder's bytes do not show " + what);
        return bytes;
    };
    for (std::size_t k = 0; k + 1 < run.phases.size(); ++k) {
        ref.phase_out.push_back(encode(run.phases[k].screen, run.phases[k].name));
        ref.phase_bytes.push_back(ref.phase_out.back().size());
    }
    std::string credit;
    for (std::size_t k = 0; k < expected.credit_frames.size(); ++k) {
        ref.credit_frame_out.push_back(encode(expected.credit_frames[k], "credit frame " + std::to_string(k + 1)));
        credit += ref.credit_frame_out.back();
    }
    ref.credit_frame_out.push_back(encode(run.phases.back().screen, "the credit's end") + enc.release());
    credit += ref.credit_frame_out.back();
    ref.phase_out.push_back(credit);
    ref.phase_bytes.push_back(credit.size());
    return ref;
}

// ------------------------------------------------------------ micro-benchmarks

struct MicroRow {
    std::string name;
    double real_us = 0, cpu_us = 0;
    long long iterations = 0;
    double bytes = 0;
};

class CaptureReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const double to_us = r.time_unit == benchmark::kNanosecond    ? 1e-3
                                 : r.time_unit == benchmark::kMicrosecond ? 1.0
                                 : r.time_unit == benchmark::kMillisecond ? 1e3
                                                                          : 1e6;
            MicroRow row{r.benchmark_name(), r.GetAdjustedRealTime() * to_us, r.GetAdjustedCPUTime() * to_us,
                         static_cast<long long>(r.iterations), 0};
            if (auto it = r.counters.find("bytes"); it != r.counters.end()) row.bytes = it->second.value;
            rows.push_back(row);
        }
    }
    std::vector<MicroRow> rows;
};

// ------------------------------------------------------------ the report

struct Row {
    std::string phase;
    std::string ours, reference, ratio, target;
    bool meets = true;
};

struct Report {
    std::vector<Row> bytes_rows;
    std::vector<Row> time_rows;
    std::vector<std::string> misses;
    std::string json;
};

// Columns: label, ours, reference (or what is expected), ratio (when
// with_ratio), target.
std::vector<std::vector<std::string>> table_cells(const std::vector<Row>& rows, std::vector<std::string> head,
                                                  bool with_ratio, bool markdown) {
    std::vector<std::vector<std::string>> cells;
    if (!with_ratio) head.erase(head.begin() + 3);
    cells.push_back(head);
    for (const Row& r : rows) {
        std::string target = r.target;
        if (!target.empty()) target += markdown ? (r.meets ? " (met)" : " (**missed**)") : (r.meets ? "  met" : "  MISSED");
        std::vector<std::string> line = {r.phase, r.ours, r.reference, r.ratio, target};
        if (!with_ratio) line.erase(line.begin() + 3);
        cells.push_back(line);
    }
    return cells;
}

std::string table_text(const std::vector<Row>& rows, const std::vector<std::string>& head, bool with_ratio) {
    const auto cells = table_cells(rows, head, with_ratio, false);
    std::vector<std::size_t> w(cells.front().size(), 0);
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size(); ++i) w[i] = std::max(w[i], line[i].size());
    std::ostringstream out;
    for (const auto& line : cells) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::string fill(w[i] - line[i].size(), ' ');
            // Labels and targets to the left, figures to the right.
            const bool left = i == 0 || i + 1 == line.size();
            out << (i ? "  " : "") << (left ? line[i] + (i + 1 == line.size() ? "" : fill) : fill + line[i]);
        }
        out << "\n";
    }
    return out.str();
}

std::string table_markdown(const std::vector<Row>& rows, const std::vector<std::string>& head, bool with_ratio) {
    const auto cells = table_cells(rows, head, with_ratio, true);
    std::ostringstream out;
    for (std::size_t n = 0; n < cells.size(); ++n) {
        out << "|";
        for (const std::string& c : cells[n]) out << " " << c << " |";
        out << "\n";
        if (n == 0) {
            out << "|---|";
            for (std::size_t i = 1; i + 1 < cells[n].size(); ++i) out << "---:|";
            out << "---|\n";
        }
    }
    return out.str();
}

struct KeyStats {
    std::vector<double> ours, reference, ratio;
};

Report build_report(const std::vector<ScriptRun>& runs, const Reference& ref, const std::vector<FramesSeen>& frames,
                    const std::vector<MicroRow>& micro, bool bytes_stable) {
    Report rep;
    const ScriptRun& run = runs.front();
    const std::size_t n = run.phases.size();
    auto ratio = [](double ours, double reference) { return reference > 0 ? ours / reference : 0.0; };
    std::ostringstream json;
    json << "{\n";

    // Machine.
    json << "  \"machine\": {\"nproc\": " << sysconf(_SC_NPROCESSORS_ONLN) << ", \"cpu\": " << json_string(cpu_model())
         << ", \"compiler\": " << json_string(std::string("g++ ") + __VERSION__) << "},\n";
    json << "  \"runs\": " << runs.size() << ",\n  \"bytes_same_in_every_run\": " << (bytes_stable ? "true" : "false")
         << ",\n";

    // Every phase.
    json << "  \"phases\": [\n";
    for (std::size_t k = 0; k < n; ++k) {
        const double r = ratio(static_cast<double>(run.phases[k].bytes), static_cast<double>(ref.phase_bytes[k]));
        json << "    {\"name\": " << json_string(run.phases[k].name) << ", \"bytes\": " << run.phases[k].bytes
             << ", \"reference\": " << ref.phase_bytes[k] << ", \"ratio\": " << fixed(r, 3)
             << ", \"meets_ratio\": " << (r <= kTargetRatio ? "true" : "false") << "}" << (k + 1 < n ? "," : "") << "\n";
    }
    json << "  ],\n";

    auto add_phase_row = [&](const std::string& label, std::size_t k) {
        const double r = ratio(static_cast<double>(run.phases[k].bytes), static_cast<double>(ref.phase_bytes[k]));
        Row row{label, std::to_string(run.phases[k].bytes), std::to_string(ref.phase_bytes[k]), fixed(r, 2),
                "ratio <= " + fixed(kTargetRatio, 2), r <= kTargetRatio};
        if (!row.meets) rep.misses.push_back(label + ": " + fixed(r, 2) + " x the reference (" + row.ours + " bytes against " + row.reference + ")");
        rep.bytes_rows.push_back(row);
    };
    add_phase_row("title page (start to first complete title page)", 0);
    add_phase_row("opening information page", 1);

    // The keys.
    KeyStats keys[2];
    std::size_t key_total = 0, key_ref_total = 0;
    for (std::size_t k = 2; k + 1 < n; ++k) {
        KeyStats& s = keys[k < 2 + static_cast<std::size_t>(kKeyPresses) ? 0 : 1];
        s.ours.push_back(static_cast<double>(run.phases[k].bytes));
        s.reference.push_back(static_cast<double>(ref.phase_bytes[k]));
        s.ratio.push_back(ratio(static_cast<double>(run.phases[k].bytes), static_cast<double>(ref.phase_bytes[k])));
        key_total += run.phases[k].bytes;
        key_ref_total += ref.phase_bytes[k];
    }
    json << "  \"keys\": {\n";
    for (int d = 0; d < 2; ++d) {
        const KeyStats& s = keys[d];
        const std::string key = d == 0 ? "2" : "8";
        json << "    " << json_string(key) << ": {\"presses\": " << s.ours.size() << ", \"bytes_median\": " << median(s.ours)
             << ", \"bytes_max\": " << maximum(s.ours) << ", \"reference_median\": " << median(s.reference)
             << ", \"reference_max\": " << maximum(s.reference) << ", \"ratio_median\": " << fixed(median(s.ratio), 3)
             << ", \"ratio_max\": " << fixed(maximum(s.ratio), 3) << "}" << (d == 0 ? "," : "") << "\n";
        Row row{"key \"" + key + "\", " + std::to_string(s.ours.size()) + " presses (median / max of one press)",
                fixed(median(s.ours), 0) + " / " + fixed(maximum(s.ours), 0),
                fixed(median(s.reference), 0) + " / " + fixed(maximum(s.reference), 0),
                fixed(median(s.ratio), 2) + " / " + fixed(maximum(s.ratio), 2),
                "ratio <= " + fixed(kTargetRatio, 2) + ", < " + std::to_string(kTargetKeyBytes) + " bytes",
                maximum(s.ratio) <= kTargetRatio && maximum(s.ours) < static_cast<double>(kTargetKeyBytes)};
        if (maximum(s.ratio) > kTargetRatio)
            rep.misses.push_back("key \"" + key + "\": up to " + fixed(maximum(s.ratio), 2) + " x the reference per press (median " + fixed(median(s.ratio), 2) + ")");
        if (maximum(s.ours) >= static_cast<double>(kTargetKeyBytes))
            rep.misses.push_back("key \"" + key + "\": up to " + fixed(maximum(s.ours), 0) + " bytes per press, target under " + std::to_string(kTargetKeyBytes));
        rep.bytes_rows.push_back(row);
    }
    json << "  },\n";
    rep.bytes_rows.push_back(Row{"all 28 key moves", std::to_string(key_total), std::to_string(key_ref_total),
                                 fixed(ratio(static_cast<double>(key_total), static_cast<double>(key_ref_total)), 2), "", true});
    add_phase_row("credit (Escape to exit)", n - 1);

    std::size_t total = 0, ref_total = 0;
    for (std::size_t k = 0; k < n; ++k) total += run.phases[k].bytes, ref_total += ref.phase_bytes[k];
    const double total_ratio = ratio(static_cast<double>(total), static_cast<double>(ref_total));
    rep.bytes_rows.push_back(Row{"whole run", std::to_string(total), std::to_string(ref_total), fixed(total_ratio, 2),
                                 "ratio <= " + fixed(kTargetRatio, 2), total_ratio <= kTargetRatio});
    if (total_ratio > kTargetRatio) rep.misses.push_back("whole run: " + fixed(total_ratio, 2) + " x the reference (" + std::to_string(total) + " bytes against " + std::to_string(ref_total) + ")");
    json << "  \"whole_run\": {\"bytes\": " << total << ", \"reference\": " << ref_total << ", \"ratio\": " << fixed(total_ratio, 3)
         << ", \"output_bytes\": " << run.output.size() << "},\n";

    // Times, over every run.
    std::vector<double> title_ms, exit_ms, first_ms, last_ms, excess_ms, shown, in_chunks;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        title_ms.push_back(runs[r].title_ms);
        exit_ms.push_back(runs[r].escape_to_exit_ms);
        first_ms.push_back(runs[r].escape_to_first_credit_byte_ms);
        last_ms.push_back(runs[r].escape_to_last_byte_ms);
        excess_ms.push_back(runs[r].escape_to_exit_ms - kLoneEscapeMs - kCreditWaitMs);
        shown.push_back(frames[r].shown);
        in_chunks.push_back(frames[r].seen_in_chunks);
    }
    const double min_shown = *std::min_element(shown.begin(), shown.end());
    const bool credit_ok = maximum(excess_ms) < kTargetExcessMs && min_shown == kCreditFrames;
    auto ms = [](const std::vector<double>& v) { return fixed(median(v), 1) + " / " + fixed(maximum(v), 1); };
    rep.time_rows.push_back(Row{"title page complete after start (ms)", ms(title_ms), "", "", "", true});
    rep.time_rows.push_back(Row{"Escape to exit (ms)", ms(exit_ms), std::to_string(kLoneEscapeMs + kCreditWaitMs), "", "", true});
    rep.time_rows.push_back(Row{"Escape to the credit's first byte (ms)", ms(first_ms), std::to_string(kLoneEscapeMs), "", "", true});
    rep.time_rows.push_back(Row{"Escape to last byte (ms)", ms(last_ms), std::to_string(kLoneEscapeMs + kCreditWaitMs), "", "", true});
    rep.time_rows.push_back(Row{"credit excess over " + std::to_string(kLoneEscapeMs) + " + " + std::to_string(kCreditWaitMs) + " ms (ms)",
                                ms(excess_ms), "0", "", "< " + fixed(kTargetExcessMs, 0) + " ms, all frames shown", credit_ok});
    std::string shown_text = fixed(min_shown, 0) + " / " + std::to_string(kCreditFrames);
    rep.time_rows.push_back(Row{"credit frames shown (fewest over runs)", shown_text, std::to_string(kCreditFrames), "", "", min_shown == kCreditFrames});
    if (maximum(excess_ms) >= kTargetExcessMs) rep.misses.push_back("credit excess: up to " + fixed(maximum(excess_ms), 1) + " ms, target under " + fixed(kTargetExcessMs, 0));
    if (min_shown != kCreditFrames) rep.misses.push_back("credit frames: " + shown_text + " shown");

    auto list = [](const std::vector<double>& v, int decimals) {
        std::string s = "[";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + fixed(v[i], decimals);
        return s + "]";
    };
    json << "  \"times_ms\": {\"lone_escape_wait\": " << kLoneEscapeMs << ", \"credit_waits\": " << kCreditWaitMs
         << ", \"title_page_complete\": " << list(title_ms, 2) << ", \"escape_to_exit\": " << list(exit_ms, 2)
         << ", \"escape_to_first_credit_byte\": " << list(first_ms, 2) << ", \"escape_to_last_byte\": " << list(last_ms, 2) << ", \"credit_excess\": " << list(excess_ms, 2)
         << ", \"credit_excess_median\": " << fixed(median(excess_ms), 2) << ", \"credit_excess_max\": " << fixed(maximum(excess_ms), 2)
         << "},\n";
    json << "  \"credit_frames\": {\"expected\": " << kCreditFrames << ", \"pause_us\": " << kShownPauseUs
         << ", \"shown_at_pauses\": " << list(shown, 0) << ", \"seen_after_some_read\": " << list(in_chunks, 0)
         << ", \"missed_in_first_run\": [";
    for (std::size_t i = 0; i < frames.front().missed.size(); ++i) json << (i ? ", " : "") << frames.front().missed[i];
    json << "]},\n";

    json << "  \"targets\": {\"ratio\": " << fixed(kTargetRatio, 2) << ", \"key_bytes_under\": " << kTargetKeyBytes
         << ", \"credit_excess_ms_under\": " << fixed(kTargetExcessMs, 0) << ", \"missed\": [";
    for (std::size_t i = 0; i < rep.misses.size(); ++i) json << (i ? ", " : "") << json_string(rep.misses[i]);
    json << "]},\n";

    json << "  \"micro\": [\n";
    for (std::size_t i = 0; i < micro.size(); ++i)
        json << "    {\"name\": " << json_string(micro[i].name) << ", \"real_time_us\": " << fixed(micro[i].real_us, 3)
             << ", \"cpu_time_us\": " << fixed(micro[i].cpu_us, 3) << ", \"iterations\": " << micro[i].iterations
             << ", \"bytes\": " << fixed(micro[i].bytes, 0) << "}" << (i + 1 < micro.size() ? "," : "") << "\n";
    json << "  ]\n}\n";
    rep.json = json.str();
    return rep;
}

std::string micro_text(const std::vector<MicroRow>& micro, bool markdown) {
    std::ostringstream out;
    if (markdown) {
        out << "| Presenting one frame | Time (µs) | CPU (µs) | Bytes |\n|---|---:|---:|---:|\n";
        for (const MicroRow& m : micro)
            out << "| " << m.name << " | " << fixed(m.real_us, 2) << " | " << fixed(m.cpu_us, 2) << " | " << fixed(m.bytes, 0) << " |\n";
        return out.str();
    }
    std::size_t w = 20;
    for (const MicroRow& m : micro) w = std::max(w, m.name.size());
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-*s  %10s  %10s  %6s\n", static_cast<int>(w), "presenting one frame", "time (us)", "cpu (us)", "bytes");
    out << buf;
    for (const MicroRow& m : micro) {
        std::snprintf(buf, sizeof buf, "%-*s  %10.2f  %10.2f  %6.0f\n", static_cast<int>(w), m.name.c_str(), m.real_us, m.cpu_us, m.bytes);
        out << buf;
    }
    return out.str();
}

void dump(const std::string& dir, const ScriptRun& run, const Reference& ref) {
    mkdir(dir.c_str(), 0755);
    std::size_t offset = 0;
    for (std::size_t k = 0; k < run.phases.size(); ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "/%02zu-", k);
        std::string base = dir + name;
        for (char c : run.phases[k].name) base += (c == ' ' || c == '#' || c == '"') ? '-' : c;
        std::ofstream ours(base + ".ahn.txt"), theirs(base + ".reference.txt");
        const std::string_view bytes = std::string_view(run.output).substr(offset, run.phases[k].bytes);
        if (k + 1 < run.phases.size()) {
            ours << escaped(bytes) << "\n";
            theirs << escaped(ref.phase_out[k]) << "\n";
        } else {
            // The credit one read (ours) or one frame (the reference's) to a line.
            for (std::size_t j = 0; j < run.chunks.size(); ++j) {
                if (run.chunks[j].second < run.credit_start) continue;
                const std::size_t end = j + 1 < run.chunks.size() ? run.chunks[j + 1].second : run.output.size();
                ours << escaped(std::string_view(run.output).substr(run.chunks[j].second, end - run.chunks[j].second)) << "\n";
            }
            for (const std::string& f : ref.credit_frame_out) theirs << escaped(f) << "\n";
            // When each of our reads arrived: ms after the credit's first
            // byte, the gap since the read before, and its size.
            std::ofstream times(base + ".times.txt");
            std::int64_t first = -1, last = 0;
            for (std::size_t j = 0; j < run.chunks.size(); ++j) {
                if (run.chunks[j].second < run.credit_start) continue;
                const std::int64_t at = run.chunks[j].first;
                if (first < 0) first = last = at;
                const std::size_t end = j + 1 < run.chunks.size() ? run.chunks[j + 1].second : run.output.size();
                times << fixed(static_cast<double>(at - first) / 1000.0, 3) << " +" << fixed(static_cast<double>(at - last) / 1000.0, 3)
                      << " " << end - run.chunks[j].second << "\n";
                last = at;
            }
        }
        offset += run.phases[k].bytes;
    }
}

}  // namespace
}  // namespace ahn::bench

int main(int argc, char** argv) {
    using namespace ahn::bench;
    int runs = 3;
    std::string json_path, markdown_path, dump_dir;
    bool micro = true;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--runs") runs = std::max(1, std::stoi(value()));
        else if (a == "--json") json_path = value();
        else if (a == "--markdown") markdown_path = value();
        else if (a == "--dump") dump_dir = value();
        else if (a == "--no-micro") micro = false;
        else rest.push_back(argv[i]);
    }

    const ExpectedScreens expected = expected_screens();
    std::vector<ScriptRun> script_runs;
    std::vector<FramesSeen> frames;
    for (int r = 0; r < runs; ++r) {
        std::cerr << "key script, run " << r + 1 << " of " << runs << "\n";
        ScriptRun run = run_script(AHN_BINARY, expected);
        if (!run.error.empty()) {
            std::cerr << "ahn_bench: " << run.error << "\n";
            return 1;
        }
        frames.push_back(credit_frames_seen(run, expected.credit_frames));
        script_runs.push_back(std::move(run));
    }
    bool bytes_stable = true;
    for (const ScriptRun& r : script_runs) bytes_stable = bytes_stable && r.output == script_runs.front().output;

    Reference ref;
    try {
        ref = reference_for(script_runs.front(), expected);
    } catch (const std::exception& e) {
        std::cerr << "ahn_bench: " << e.what() << "\n";
        return 1;
    }
    if (!dump_dir.empty()) dump(dump_dir, script_runs.front(), ref);

    CaptureReporter capture;
    if (micro) {
        int bargc = static_cast<int>(rest.size());
        benchmark::Initialize(&bargc, rest.data());
        std::cerr << "micro-benchmarks\n";
        benchmark::RunSpecifiedBenchmarks(&capture);
        benchmark::Shutdown();
    }

    const Report rep = build_report(script_runs, ref, frames, capture.rows, bytes_stable);
    std::cout << "\nBytes sent, ours against the reference encoder (first of " << runs << " runs"
              << (bytes_stable ? "; the same in every run" : "; runs DIFFER") << ")\n\n"
              << table_text(rep.bytes_rows, {"phase", "ahn", "reference", "ratio", "target"}, true) << "\n"
              << "Times over " << runs << " runs (median / max)\n\n"
              << table_text(rep.time_rows, {"measure", "ahn", "expected", "", "target"}, false) << "\n";
    if (micro) std::cout << micro_text(capture.rows, false) << "\n";
    if (rep.misses.empty()) std::cout << "Every target met.\n";
    else {
        std::cout << "Targets missed:\n";
        for (const std::string& m : rep.misses) std::cout << "  - " << m << "\n";
    }
    if (!json_path.empty()) {
        std::ofstream(json_path) << rep.json;
        std::cout << "\nJSON: " << json_path << "\n";
    }
    if (!markdown_path.empty()) {
        std::ofstream md(markdown_path);
        md << "Machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " CPUs (nproc), " << cpu_model() << "; g++ " << __VERSION__
           << "; " << runs << " runs of the key script.\n\n"
           << table_markdown(rep.bytes_rows, {"Phase", "ahn bytes", "Reference bytes", "Ratio", "Target"}, true) << "\n"
           << table_markdown(rep.time_rows, {"Measure (median / max over the runs)", "ahn", "Expected", "", "Target"}, false) << "\n";
        if (micro) md << micro_text(capture.rows, true);
        std::cout << "Markdown: " << markdown_path << "\n";
    }
    return 0;
}
