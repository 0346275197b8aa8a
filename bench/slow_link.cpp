/*
 * Runs the key script with the program's output taken off the pseudo-terminal no faster than a
 * line of the given speed would carry it. A SlowLine is driven through until(), which ticks until
 * a condition on the session holds; each tick sends the answers that are due, then reads what the
 * elapsed time allows. The rests between keys are spent in until() too, so that the line keeps
 * moving. The credit's reads and their times finally go to credit_frames_seen, which decides which
 * frames stood on the screen.
 */
#include "slow_link.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "reference_encoder.h"

namespace ahn::bench {

namespace {

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes a copy because it sorts: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an empty list 0.
double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// At 9600 bps the line carries 960 bytes a second, or 4.8 in a tick of 5000 us.
SlowLine::SlowLine(test::PtySession& session, int bps)
    : session_(session), bytes_per_us_(bps / 10.0 / 1e6), last_(now_us()) {
    // The terminal's answers come back over the same line, as slowly.
    session_.pace_replies(bps / 10.0);
}

bool SlowLine::until(const std::function<bool()>& done, int timeout_ms) {
    const std::int64_t deadline = now_us() + std::int64_t{timeout_ms} * 1000;
    // done() is asked before closed(), so a condition met as the terminal closes still returns
    // true.
    while (!done()) {
        if (session_.closed() || now_us() > deadline) return false;
        tick();
    }
    return true;
}

void SlowLine::tick() {
    // A millisecond at a time, so that the answers leave when the line has
    // carried them.
    for (int ms = 0; ms < kTickUs / 1000; ++ms) {
        poll(nullptr, 0, 1);
        session_.send_due_replies();
    }
    // Real elapsed time counts, not the nominal 5 ms. The cap is at least one byte: at 300 bps two
    // ticks carry 0.3, and with that as the limit nothing would ever be read.
    const std::int64_t t = now_us();
    // A caller that did not tick for a while gets no more than two ticks'
    // worth: the line did not carry what nobody read.
    budget_ = std::min(budget_ + static_cast<double>(t - last_) * bytes_per_us_,
                       std::max(1.0, 2.0 * kTickUs * bytes_per_us_));
    last_ = t;
    // Whole bytes only; the fraction stays in budget_. From 4.8, 4 are taken and 0.8 kept, so the
    // next tick has 5.6 and takes 5.
    const auto want = static_cast<std::size_t>(budget_);
    std::size_t got = 0;
    while (got < want) {
        const std::size_t n = session_.read_some(want - got);
        if (n == 0) break;
        got += n;
    }
    // What the line could carry and nothing filled is lost all the same.
    budget_ -= static_cast<double>(want);
}

// bps must be above 0, as the timeout divides by it: 1200 gives 33333 ms, and from 2000 up the
// floor of 20000 holds.
SlowLinkRun run_slow_link(const std::string& binary, const ExpectedScreens& expected, int bps,
                          const ScriptOptions& options) {
    SlowLinkRun run;
    run.bps = bps;
    // Every screen gets the time its bytes take at this speed, many times over.
    const int timeout_ms = std::max(20000, 40'000'000 / bps);
    const std::int64_t origin = now_us();
    test::PtySession session(pty_options(binary, options));
    SlowLine line(session, bps);
    auto shows = [&](const VtScreen& want) {
        return line.until([&] { return screens_look_same(in_vga_colours(session.screen()), want, true); }, timeout_ms);
    };
    auto fail = [&](const std::string& what) {
        run.error = what + " at " + std::to_string(bps) + " bps; the terminal shows:\n" + session.screen().text();
        return run;
    };
    auto ms_since = [](std::int64_t t) { return static_cast<double>(now_us() - t) / 1000.0; };

    if (!shows(expected.title)) return fail("the title page never became complete");
    run.title_ms = ms_since(origin);
    line.until([] { return false; }, 50);

    std::int64_t t = now_us();
    session.send(" ");
    if (!shows(expected.pages[0])) return fail("the information page never opened");
    run.opening_ms = ms_since(t);
    line.until([] { return false; }, 50);

    std::vector<double> keys;
    for (int k = 1; k <= 2 * kKeyPresses; ++k) {
        t = now_us();
        session.send(k <= kKeyPresses ? "2" : "8");
        if (!shows(expected.pages[static_cast<std::size_t>(k)]))
            return fail("key number " + std::to_string(k) + " never showed");
        keys.push_back(ms_since(t));
        line.until([] { return false; }, 20);
    }
    run.key_median_ms = median_of(keys);
    run.key_max_ms = *std::max_element(keys.begin(), keys.end());

    ScriptRun credit;
    credit.credit_start = session.output().size();
    const std::int64_t escape_at = now_us();
    std::int64_t exited_at = 0;
    session.send("\x1b");
    // Waits for the terminal to close, not for the exit, because output still queued has to cross
    // the line at its speed. The exit is polled between ticks, so its time is good to about one
    // tick.
    line.until(
        [&] {
            if (!exited_at && session.wait_exit(0)) exited_at = now_us();
            return session.closed();
        },
        timeout_ms);
    if (!session.closed()) return fail("the credit never ended");
    const std::optional<int> status = session.wait_exit(5000);
    if (!status) return fail("the program did not exit after Escape");
    if (!exited_at) exited_at = now_us();
    run.escape_to_exit_ms = static_cast<double>(exited_at - escape_at) / 1000.0;
    const std::int64_t escape_session_us = escape_at - origin;
    if (!session.chunk_times.empty())
        run.credit_last_byte_ms = static_cast<double>(session.chunk_times.back().first - escape_session_us) / 1000.0;
    credit.output = session.output();
    credit.chunks = session.chunk_times;
    run.credit_bytes = credit.output.size() - credit.credit_start;
    const FramesSeen seen = credit_frames_seen(credit, expected.credit_frames);
    run.credit_frames_shown = seen.shown;
    // Counts credit reads by the same test as credit_frames_seen, so after_read[n] belongs to
    // chunk j.
    std::size_t n = 0;
    for (std::size_t j = 0; j < credit.chunks.size(); ++j) {
        if (credit.chunks[j].second < credit.credit_start) continue;
        const std::size_t end = j + 1 < credit.chunks.size() ? credit.chunks[j + 1].second : credit.output.size();
        run.credit_reads.push_back({credit.chunks[j].first - escape_session_us,
                                    credit.output.substr(credit.chunks[j].second, end - credit.chunks[j].second),
                                    n < seen.after_read.size() ? seen.after_read[n] : 0});
        ++n;
    }
    for (const int resting : kRestingFrames)
        run.resting_frames_shown += std::find(seen.missed.begin(), seen.missed.end(), resting) == seen.missed.end();
    return run;
}

}  // namespace ahn::bench
