// The key script on the real program in a pseudo-terminal, phase by phase.

#include "scenario.h"

#include <sys/wait.h>

#include <chrono>
#include <optional>

#include "ahn.h"
#include "console/cp437.h"
#include "console/sequences.h"
#include "expected_screens.h"
#include "model_console.h"
#include "reference_encoder.h"

namespace ahn::bench {

namespace {

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// How long any one screen may take before the run counts as failed; far
// above anything a working program needs, it only keeps a hung run finite.
constexpr int kScreenTimeoutMs = 10000;
constexpr int kExitTimeoutMs = 20000;
// After a screen is complete, anything else the program sends before the
// next key still belongs to the phase.
constexpr int kSettleQuietMs = 20;

std::string script_keys(int presses) {
    std::string keys;
    for (int k = 1; k <= presses; ++k) keys += k <= kKeyPresses ? '2' : '8';
    return keys;
}

}  // namespace

VtScreen expected_screen(const console::Screen& s, bool cursor_visible) {
    using namespace console;
    VtScreen v;
    v.cols = kColumns;
    v.rows = kRows;
    v.cells.resize(static_cast<std::size_t>(kColumns * kRows));
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = s.at(x, y);
            // Coordinates start at 1 and the cells lie row after row from 0: with 80 columns, (5,
            // 3) is cell 2 * 80 + 4 = 164.
            test::VtCell& t = v.cells[static_cast<std::size_t>((y - 1) * kColumns + (x - 1))];
            t.ch = c.glyph == ' ' ? U' ' : cp437_to_unicode(c.glyph);
            const int fg = foreground_of(c.attribute);
            // The low three bits pick the hue, which ansi_color renumbers into ANSI order; the
            // bright bit is put back after that. Yellow, 14, splits into 6 and bright: 6 becomes
            // 3, and 3 + 8 gives 11. A background gets no such 8.
            t.fg = seq::ansi_color(fg & 7) + (fg >= 8 ? 8 : 0);
            t.bg = seq::ansi_color(background_of(c.attribute));
            t.blink = blink_of(c.attribute);
        }
    }
    v.cursor_col = s.cursor_x();
    v.cursor_row = s.cursor_y();
    v.cursor_visible = cursor_visible;
    return v;
}

ExpectedScreens expected_screens() {
    ExpectedScreens e;
    e.title = expected_screen(test::title_page(), false);
    // Page k is worked out afresh from the first k keys, so the index is the number of presses: 0
    // is the page as opened, 14 follows the last '2'.
    for (int k = 0; k <= 2 * kKeyPresses; ++k)
        e.pages.push_back(expected_screen(test::viewer_after(script_keys(k)), false));

    // kalyxon() takes no console to draw on, so the model has to be in place as the device before
    // the call.
    test::ModelConsole model;
    test::ScopedDevice scoped(model);
    // As the information page leaves them; clrscr blanks in this background.
    model.textcolor(11);
    model.textbackground(0);
    kalyxon();
    for (const console::Screen& f : model.frames) e.credit_frames.push_back(expected_screen(f, false));
    e.credit_end = expected_screen(model.screen, true);
    return e;
}

const char* probe_name(Probe p) {
    switch (p) {
        case Probe::Answered: return "answered";
        case Probe::Tmux: return "tmux";
        case Probe::Silent: return "no answer";
    }
    return "?";
}

test::PtyOptions pty_options(const std::string& binary, const ScriptOptions& options) {
    // PtySession already drops COLORTERM and every AHN_* variable and sets
    // TERM and LANG.  SSH_CONNECTION would make the program wait as long for
    // a lone Escape as over a network, and TMUX (when the bench itself runs
    // in tmux) would say the terminal is tmux.
    test::PtyOptions o{
        .argv = {binary},
        .env = {{"COLORTERM", std::nullopt},
                {"SSH_CONNECTION", std::nullopt},
                {"TMUX", std::nullopt},
                {"AHN_COLORS", options.colours}},
    };
    // TMUX is already in the list as unset, so this depends on a later entry for a name overriding
    // an earlier one.
    if (options.probe == Probe::Tmux) o.env.push_back({"TMUX", "/tmp/tmux-1000/default,4242,0"});
    o.answer_queries = options.probe != Probe::Silent;
    return o;
}

ScriptRun run_script(const std::string& binary, const ExpectedScreens& expected, const ScriptOptions& options) {
    ScriptRun run;
    // Read just before the session starts: subtracting it later brings a now_us() reading onto
    // nearly the scale of chunk_times, which count from the session's start.
    const std::int64_t origin = now_us();
    test::PtySession session(pty_options(binary, options));
    std::size_t phase_start = 0;
    auto shows = [&](const VtScreen& want) {
        return session.wait_until([&](const VtScreen& s) { return screens_look_same(in_vga_colours(s), want, true); },
                                  kScreenTimeoutMs);
    };
    // Settling comes before the count, so stragglers are charged to this phase. The next one
    // starts at the same offset, so no byte is counted twice: if the output grows from 5000 to
    // 5300 bytes, this phase gets 300.
    auto end_phase = [&](const std::string& name) {
        session.settle(kSettleQuietMs);
        const std::size_t end = session.output().size();
        run.phases.push_back(Phase{name, end - phase_start, in_vga_colours(session.screen())});
        phase_start = end;
    };
    // Returns a copy of the run so far: finished phases stay in it, but chunks and cpu_seconds are
    // filled only after the exit.
    auto fail = [&](const std::string& what) {
        run.error = what + "; the terminal shows:\n" + session.screen().text();
        run.output = session.output();
        return run;
    };

    if (!shows(expected.title)) return fail("the title page never became complete");
    // The newest read is the one that completed the page. It is taken before end_phase, because
    // settling may add later reads.
    run.title_ms = session.chunk_times.empty() ? 0 : static_cast<double>(session.chunk_times.back().first) / 1000.0;
    end_phase("title page");

    session.send(" ");
    if (!shows(expected.pages[0])) return fail("the information page never opened");
    end_phase("opening information page");

    for (int k = 1; k <= 2 * kKeyPresses; ++k) {
        const bool down = k <= kKeyPresses;
        session.send(down ? "2" : "8");
        if (!shows(expected.pages[static_cast<std::size_t>(k)]))
            return fail(std::string("key \"") + (down ? "2" : "8") + "\" number " + std::to_string(k) +
                        " never showed");
        end_phase(std::string("key ") + (down ? "2" : "8") + " #" + std::to_string(down ? k : k - kKeyPresses));
    }

    run.credit_start = session.output().size();
    const std::int64_t escape_at = now_us();
    session.send("\x1b");
    const std::optional<int> status = session.wait_exit(kExitTimeoutMs);
    const std::int64_t exited_at = now_us();
    if (!status) return fail("the program did not exit after Escape");
    // The raw wait status is stored, not the exit code: on Linux an exit with code 1 is 256 here.
    run.exit_status = *status;
    run.escape_to_exit_ms = static_cast<double>(exited_at - escape_at) / 1000.0;
    // Escape on the scale of chunk_times. With origin 1,000,000 and Escape at 3,500,000 this is
    // 2,500,000, so a read stamped 2,540,000 came 40 ms after the key.
    const std::int64_t escape_session_us = escape_at - origin;
    for (const auto& [at, offset] : session.chunk_times) {
        if (offset < run.credit_start) continue;
        run.escape_to_first_credit_byte_ms = static_cast<double>(at - escape_session_us) / 1000.0;
        break;
    }
    if (!session.chunk_times.empty())
        run.escape_to_last_byte_ms = static_cast<double>(session.chunk_times.back().first - escape_session_us) / 1000.0;
    run.phases.push_back(Phase{"credit", session.output().size() - phase_start, in_vga_colours(session.screen())});
    run.cpu_seconds = session.cpu_seconds().value_or(0);
    run.output = session.output();
    run.chunks = session.chunk_times;
    // Neither check returns early, so a run that fails here still carries its measurements. After
    // a bad exit the final screen is not compared.
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) run.error = "the program did not exit with status 0";
    else if (!screens_look_same(in_vga_colours(session.screen()), expected.credit_end, true))
        run.error = "the credit did not end as the model does:\n" + session.screen().text();
    return run;
}

FramesSeen credit_frames_seen(const ScriptRun& run, const std::vector<VtScreen>& frames) {
    FramesSeen seen;
    test::VtReplay vt;
    // The credit draws over what is already there, so the earlier output is replayed first,
    // without being matched.
    vt.feed(std::string_view(run.output).substr(0, run.credit_start));
    std::vector<std::size_t> credit_chunks;
    for (std::size_t j = 0; j < run.chunks.size(); ++j)
        if (run.chunks[j].second >= run.credit_start) credit_chunks.push_back(j);

    // Two positions, because a frame may be drawn by one read and stand only after a later one. If
    // a read shows frame 1 without a pause and the next changes nothing but is followed by one,
    // next_any has moved past frame 1 while next_paused still finds it.
    std::size_t next_paused = 0, next_any = 0;
    std::vector<bool> shown(frames.size(), false);
    // Takes the first match at or after `from`, so a frame that was jumped over can't be matched
    // later and stays missed.
    auto match_from = [&](const VtScreen& s, std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t k = from; k < frames.size(); ++k)
            if (screens_look_same(s, frames[k], false)) return k;
        return std::nullopt;
    };
    for (std::size_t n = 0; n < credit_chunks.size(); ++n) {
        const std::size_t j = credit_chunks[n];
        const std::size_t begin = run.chunks[j].second;
        const std::size_t end = j + 1 < run.chunks.size() ? run.chunks[j + 1].second : run.output.size();
        vt.feed(std::string_view(run.output).substr(begin, end - begin));
        // The last read counts as paused, as nothing follows to replace it. Reads at 10000 and
        // 10500 us are only 500 apart, so the first of them does not.
        const bool paused =
            j + 1 >= run.chunks.size() || run.chunks[j + 1].first - run.chunks[j].first >= kShownPauseUs;
        const VtScreen s = in_vga_colours(vt.screen());
        int after = 0;
        if (auto k = match_from(s, next_any)) {
            ++seen.seen_in_chunks;
            next_any = *k + 1;
            after = -static_cast<int>(*k + 1);
        }
        if (paused) {
            if (auto k = match_from(s, next_paused)) {
                shown[*k] = true;
                ++seen.shown;
                next_paused = *k + 1;
                after = static_cast<int>(*k + 1);
            }
        }
        // One entry for each credit read, 0 included, so a caller can pair them by counting.
        seen.after_read.push_back(after);
    }
    for (std::size_t k = 0; k < frames.size(); ++k)
        if (!shown[k]) seen.missed.push_back(static_cast<int>(k + 1));
    return seen;
}

}  // namespace ahn::bench
