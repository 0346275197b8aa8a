// The key script over a slow line: the program on a pseudo-terminal whose
// other end is read only at line speed, so its output queue fills the way a
// modem's does, and what reached the caller when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scenario.h"

namespace ahn::bench {

// The far end of a line: reads the pseudo-terminal at line speed, in ticks
// of kTickUs, as many bytes each as the line carried meanwhile.  A line of
// `bps` bits per second carries bps / 10 bytes a second (a start and a stop
// bit to each byte).  An idle line banks nothing: what it could have carried
// while nothing waited is lost.  The terminal's answers travel back at the
// same speed.
class SlowLine {
public:
    static constexpr int kTickUs = 5000;

    SlowLine(test::PtySession& session, int bps);
    // Reads at line speed until done() holds or timeout_ms pass; false on
    // timeout or once the terminal has closed without done().
    bool until(const std::function<bool()>& done, int timeout_ms);
    void tick();

private:
    test::PtySession& session_;
    double bytes_per_us_;
    std::int64_t last_;
    double budget_ = 0;
};

// The credit's frames, 1-based, where a fragment has just come to rest.
inline constexpr int kRestingFrames[] = {28, 40, 80, 94};

struct SlowLinkRun {
    int bps = 0;
    std::string error;         // empty when the script ran to the end
    double title_ms = 0;       // start to the title page complete at the caller
    double opening_ms = 0;     // space to the information page complete
    double key_median_ms = 0;  // a press of "2" or "8" to its page complete
    double key_max_ms = 0;
    double credit_last_byte_ms = 0;  // Escape to the credit's last byte read
    double escape_to_exit_ms = 0;    // Escape to the program reaped
    std::size_t credit_bytes = 0;
    int credit_frames_shown = 0;  // distinct credit frames that stood whole on the caller's screen
    // The frames where each fragment has come to rest (28, 40, 80 and 94)
    // that stood whole on the caller's screen.
    int resting_frames_shown = 0;
    // The credit's reads, for a look at which frames stood and when:
    // (us after Escape, bytes, the frame on the screen after it as
    // FramesSeen::after_read gives it).
    struct Read {
        std::int64_t at_us;
        std::string bytes;
        int frame;
    };
    std::vector<Read> credit_reads;
};

// The key script with the program's terminal read through a SlowLine.
SlowLinkRun run_slow_link(const std::string& binary, const ExpectedScreens& expected, int bps,
                          const ScriptOptions& options = {});

}  // namespace ahn::bench
