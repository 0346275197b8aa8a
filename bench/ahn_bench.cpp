// make bench: the key script on the real program against the reference
// encoder for three probe cases and three colour profiles, the key script
// over slow lines, floods of input, then the presenter's micro-benchmarks;
// tables on stdout, the same figures as JSON (and as Markdown for the
// README).
//
//   ahn_bench [--runs N] [--json FILE] [--markdown FILE] [--dump DIR]
//             [--no-micro] [--no-slow] [--no-flood] [--micro-only] [--slow-only]
//             [--start-binary FILE] [--benchmark_* flags]
//
// --start-binary times the start of another build of the program (one from
// before a change, say) beside the plain writer, in place of this one.
//
// --dump writes each phase's bytes of the 16-colour run whose probe is
// answered, ours and the reference's, escaped one frame to a line, and
// for each slow line the credit's reads with the frame each left standing.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/environment.h"
#include "flood.h"
#include "reference_encoder.h"
#include "scenario.h"
#include "slow_link.h"

namespace ahn::bench {
namespace {

// The targets.  "With REP" holds where the terminal answered the probe
// (REP for any glyph); tmux repeats plain ASCII only, which the title's
// block glyphs are not, so it is held to the targets without REP.
struct ByteTargets {
    // The initialisers below are positional: title, credit, median key press, whole run.
    // bytes_table reaches these fields through pointers to members, so a field that moves must
    // move in both constants too.
    double title, credit, key_median, whole;
};
constexpr ByteTargets kWithoutRep{3150, 470, 30, 5100};
constexpr ByteTargets kWithRep{2100, 470, 28, 3600};
// Escape to exit: the lone-Escape wait, the credit's 1,330 ms of delays and
// 3 ms for the rest.
constexpr int kCreditBudgetMs = 1333;
constexpr double kTitleTargetMs = 5.0;  // with the probe answered
// Exec to the title page complete, against a plain C program that writes
// the same bytes in one call, with the terminal answering.
constexpr double kStartTargetRatio = 1.3;
// The count is odd, so with no run dropped the median is the time of one real run, the 21st in
// order, and not a mean of two.
constexpr int kStartRuns = 41;
// Escape to the credit's last byte at the caller, per line speed.
struct LineTarget {
    int bps;
    double last_byte_ms;  // 0: no target
};
// main runs the slow link once for each entry here, in this order. A speed that is added to the
// two tables below but not to this one is never measured.
constexpr LineTarget kLines[] = {{2400, 1600}, {9600, 1450}, {33600, 0}};
// Credit frames shown, at least, per line speed; and whether all four
// resting frames must be among them.
struct LineFrames {
    int bps, fewest;
    bool resting;
};
// The two conditions are judged apart but share one cell in slow_table, where the resting one is
// written last. An entry with both a count and the resting flag would show only the resting
// verdict, though a miss of either would still be listed.
constexpr LineFrames kLineFrames[] = {{2400, 0, true}, {9600, 92, false}, {33600, 94, false}};
// Before the line's estimate: the same runs with the answers travelling
// back at the line's speed (commit 21763e7, the slow line's model of now).
struct LineBefore {
    int bps;
    const char* frames;
    const char* last_byte_ms;
};
// These are ready-made strings, copied into the table beside the new figures. Nothing is computed
// from them and no target depends on them.
constexpr LineBefore kLinesBefore[] = {
    {2400, "13 / 94", "1480"}, {9600, "77 / 94", "1382"}, {33600, "94 / 94", "1371"}};

// The lone-Escape wait of a local terminal, from the console's own rule.
int lone_escape_wait_ms() { return console::lone_escape_ms(true, nullptr, "xterm-256color"); }

// ------------------------------------------------------------ small helpers

double median(std::vector<double> v) {
    // The vector comes by value because sorting must not disturb the caller's order of runs, which
    // the JSON lists as they happened. An even count takes the mean of the middle two: 10, 1, 3, 2
    // sorts to 1, 2, 3, 10 and gives 2.5. No values give 0.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Rounds for display only: 1332.6 with 0 decimals reads "1333". The checks in Targets compare the
// unrounded doubles, so a printed figure can't tell which side of a limit a close value fell on.
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass
    // the test for control characters and be escaped. As it is, UTF-8 sequences go through
    // unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// Bytes as C escapes, so a frame fits on one line of a dump.
std::string escaped(std::string_view s) {
    std::string out;
    // As in json_string, unsigned keeps bytes from 0x80 up out of the control range, so block
    // glyphs stay readable in the dump. A backslash is doubled so that a literal one can't be
    // mistaken for the start of an escape.
    for (unsigned char c : s) {
        if (c == 0x1b) out += "\\e";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\b')
            out += "\\b";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            // Four characters and the terminator, such as \x07 for a bell.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Takes the first "model name" line, which stands for the whole machine. Where the file or such a
// line is absent, as on some architectures, the answer is "unknown".
std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start, so this is a prefix test that doesn't
        // search the rest of the line. The same idiom picks table rows and benchmarks further
        // down.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown";
}

// ------------------------------------------------------------ micro-benchmarks

// One benchmark over every pass: the medians, and the CPU time's spread.
struct MicroRow {
    std::string name;
    double real_us = 0, cpu_us = 0;
    double cpu_min_us = 0, cpu_max_us = 0;
    // The sum over all passes, unlike the times beside it, which are medians or extremes.
    long long iterations = 0;
    double bytes = 0;
};

// The micro-benchmarks run in passes, every benchmark once a pass, so that
// a stretch of load on the machine falls on all of them alike rather than
// on a few neighbours; each is then judged by its median over the passes.
constexpr int kMicroPasses = 5;

// Collects results in place of the library's own printing. The same object is handed to every
// pass, so samples pile up under each benchmark's name, and rows() then reduces them to one line
// per benchmark.
class CaptureReporter : public benchmark::BenchmarkReporter {
public:
    // The library asks this before it runs anything, and false would cancel the pass. The context
    // itself isn't wanted, since json_report gathers the machine's details on its own.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A benchmark that reported an error has no meaningful times. Skipping it before
            // sampled() also means that one failing in every pass gets no row at all.
            if (r.error_occurred) continue;
            // The adjusted times are per iteration but in the unit the benchmark chose, so they
            // are brought to microseconds here: 2500 ns times 1e-3 is 2.5. The last branch, 1e6,
            // is for seconds.
            const double to_us = r.time_unit == benchmark::kNanosecond    ? 1e-3
                                 : r.time_unit == benchmark::kMicrosecond ? 1.0
                                 : r.time_unit == benchmark::kMillisecond ? 1e3
                                                                          : 1e6;
            // The reference points into samples_ and holds only until the next call of sampled(),
            // which may grow the vector and move its elements.
            Samples& kept = sampled(r.benchmark_name());
            kept.real_us.push_back(r.GetAdjustedRealTime() * to_us);
            kept.cpu_us.push_back(r.GetAdjustedCPUTime() * to_us);
            kept.iterations += static_cast<long long>(r.iterations);
            // The counter is optional. The value isn't averaged: the latest pass replaces the one
            // before, and a benchmark without the counter keeps 0.
            if (auto it = r.counters.find("bytes"); it != r.counters.end()) kept.bytes = it->second.value;
        }
    }

    // Every benchmark in the order of the first pass.
    std::vector<MicroRow> rows() const {
        std::vector<MicroRow> out;
        for (const Samples& k : samples_) {
            // Dereferencing both iterators needs at least one sample. That holds because
            // ReportRuns is the only caller of sampled() and adds a time right after an entry is
            // made.
            const auto [low, high] = std::minmax_element(k.cpu_us.begin(), k.cpu_us.end());
            out.push_back(MicroRow{k.name, median(k.real_us), median(k.cpu_us), *low, *high, k.iterations, k.bytes});
        }
        return out;
    }

private:
    struct Samples {
        std::string name;
        std::vector<double> real_us, cpu_us;
        long long iterations = 0;
        double bytes = 0;
    };
    // A linear search over a vector rather than a map, because the order of first appearance is
    // the order of the rows. Names must match exactly, arguments included, so "X/7" and "X/24" are
    // kept apart.
    Samples& sampled(const std::string& name) {
        for (Samples& k : samples_)
            if (k.name == name) return k;
        samples_.push_back(Samples{name, {}, {}, 0, 0});
        return samples_.back();
    }
    std::vector<Samples> samples_;
};

// ------------------------------------------------------------ the reference

Capabilities caps_for(const ScriptOptions& o) {
    Capabilities caps;
    // The reference may use only what the program could learn from the same probe, or the
    // comparison would be unfair: any glyph when answered, plain ASCII under tmux, no repeats when
    // the probe stays silent.
    caps.repeat = o.probe == Probe::Answered ? Repeat::Any : o.probe == Probe::Tmux ? Repeat::AsciiOnly : Repeat::None;
    // Any string other than these two counts as 16 colours, so a new profile name needs a branch
    // here or its reference would be encoded with the wrong spelling.
    caps.colours = o.colours == "256"         ? ColourSpelling::Palette256
                   : o.colours == "truecolor" ? ColourSpelling::TrueColor
                                              : ColourSpelling::Ansi16;
    return caps;
}

// The reference encoder run over the same screens as the program: each
// phase's end screen as the terminal showed it, and for the credit every
// frame the model console shows at a delay.  Each frame it encodes is
// replayed into a terminal of its own and must show the wanted screen.
struct Reference {
    std::vector<std::size_t> phase_bytes;       // as ScriptRun::phases
    std::vector<std::string> phase_out;         // the bytes themselves
    std::vector<std::string> credit_frame_out;  // per credit frame, then the end
};

Reference reference_for(const ScriptRun& run, const ExpectedScreens& expected, Capabilities caps) {
    // One encoder and one checking terminal serve the whole run. Both carry state from frame to
    // frame, so the screens must be encoded in the order in which the program showed them, and
    // none may be encoded twice.
    Reference ref;
    ReferenceEncoder enc(caps);
    test::VtReplay check;
    // Encodes one screen, feeds the bytes to the checking terminal and compares what that then
    // shows with what was wanted. A mismatch throws, and main ends the bench, so byte counts from
    // a reference that draws the wrong picture never reach a table.
    auto encode = [&](const VtScreen& want, const std::string& what, bool last) {
        std::string bytes = enc.frame(want);
        // The release bytes belong to the final frame only. They are added before the check, so
        // they too must leave the wanted screen standing, and they count towards the credit.
        if (last) bytes += enc.release();
        check.feed(bytes);
        if (!screens_look_same(in_vga_colours(check.screen()), want, true))
            throw std::runtime_error("the reference encoder's bytes do not show " + what);
        return bytes;
    };
    // Stops one short of the end, because the last phase is the credit and is encoded frame by
    // frame below. The condition is written with k + 1 so that it doesn't underflow on an empty
    // list.
    for (std::size_t k = 0; k + 1 < run.phases.size(); ++k) {
        ref.phase_out.push_back(encode(run.phases[k].screen, run.phases[k].name, false));
        ref.phase_bytes.push_back(ref.phase_out.back().size());
    }
    std::string credit;
    for (std::size_t k = 0; k < expected.credit_frames.size(); ++k) {
        ref.credit_frame_out.push_back(
            encode(expected.credit_frames[k], "credit frame " + std::to_string(k + 1), false));
        credit += ref.credit_frame_out.back();
    }
    // The screen the program left behind comes as one more frame, so credit_frame_out is one
    // longer than the list of expected credit frames.
    ref.credit_frame_out.push_back(encode(run.phases.back().screen, "the credit's end", true));
    credit += ref.credit_frame_out.back();
    // The credit joins the other phases as a single entry, which gives phase_out and phase_bytes
    // one element for each phase of the run. json_report and dump index them with the run's own
    // phase number and rely on that.
    ref.phase_out.push_back(credit);
    ref.phase_bytes.push_back(credit.size());
    return ref;
}

// ------------------------------------------------------------ figures

// The script's phases: title, opening page, 14 x "2", 14 x "8", credit.
struct Figures {
    double title = 0, opening = 0, key2_median = 0, key2_max = 0, key8_median = 0, key8_max = 0, keys = 0, credit = 0,
           whole = 0;
};

// Works purely by position and serves the program's counts and the reference's alike. The list
// must hold at least the title and the opening page, and the credit must be last.
Figures figures_of(const std::vector<std::size_t>& phase) {
    Figures f;
    f.title = static_cast<double>(phase.front());
    f.opening = static_cast<double>(phase[1]);
    std::vector<double> k2, k8;
    // Starts behind the title and the opening page and stops before the credit. With 14 presses,
    // indices 2 to 15 are the "2" keys and 16 to 29 the "8" keys, and index 30 is the credit.
    for (std::size_t k = 2; k + 1 < phase.size(); ++k) {
        (k < 2 + static_cast<std::size_t>(kKeyPresses) ? k2 : k8).push_back(static_cast<double>(phase[k]));
        f.keys += static_cast<double>(phase[k]);
    }
    f.key2_median = median(k2);
    f.key2_max = maximum(k2);
    f.key8_median = median(k8);
    f.key8_max = maximum(k8);
    f.credit = static_cast<double>(phase.back());
    // Sums every phase, so the whole run also includes the opening page, which has no target of
    // its own.
    for (std::size_t b : phase) f.whole += static_cast<double>(b);
    return f;
}

std::vector<std::size_t> phase_bytes(const ScriptRun& run) {
    std::vector<std::size_t> v;
    for (const Phase& p : run.phases) v.push_back(p.bytes);
    return v;
}

// One colour profile and probe case: its runs and the reference.
struct Config {
    ScriptOptions options;
    // runs and frames run in parallel: frames[r] was worked out from runs[r], and times_of reads
    // both with one index. The reference and both sets of byte figures come from the first run
    // alone, which bytes_stable shows to be representative or not.
    std::vector<ScriptRun> runs;
    std::vector<FramesSeen> frames;
    Reference ref;
    bool bytes_stable = true;
    Figures ours, theirs;
};

// ------------------------------------------------------------ tables

struct Table {
    // Plain cells, rendered twice from the same object, as aligned text and as Markdown. Since
    // verdicts are already in the cells, a table is built once and can be printed any number of
    // times.
    std::vector<std::string> head;
    std::vector<std::vector<std::string>> rows;
};

std::string table_text(const Table& t) {
    // Widths are counted in bytes, which equals columns as long as the cells are plain ASCII. The
    // header decides how many columns there are.
    std::vector<std::size_t> w(t.head.size(), 0);
    auto widen = [&](const std::vector<std::string>& line) {
        for (std::size_t i = 0; i < line.size() && i < w.size(); ++i) w[i] = std::max(w[i], line[i].size());
    };
    widen(t.head);
    for (const auto& r : t.rows) widen(r);
    std::ostringstream out;
    auto put = [&](const std::vector<std::string>& line) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A row may be shorter than the header but not longer, because w has no entry beyond
            // it. The first column is padded on the right and the others on the left, so that
            // labels align left and figures align right.
            const std::string fill(w[i] - line[i].size(), ' ');
            out << (i ? "  " : "") << (i == 0 ? line[i] + fill : fill + line[i]);
        }
        out << "\n";
    };
    put(t.head);
    for (const auto& r : t.rows) put(r);
    return out.str();
}

std::string table_markdown(const Table& t) {
    std::ostringstream out;
    out << "|";
    for (const std::string& h : t.head) out << " " << h << " |";
    // The first column keeps the default alignment. The others get "---:", which aligns them
    // right, as in the text table.
    out << "\n|---|";
    for (std::size_t i = 1; i < t.head.size(); ++i) out << "---:|";
    out << "\n";
    for (const auto& r : t.rows) {
        out << "|";
        for (const std::string& c : r) out << " " << c << " |";
        out << "\n";
    }
    return out.str();
}

// "<= 3150 met" or "<= 3150 MISSED"; the miss is listed too.
class Targets {
public:
    // Each check does two things: it returns the text for the cell and records a miss in the list.
    // A table with targets must therefore be built once only, or its misses would be listed twice.
    // A value equal to the limit is met.
    std::string at_most(double value, double limit, const std::string& what, int decimals = 0) {
        const bool met = value <= limit;
        if (!met) missed.push_back(what + ": " + fixed(value, decimals) + ", target at most " + fixed(limit, decimals));
        return "<= " + fixed(limit, decimals) + (met ? " met" : " MISSED");
    }
    // The strict form: a value equal to the limit is a miss here, where at_most would accept it.
    std::string below(double value, double limit, const std::string& what, int decimals) {
        const bool met = value < limit;
        if (!met) missed.push_back(what + ": " + fixed(value, decimals) + ", target under " + fixed(limit, decimals));
        return "< " + fixed(limit, decimals) + (met ? " met" : " MISSED");
    }
    // For conditions that aren't a single number against a limit. Nothing measured is printed on
    // its own, so a caller that wants the figure in the list of misses has to put it into the text
    // of what was checked.
    std::string holds(bool met, const std::string& target, const std::string& what) {
        if (!met) missed.push_back(what + ": " + target + " not met");
        return target + (met ? " met" : " MISSED");
    }
    std::vector<std::string> missed;
};

std::string bytes_or_pair(double a, double b) { return fixed(a, 0) + " / " + fixed(b, 0); }

// Bytes per phase, ours and the reference's, for each probe case of one
// colour profile; with targets for the 16-colour one.
Table bytes_table(const std::vector<const Config*>& cases, Targets* targets) {
    Table t;
    // Without targets the header has two columns for each case, with them three. The loop over the
    // cases below must add the same number of cells, or the columns would drift apart.
    t.head = {"phase"};
    for (const Config* c : cases) {
        const std::string name = probe_name(c->options.probe);
        t.head.push_back(name + ": ahn");
        t.head.push_back("reference");
        if (targets) t.head.push_back("target");
    }
    struct Line {
        std::string label;
        std::string (*value)(const Figures&);
        // A pointer to a member, so that one line of the list serves both sets of limits and the
        // set is chosen per probe case.
        double ByteTargets::*target;  // nullptr: none
    };
    const std::vector<Line> lines = {
        {"title page", [](const Figures& f) { return fixed(f.title, 0); }, &ByteTargets::title},
        {"opening information page", [](const Figures& f) { return fixed(f.opening, 0); }, nullptr},
        {"key 2, median / max of a press", [](const Figures& f) { return bytes_or_pair(f.key2_median, f.key2_max); },
         &ByteTargets::key_median},
        {"key 8, median / max of a press", [](const Figures& f) { return bytes_or_pair(f.key8_median, f.key8_max); },
         &ByteTargets::key_median},
        {"all 28 key moves", [](const Figures& f) { return fixed(f.keys, 0); }, nullptr},
        {"credit (Escape to exit)", [](const Figures& f) { return fixed(f.credit, 0); }, &ByteTargets::credit},
        {"whole run", [](const Figures& f) { return fixed(f.whole, 0); }, &ByteTargets::whole},
    };
    for (const Line& line : lines) {
        std::vector<std::string> row = {line.label};
        for (const Config* c : cases) {
            row.push_back(line.value(c->ours));
            row.push_back(line.value(c->theirs));
            if (!targets) continue;
            // An empty cell, not a skipped one, keeps the following cases under their own
            // headings.
            if (!line.target) {
                row.push_back("");
                continue;
            }
            // Only an answered probe is held to the tighter limits. Tmux and the silent case share
            // the looser ones, so the title may take 3150 bytes there against 2100 here.
            const ByteTargets& bt = c->options.probe == Probe::Answered ? kWithRep : kWithoutRep;
            double value = 0;
            // The figure to judge is chosen by how the label begins, since the cell's own text may
            // hold two numbers. A label that is reworded must keep its beginning, and a new line
            // with a target needs its own branch, or it would be judged by the whole run's bytes.
            // Of the key presses the median is judged, not the maximum.
            if (line.label.rfind("title", 0) == 0) value = c->ours.title;
            else if (line.label.rfind("key 2", 0) == 0)
                value = c->ours.key2_median;
            else if (line.label.rfind("key 8", 0) == 0)
                value = c->ours.key8_median;
            else if (line.label.rfind("credit", 0) == 0)
                value = c->ours.credit;
            else
                value = c->ours.whole;
            row.push_back(
                targets->at_most(value, bt.*line.target, line.label + " (" + probe_name(c->options.probe) + ")"));
        }
        t.rows.push_back(row);
    }
    return t;
}

struct TimeFigures {
    std::vector<double> title_ms, exit_ms, first_ms, last_ms, cpu_ms;
    double fewest_frames = 0;
};

TimeFigures times_of(const Config& c) {
    TimeFigures f;
    // Starts from the full count so that the minimum can only go down from there: runs that showed
    // 94, 93 and 94 frames give 93.
    f.fewest_frames = kCreditFrames;
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
        f.title_ms.push_back(c.runs[r].title_ms);
        f.exit_ms.push_back(c.runs[r].escape_to_exit_ms);
        f.first_ms.push_back(c.runs[r].escape_to_first_credit_byte_ms);
        f.last_ms.push_back(c.runs[r].escape_to_last_byte_ms);
        f.cpu_ms.push_back(c.runs[r].cpu_seconds * 1000);
        f.fewest_frames = std::min(f.fewest_frames, static_cast<double>(c.frames[r].shown));
    }
    return f;
}

double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The three figures in the order the table headings promise. An empty list reads as zeros.
std::string min_med_max(const std::vector<double>& v, int decimals) {
    return fixed(minimum(v), decimals) + " / " + fixed(median(v), decimals) + " / " + fixed(maximum(v), decimals);
}

Table times_table(const std::vector<const Config*>& cases, Targets& targets, int lone_ms) {
    Table t;
    t.head = {"measure (min / median / max over the runs)"};
    for (const Config* c : cases) {
        t.head.push_back(std::string(probe_name(c->options.probe)) + ": ahn");
        t.head.push_back("target");
    }
    // Rows are measures but the loop goes over the cases, so all six are opened first and each
    // case adds its two cells to each. A case that left one out would shift the later cases in
    // that row.
    std::vector<std::vector<std::string>> rows(6);
    rows[0] = {"title page complete after start (ms)"};
    rows[1] = {"Escape to exit (ms), all 94 frames shown"};
    rows[2] = {"Escape to the credit's first byte (ms)"};
    rows[3] = {"Escape to the last byte (ms)"};
    rows[4] = {"credit frames shown (fewest over the runs)"};
    rows[5] = {"program's CPU time over the run, from wait4 (ms)"};
    for (const Config* c : cases) {
        const TimeFigures f = times_of(*c);
        const std::string name = probe_name(c->options.probe);
        rows[0].push_back(min_med_max(f.title_ms, 1));
        // Only the answered probe is timed against the title's target. The other cases show their
        // time and leave the target cell empty.
        rows[0].push_back(c->options.probe == Probe::Answered
                              ? targets.at_most(median(f.title_ms), kTitleTargetMs,
                                                "title page complete after start, ms (" + name + ")", 1)
                              : "");
        rows[1].push_back(min_med_max(f.exit_ms, 1));
        // The limit moves with the wait: a wait of 50 ms would allow 1383 ms in all.
        const double budget = lone_ms + kCreditBudgetMs;
        // Comparing doubles for equality is exact here, as the value is a small whole number that
        // was only converted.
        const bool frames_ok = f.fewest_frames == kCreditFrames;
        const bool exit_ok = median(f.exit_ms) <= budget;
        // One verdict covers two conditions, so a run that meets the time by dropping frames still
        // fails. Time is judged by the median over the runs, frames by the worst run. The text
        // carries both figures because holds() doesn't print any.
        rows[1].push_back(targets.holds(exit_ok && frames_ok, "<= " + fixed(budget, 0) + ", 94/94",
                                        "Escape to exit, median " + fixed(median(f.exit_ms), 1) + " ms with " +
                                            fixed(f.fewest_frames, 0) + "/94 frames (" + name + ")"));
        rows[2].push_back(min_med_max(f.first_ms, 1));
        // Tells the reader what to expect and isn't judged.
        rows[2].push_back(std::to_string(lone_ms) + " + the first frame");
        rows[3].push_back(min_med_max(f.last_ms, 1));
        rows[3].push_back("");
        rows[4].push_back(fixed(f.fewest_frames, 0) + " / " + std::to_string(kCreditFrames));
        rows[4].push_back("");
        rows[5].push_back(min_med_max(f.cpu_ms, 2));
        rows[5].push_back("");
    }
    t.rows = rows;
    return t;
}

Table slow_table(const std::vector<SlowLinkRun>& runs, Targets& targets) {
    Table t;
    t.head = {"line (bps)",
              "title (ms)",
              "opening page (ms)",
              "a key, median / max (ms)",
              "credit bytes",
              "credit frames shown",
              "before",
              "resting frames shown",
              "frames target",
              "Escape to exit (ms)",
              "Escape to the credit's last byte (ms)",
              "before",
              "target"};
    for (const SlowLinkRun& r : runs) {
        // These stay empty for a speed without a target or an earlier figure, and the row prints
        // blank cells there.
        std::string target, frames_target, frames_before, last_before;
        const std::string line = " at " + std::to_string(r.bps) + " bps";
        // A limit of 0 means that there is none, so 33600 bps is measured and shown but can't
        // miss.
        for (const LineTarget& l : kLines)
            if (l.bps == r.bps && l.last_byte_ms > 0)
                target = targets.at_most(r.credit_last_byte_ms, l.last_byte_ms,
                                         "credit's last byte after Escape" + line + ", ms");
        for (const LineFrames& l : kLineFrames) {
            if (l.bps != r.bps) continue;
            if (l.fewest > 0)
                frames_target = targets.holds(r.credit_frames_shown >= l.fewest, ">= " + std::to_string(l.fewest),
                                              "credit frames shown" + line);
            // Replaces whatever the count above has written to the same cell. As the constants
            // stand, 2400 bps is judged by its resting frames alone and the other two speeds by
            // the count alone.
            if (l.resting)
                frames_target =
                    targets.holds(r.resting_frames_shown == 4, "all 4 resting", "resting frames shown" + line);
        }
        for (const LineBefore& b : kLinesBefore)
            if (b.bps == r.bps) frames_before = b.frames, last_before = b.last_byte_ms;
        t.rows.push_back({std::to_string(r.bps), fixed(r.title_ms, 0), fixed(r.opening_ms, 0),
                          fixed(r.key_median_ms, 0) + " / " + fixed(r.key_max_ms, 0), std::to_string(r.credit_bytes),
                          std::to_string(r.credit_frames_shown) + " / " + std::to_string(kCreditFrames), frames_before,
                          std::to_string(r.resting_frames_shown) + " / 4", frames_target, fixed(r.escape_to_exit_ms, 0),
                          fixed(r.credit_last_byte_ms, 0), last_before, target});
    }
    return t;
}

// results[i] must belong to cases[i]. main fills both in the same order and gives up at the first
// error, so neither list can get ahead of the other.
Table flood_table(const std::vector<FloodCase>& cases, const std::vector<FloodResult>& results, Targets& targets) {
    Table t;
    t.head = {"flood on the information page", "CPU (s)", "wall (s)", "taken", "right view", "target"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FloodResult& r = results[i];
        std::string target;
        // The order matters. A flood that wasn't taken in time, or that left the wrong view, fails
        // as such whatever its CPU time, because a low figure means nothing if the input wasn't
        // handled. Only a complete and correct run is measured against the limit.
        if (!r.finished)
            target =
                targets.holds(false, "< " + fixed(cases[i].target_cpu_s, 1) + " s",
                              cases[i].name + ": not taken within " + std::to_string(kFloodTimeoutMs / 1000) + " s");
        else if (!r.right_view)
            target = targets.holds(false, "the right view", cases[i].name);
        else
            target = targets.below(r.cpu_s, cases[i].target_cpu_s, cases[i].name + ", CPU s", 1);
        t.rows.push_back({cases[i].name, fixed(r.cpu_s, 3), fixed(r.wall_s, 2),
                          r.finished ? "yes" : "no, " + std::to_string(kFloodTimeoutMs / 1000) + " s passed",
                          r.right_view ? "yes" : "no", target});
    }
    return t;
}

// ------------------------------------------------------------ the start

struct StartFigures {
    std::vector<double> ahn_ms, writer_ms;
    double ratio = 0;               // of the medians
    long long stripped_bytes = -1;  // the program's binary, stripped
};

// From the fork to the title page complete at the terminal, as the key
// script measures it; an empty result when it never becomes complete.
std::optional<double> title_complete_ms(const std::vector<std::string>& argv, const ExpectedScreens& expected) {
    // The program and the plain writer both go through here, with the same environment and the
    // same test for completeness, so the difference between them is the command alone. AHN_COLORS
    // is 16 because the replayed title bytes come from a 16-colour run.
    test::PtySession session(test::PtyOptions{.argv = argv,
                                              .env = {{"COLORTERM", std::nullopt},
                                                      {"SSH_CONNECTION", std::nullopt},
                                                      {"TMUX", std::nullopt},
                                                      {"AHN_COLORS", "16"}}});
    // Completeness is judged by the picture and not by a byte count, which lets another build of
    // the program be timed even if it sends different bytes. After 5000 ms the run is given up,
    // and what the screen held goes to stderr.
    if (!session.wait_until(
            [&](const VtScreen& s) { return screens_look_same(in_vga_colours(s), expected.title, true); }, 5000)) {
        std::cerr << "ahn_bench: " << argv.front() << " never showed the title page:\n"
                  << session.screen().text() << "\n";
        return std::nullopt;
    }
    // The arrival time of the last chunk read, not the moment the comparison succeeded, so the
    // cost of comparing screens stays out of the figure. 2680 microseconds become 2.68 ms.
    return static_cast<double>(session.chunk_times.back().first) / 1000.0;
}

// Strips a copy in the scratch directory and leaves the measured binary as it was. If strip can't
// be run, fails or leaves no file, the answer is -1, which the table then shows in place of a
// size.
long long stripped_size(const std::string& binary, const std::string& scratch) {
    const std::string out = scratch + "/ahn.stripped";
    if (std::system(("strip -o '" + out + "' '" + binary + "'").c_str()) != 0) return -1;
    struct stat st {};
    return stat(out.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string scratch_dir() {
    // mkdtemp writes the generated name over the X's, so this has to be an array of its own and
    // not a pointer to a literal.
    char name[] = "/tmp/ahn-bench-XXXXXX";
    return mkdtemp(name) ? name : "/tmp";
}

// The program and the plain writer, run after run in turn, so that both
// see the machine in the same state.
StartFigures measure_start(const std::string& binary, const std::string& title_bytes, const ExpectedScreens& expected,
                           const std::string& scratch) {
    StartFigures f;
    // The result is ignored because the directory may well exist already. mkdir makes only one
    // level: for a path under the dump directory the parent has to be there first, which is why
    // main calls dump() before this.
    mkdir(scratch.c_str(), 0755);
    const std::string file = scratch + "/title.bytes";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the first writer is started on it.
    std::ofstream(file, std::ios::binary) << title_bytes;
    for (int r = 0; r < kStartRuns; ++r) {
        // A run that never completed is left out instead of counting as 5000 ms, so the two lists
        // may differ in length.
        if (auto ms = title_complete_ms({binary}, expected)) f.ahn_ms.push_back(*ms);
        if (auto ms = title_complete_ms({AHN_PLAIN_WRITER, file}, expected)) f.writer_ms.push_back(*ms);
    }
    // Both checks keep the division away from a zero, as median() gives 0 for an empty list.
    if (!f.writer_ms.empty() && median(f.writer_ms) > 0) f.ratio = median(f.ahn_ms) / median(f.writer_ms);
    f.stripped_bytes = stripped_size(binary, scratch);
    return f;
}

// The same measures of the program as it was before its start was cut
// down (commit f07307c, on this machine, beside the same writer).
constexpr const char* kStartBefore[] = {"2.16 / 2.68 / 9.00", "1.01 / 1.34 / 8.60", "2.00", "236544"};

Table start_table(const StartFigures& f, Targets& targets) {
    Table t;
    t.head = {"start, terminal answering (" + std::to_string(kStartRuns) + " runs each)", "now", "before", "target"};
    t.rows.push_back({"exec to the title page complete, ahn (ms, min / median / max)", min_med_max(f.ahn_ms, 2),
                      kStartBefore[0], ""});
    t.rows.push_back(
        {"the same bytes in one write by a plain C program (ms)", min_med_max(f.writer_ms, 2), kStartBefore[1], ""});
    t.rows.push_back({"ahn / the plain writer (medians)", fixed(f.ratio, 2), kStartBefore[2],
                      targets.at_most(f.ratio, kStartTargetRatio, "start against a plain writer, ratio", 1)});
    t.rows.push_back({"the stripped binary (bytes)", std::to_string(f.stripped_bytes), kStartBefore[3], ""});
    return t;
}

// ------------------------------------------------------------ JSON

std::string json_list(const std::vector<double>& v, int decimals) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + fixed(v[i], decimals);
    return s + "]";
}

std::string json_report(const std::vector<Config>& configs, const std::vector<SlowLinkRun>& slow,
                        const std::vector<FloodCase>& flood_cases, const std::vector<FloodResult>& floods,
                        const std::vector<MicroRow>& micro, const Targets& targets, int lone_ms) {
    std::ostringstream json;
    // The JSON is put together by hand, so every list writes its own separators and none after the
    // last element. Any free text has to go through json_string, and a new field needs its comma
    // placed with care.
    json << "{\n  \"machine\": {\"nproc\": " << sysconf(_SC_NPROCESSORS_ONLN)
         << ", \"cpu\": " << json_string(cpu_model())
         << ", \"compiler\": " << json_string(std::string("g++ ") + __VERSION__) << "},\n";
    json << "  \"lone_escape_wait_ms\": " << lone_ms << ",\n  \"configs\": [\n";
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const Config& c = configs[i];
        const TimeFigures f = times_of(c);
        json << "    {\"colours\": " << json_string(c.options.colours)
             << ", \"probe\": " << json_string(probe_name(c.options.probe)) << ", \"runs\": " << c.runs.size()
             << ", \"bytes_same_in_every_run\": " << (c.bytes_stable ? "true" : "false") << ",\n     \"phases\": [";
        // Takes for granted that a config has at least one run, which main ensures by never going
        // below one. Names and byte counts come from this run, whereas the times below list every
        // run.
        const ScriptRun& run = c.runs.front();
        for (std::size_t k = 0; k < run.phases.size(); ++k)
            json << (k ? ", " : "") << "{\"name\": " << json_string(run.phases[k].name)
                 << ", \"bytes\": " << run.phases[k].bytes << ", \"reference\": " << c.ref.phase_bytes[k] << "}";
        json << "],\n     \"whole_run\": {\"bytes\": " << fixed(c.ours.whole, 0)
             << ", \"reference\": " << fixed(c.theirs.whole, 0)
             << "},\n     \"times_ms\": {\"title_page_complete\": " << json_list(f.title_ms, 2)
             << ", \"escape_to_exit\": " << json_list(f.exit_ms, 2)
             << ", \"escape_to_first_credit_byte\": " << json_list(f.first_ms, 2)
             << ", \"escape_to_last_byte\": " << json_list(f.last_ms, 2)
             << "},\n     \"cpu_ms\": " << json_list(f.cpu_ms, 3) << ", \"credit_frames_shown\": [";
        for (std::size_t r = 0; r < c.frames.size(); ++r) json << (r ? ", " : "") << c.frames[r].shown;
        json << "]}" << (i + 1 < configs.size() ? "," : "") << "\n";
    }
    json << "  ],\n  \"slow_links\": [\n";
    for (std::size_t i = 0; i < slow.size(); ++i) {
        const SlowLinkRun& r = slow[i];
        json << "    {\"bps\": " << r.bps << ", \"title_ms\": " << fixed(r.title_ms, 1)
             << ", \"opening_ms\": " << fixed(r.opening_ms, 1) << ", \"key_median_ms\": " << fixed(r.key_median_ms, 1)
             << ", \"key_max_ms\": " << fixed(r.key_max_ms, 1) << ", \"credit_bytes\": " << r.credit_bytes
             << ", \"credit_frames_shown\": " << r.credit_frames_shown
             << ", \"escape_to_exit_ms\": " << fixed(r.escape_to_exit_ms, 1)
             << ", \"credit_last_byte_ms\": " << fixed(r.credit_last_byte_ms, 1) << "}"
             << (i + 1 < slow.size() ? "," : "") << "\n";
    }
    json << "  ],\n  \"floods\": [\n";
    for (std::size_t i = 0; i < floods.size(); ++i)
        json << "    {\"name\": " << json_string(flood_cases[i].name) << ", \"cpu_s\": " << fixed(floods[i].cpu_s, 4)
             << ", \"wall_s\": " << fixed(floods[i].wall_s, 3)
             << ", \"taken\": " << (floods[i].finished ? "true" : "false")
             << ", \"right_view\": " << (floods[i].right_view ? "true" : "false")
             << ", \"target_cpu_s\": " << fixed(flood_cases[i].target_cpu_s, 1) << "}"
             << (i + 1 < floods.size() ? "," : "") << "\n";
    json << "  ],\n  \"micro\": [\n";
    for (std::size_t i = 0; i < micro.size(); ++i)
        json << "    {\"name\": " << json_string(micro[i].name) << ", \"real_time_us\": " << fixed(micro[i].real_us, 3)
             << ", \"cpu_time_us\": " << fixed(micro[i].cpu_us, 3)
             << ", \"cpu_time_us_min\": " << fixed(micro[i].cpu_min_us, 3)
             << ", \"cpu_time_us_max\": " << fixed(micro[i].cpu_max_us, 3)
             << ", \"iterations\": " << micro[i].iterations << ", \"bytes\": " << fixed(micro[i].bytes, 0) << "}"
             << (i + 1 < micro.size() ? "," : "") << "\n";
    json << "  ],\n  \"targets_missed\": [";
    // Written from the list as it stands, so all the tables must have been built before the report
    // is made.
    for (std::size_t i = 0; i < targets.missed.size(); ++i) json << (i ? ", " : "") << json_string(targets.missed[i]);
    json << "]\n}\n";
    return json.str();
}

// The scroll step's CPU time per frame is held to a target.
constexpr double kScrollStepTargetUs = 60;

Table micro_table(const std::vector<MicroRow>& micro, Targets& targets) {
    Table t;
    t.head = {"presenting one frame", "time (us)", "CPU (us), min / median / max", "bytes", "target (median)"};
    // A shift of the page by any number of rows costs no more than one by 24.
    auto cost_of_24 = [&](const std::string& name) -> double {
        const std::string family = name.substr(0, name.find('/'));
        for (const MicroRow& m : micro)
            if (m.name == family + "/24") return m.cpu_us;
        // No such row, for instance when a filter flag left it out. The caller treats 0 as no
        // yardstick and sets no target.
        return 0;
    };
    for (const MicroRow& m : micro) {
        std::string target =
            m.name == "BM_ScrollStep" ? targets.at_most(m.cpu_us, kScrollStepTargetUs, "scroll step, CPU us", 0) : "";
        // The 24-row case isn't compared with itself. The others are judged by their median CPU
        // time and get no margin for noise.
        if (m.name.rfind("BM_ShiftRows", 0) == 0 && m.name.find("/24") == std::string::npos && cost_of_24(m.name) > 0)
            target = targets.at_most(m.cpu_us, cost_of_24(m.name), m.name + " against 24 rows, CPU us", 0);
        const std::string cpu = fixed(m.cpu_min_us, 2) + " / " + fixed(m.cpu_us, 2) + " / " + fixed(m.cpu_max_us, 2);
        t.rows.push_back({m.name, fixed(m.real_us, 2), cpu, fixed(m.bytes, 0), target});
    }
    return t;
}

void dump(const std::string& dir, const ScriptRun& run, const Reference& ref) {
    mkdir(dir.c_str(), 0755);
    // Where the current phase begins in the run's output. The phases lie end to end, so adding up
    // their sizes gives each start. With sizes 2000, 300 and 40 the third begins at 2300.
    std::size_t offset = 0;
    for (std::size_t k = 0; k < run.phases.size(); ++k) {
        char name[64];
        // The two-digit number keeps the files in the order of the phases when they are listed by
        // name.
        std::snprintf(name, sizeof name, "/%02zu-", k);
        std::string base = dir + name;
        // Replaces characters that are awkward in a shell, one for one: a "b" #1 becomes a--b---1.
        // A slash isn't replaced, so a phase's name must not contain one.
        for (char c : run.phases[k].name) base += (c == ' ' || c == '#' || c == '"') ? '-' : c;
        std::ofstream ours(base + ".ahn.txt"), theirs(base + ".reference.txt");
        const std::string_view bytes = std::string_view(run.output).substr(offset, run.phases[k].bytes);
        if (k + 1 < run.phases.size()) {
            ours << escaped(bytes) << "\n";
            theirs << escaped(ref.phase_out[k]) << "\n";
        } else {
            // The credit one read (ours) or one frame (the reference's) to a line.
            for (std::size_t j = 0; j < run.chunks.size(); ++j) {
                // A chunk is a pair of arrival time and offset in the output. Those that began
                // before the credit belong to earlier phases.
                if (run.chunks[j].second < run.credit_start) continue;
                // A chunk stores only its start, so it ends where the next one starts, and the
                // last one ends with the output.
                const std::size_t end = j + 1 < run.chunks.size() ? run.chunks[j + 1].second : run.output.size();
                ours << escaped(std::string_view(run.output).substr(run.chunks[j].second, end - run.chunks[j].second))
                     << "\n";
            }
            for (const std::string& f : ref.credit_frame_out) theirs << escaped(f) << "\n";
            // When each of our reads arrived: ms after the credit's first
            // byte, the gap since the read before, and its size.
            std::ofstream times(base + ".times.txt");
            // -1 says that no credit read has been seen yet. The first one sets both values, so it
            // prints 0.000 with a gap of 0.000. Reads at 5000, 5300 and 6300 microseconds give
            // 0.000 +0.000, 0.300 +0.300 and 1.300 +1.000.
            std::int64_t first = -1, last = 0;
            for (std::size_t j = 0; j < run.chunks.size(); ++j) {
                if (run.chunks[j].second < run.credit_start) continue;
                const std::int64_t at = run.chunks[j].first;
                if (first < 0) first = last = at;
                const std::size_t end = j + 1 < run.chunks.size() ? run.chunks[j + 1].second : run.output.size();
                times << fixed(static_cast<double>(at - first) / 1000.0, 3) << " +"
                      << fixed(static_cast<double>(at - last) / 1000.0, 3) << " " << end - run.chunks[j].second << "\n";
                last = at;
            }
        }
        offset += run.phases[k].bytes;
    }
}

// The credit's reads over a slow line: ms after Escape, the gap since the
// read before, its size and bytes, and the frame then on the screen ("~" where the
// output went on at once, so that it did not stand there).
void dump_slow(const std::string& dir, const SlowLinkRun& run) {
    mkdir(dir.c_str(), 0755);
    std::ofstream times(dir + "/slow-" + std::to_string(run.bps) + ".times.txt");
    // Times here count from Escape, so starting at 0 makes the first gap the wait from the key to
    // the first read. dump() differs: there the first gap is 0.
    std::int64_t last = 0;
    for (const SlowLinkRun::Read& r : run.credit_reads) {
        times << fixed(static_cast<double>(r.at_us) / 1000.0, 3) << " +"
              << fixed(static_cast<double>(r.at_us - last) / 1000.0, 3) << " " << r.bytes.size() << " "
              << escaped(r.bytes);
        // The sign carries the distinction: 12 prints as "frame 12" and -12 as "~frame 12". With 0
        // there is no frame to name and the line ends after the bytes.
        if (r.frame != 0) times << (r.frame > 0 ? "  frame " : "  ~frame ") << std::abs(r.frame);
        times << "\n";
        last = r.at_us;
    }
}

}  // namespace
}  // namespace ahn::bench

int main(int argc, char** argv) {
    using namespace ahn::bench;
    int runs = 3;
    // Only the measurement of the start uses start_binary. The key script, the slow lines and the
    // floods run AHN_BINARY whatever the option says.
    std::string json_path, markdown_path, dump_dir, start_binary = AHN_BINARY;
    bool micro = true, slow = true, flood = true, script = true;
    // Arguments that aren't recognised below are collected here behind the program's name and
    // later handed to the benchmark library, which is how its own flags get through.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i on to the option's value, so the loop doesn't see that value as an argument of
        // its own. With nothing left it ends the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // Never below one run: later code takes the first run of every config without asking
        // whether there is one.
        if (a == "--runs") runs = std::max(1, std::stoi(value()));
        else if (a == "--json")
            json_path = value();
        else if (a == "--markdown")
            markdown_path = value();
        else if (a == "--dump")
            dump_dir = value();
        else if (a == "--no-micro")
            micro = false;
        else if (a == "--no-slow")
            slow = false;
        else if (a == "--no-flood")
            flood = false;
        else if (a == "--start-binary")
            start_binary = value();
        else if (a == "--slow-only")
            script = micro = flood = false;
        else if (a == "--micro-only")
            script = slow = flood = false;
        else
            rest.push_back(argv[i]);
    }
    const int lone_ms = lone_escape_wait_ms();

    // The 16-colour profile gets every run (its times are the ones held to
    // targets); the others' bytes are the same from run to run, so one each.
    const ExpectedScreens expected = expected_screens();
    std::vector<Config> configs;
    // The order is relied on further down: the first config must be 16 colours with the probe
    // answered, since the dump and the measurement of the start take configs.front() to be that
    // one.
    for (const char* colours : {"16", "256", "truecolor"}) {
        // Leaves configs empty, so the code that follows may use its first element only where
        // script is set or after a check.
        if (!script) break;
        for (Probe probe : {Probe::Answered, Probe::Tmux, Probe::Silent}) {
            Config c;
            c.options = ScriptOptions{colours, probe};
            const int n = std::string(colours) == "16" ? runs : 1;
            for (int r = 0; r < n; ++r) {
                std::cerr << "key script, AHN_COLORS=" << colours << ", probe " << probe_name(probe) << ", run "
                          << r + 1 << " of " << n << "\n";
                ScriptRun run = run_script(AHN_BINARY, expected, c.options);
                // A failed run ends the whole bench with status 1 before anything is printed or
                // written, so no report is made from part of the data.
                if (!run.error.empty()) {
                    std::cerr << "ahn_bench: " << run.error << "\n";
                    return 1;
                }
                // Has to come before the next line, which moves the run away and leaves nothing in
                // it to look at.
                c.frames.push_back(credit_frames_seen(run, expected.credit_frames));
                c.runs.push_back(std::move(run));
            }
            // Compares the complete output with the first run's, byte for byte, so even a change
            // that leaves the counts alone is noticed. With a single run it is trivially true.
            for (const ScriptRun& r : c.runs) c.bytes_stable = c.bytes_stable && r.output == c.runs.front().output;
            try {
                c.ref = reference_for(c.runs.front(), expected, caps_for(c.options));
            } catch (const std::exception& e) {
                std::cerr << "ahn_bench: " << e.what() << "\n";
                return 1;
            }
            c.ours = figures_of(phase_bytes(c.runs.front()));
            c.theirs = figures_of(c.ref.phase_bytes);
            configs.push_back(std::move(c));
        }
    }
    // Dumps the first run of the first config. It also creates the dump directory, which both the
    // start's scratch directory and the slow-line dumps need.
    if (!dump_dir.empty() && !configs.empty()) dump(dump_dir, configs.front().runs.front(), configs.front().ref);

    StartFigures start;
    if (script) {
        std::cerr << "the start, against a plain writer\n";
        // Can't be empty here: with script set, the loop above has either stored every config or
        // returned.
        const ScriptRun& answered = configs.front().runs.front();
        // The plain writer replays exactly what the program sent for its title in this run. The
        // first phase starts at offset 0, so its size alone marks it out.
        start = measure_start(start_binary, answered.output.substr(0, answered.phases.front().bytes), expected,
                              dump_dir.empty() ? scratch_dir() : dump_dir + "/start");
    }

    std::vector<SlowLinkRun> slow_runs;
    if (slow) {
        for (const LineTarget& l : kLines) {
            std::cerr << "key script at " << l.bps << " bps\n";
            SlowLinkRun r = run_slow_link(AHN_BINARY, expected, l.bps);
            if (!r.error.empty()) {
                std::cerr << "ahn_bench: " << r.error << "\n";
                return 1;
            }
            if (!dump_dir.empty()) dump_slow(dump_dir, r);
            slow_runs.push_back(r);
        }
    }

    std::vector<FloodCase> floods;
    std::vector<FloodResult> flood_results;
    if (flood) {
        floods = flood_cases(expected);
        for (const FloodCase& f : floods) {
            std::cerr << "flood: " << f.name << "\n";
            FloodResult r = run_flood(AHN_BINARY, expected, f);
            if (!r.error.empty()) {
                std::cerr << "ahn_bench: " << r.error << "\n";
                return 1;
            }
            flood_results.push_back(r);
        }
    }

    CaptureReporter capture;
    if (micro) {
        // Initialize takes out the flags it knows and lowers the count accordingly, so it gets a
        // variable that it can change. It has to come before the first pass for filters and the
        // like to apply.
        int bargc = static_cast<int>(rest.size());
        benchmark::Initialize(&bargc, rest.data());
        for (int pass = 1; pass <= kMicroPasses; ++pass) {
            std::cerr << "micro-benchmarks, pass " << pass << " of " << kMicroPasses << "\n";
            // The same reporter goes into every pass. Its samples add up, and rows() may be called
            // only once the passes are over.
            benchmark::RunSpecifiedBenchmarks(&capture);
        }
        benchmark::Shutdown();
    }
    const std::vector<MicroRow> micro_rows = capture.rows();

    // Shared by all the tables below. The order in which they are built is the order in which
    // misses are listed, and text, JSON and Markdown all come after it.
    Targets targets;
    auto profile = [&](const std::string& colours) {
        // Holds pointers into configs, which stay good because nothing is added to configs from
        // here on.
        std::vector<const Config*> v;
        for (const Config& c : configs)
            if (c.options.colours == colours) v.push_back(&c);
        return v;
    };
    bool stable = true;
    for (const Config& c : configs) stable = stable && c.bytes_stable;
    const Table main_bytes = bytes_table(profile("16"), &targets);
    // No targets for this profile and the next, so they can't add to the misses.
    const Table bytes256 = bytes_table(profile("256"), nullptr);
    const Table bytes24 = bytes_table(profile("truecolor"), nullptr);
    const Table times = times_table(profile("16"), targets, lone_ms);
    const Table slow_t = slow_table(slow_runs, targets);
    const Table flood_t = flood_table(floods, flood_results, targets);
    const Table micro_t = micro_table(micro_rows, targets);
    const Table start_t = start_table(start, targets);

    std::ostringstream text;
    text << "\nBytes sent, AHN_COLORS=16, ours against the reference encoder per probe case (first of " << runs
         << " runs" << (stable ? "; the same in every run" : "; runs DIFFER") << ")\n\n"
         << table_text(main_bytes) << "\nAHN_COLORS=256\n\n"
         << table_text(bytes256) << "\nAHN_COLORS=truecolor\n\n"
         << table_text(bytes24) << "\nTimes, AHN_COLORS=16, over " << runs << " runs; lone-Escape wait " << lone_ms
         << " ms\n\n"
         << table_text(times) << "\n";
    if (script) text << table_text(start_t) << "\n";
    if (slow) text << "Over a slow line (the pty read at line speed; probe answered)\n\n" << table_text(slow_t) << "\n";
    if (flood)
        text << "Floods of input (CPU time of the program until it is idle again)\n\n" << table_text(flood_t) << "\n";
    if (micro) text << table_text(micro_t) << "\n";
    if (targets.missed.empty()) text << "Every target met.\n";
    else {
        text << "Targets missed:\n";
        for (const std::string& m : targets.missed) text << "  - " << m << "\n";
    }
    std::cout << text.str();
    if (!json_path.empty()) {
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete before its path is announced.
        std::ofstream(json_path) << json_report(configs, slow_runs, floods, flood_results, micro_rows, targets,
                                                lone_ms);
        std::cout << "\nJSON: " << json_path << "\n";
    }
    if (!markdown_path.empty()) {
        std::ofstream md(markdown_path);
        md << "Machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " CPUs (nproc), " << cpu_model() << "; g++ "
           << __VERSION__ << "; " << runs << " runs of the key script.\n\n**Bytes, AHN_COLORS=16**\n\n"
           << table_markdown(main_bytes) << "\n**AHN_COLORS=256**\n\n"
           << table_markdown(bytes256) << "\n**AHN_COLORS=truecolor**\n\n"
           << table_markdown(bytes24) << "\n**Times, AHN_COLORS=16**\n\n"
           << table_markdown(times) << "\n";
        // Parts that were switched off are left out here as in the text, although their tables
        // were built.
        if (script) md << "**The start**\n\n" << table_markdown(start_t) << "\n";
        if (slow) md << "**Slow lines**\n\n" << table_markdown(slow_t) << "\n";
        if (flood) md << "**Floods**\n\n" << table_markdown(flood_t) << "\n";
        if (micro) md << "**Presenting one frame**\n\n" << table_markdown(micro_t);
        std::cout << "Markdown: " << markdown_path << "\n";
    }
    // Missed targets don't change the exit status: they appear in the text and the JSON only. A
    // script that wants to act on them should read targets_missed. Status 1 stands for a run or
    // reference that failed, 2 for an option without its value.
    return 0;
}
