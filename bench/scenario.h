// The benchmark's key script, run on the real program in a pseudo-terminal,
// and what is measured from it: bytes per phase, the credit's frames as a
// terminal saw them, and times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "pty_session.h"

namespace ahn::bench {

using test::VtScreen;

// The key script: start; one key (space); 14 presses of "2"; 14 of "8";
// Escape; the credit until exit.
inline constexpr int kKeyPresses = 14;
inline constexpr int kCreditFrames = 94;
// The credit's delays: 28 x 10 + 12 x 25 + 40 x 10 + 14 x 25 ms.
inline constexpr int kCreditWaitMs = 1330;
// Output that then stops for this long has been on the screen long enough
// to be seen; a frame written in one write() arrives as one read.
inline constexpr int kShownPauseUs = 3000;

// A console screen as a UTF-8, 16-colour terminal shows it.
VtScreen expected_screen(const console::Screen& s, bool cursor_visible);

// What the program must show at each step, from the model console.
struct ExpectedScreens {
    VtScreen title;
    std::vector<VtScreen> pages;          // the information page after 0 .. 28 key presses of the script
    std::vector<VtScreen> credit_frames;  // the credit at each delay
    VtScreen credit_end;                  // as the program leaves it, cursor shown at (1, 13)
};
ExpectedScreens expected_screens();

// One phase of the script: the bytes the program sent during it and the
// screen a terminal showed at its end.
struct Phase {
    std::string name;
    std::size_t bytes = 0;
    VtScreen screen;
};

struct ScriptRun {
    std::string error;                                         // empty when the script ran to the end
    std::vector<Phase> phases;                                 // title page, opening page, 14 x "2", 14 x "8", credit
    std::string output;                                        // every byte the program sent
    std::vector<std::pair<std::int64_t, std::size_t>> chunks;  // (us since start, offset) per read
    std::size_t credit_start = 0;                              // offset of the credit's first byte
    double title_ms = 0;                                       // start to the first complete title page
    double escape_to_exit_ms = 0;                              // Escape written to the program reaped
    double escape_to_first_credit_byte_ms = 0;                 // the lone-Escape wait and the credit's first frame
    double escape_to_last_byte_ms = 0;
    int exit_status = -1;
    double cpu_seconds = 0;  // the program's CPU time, user and system
};

// How the terminal answers the program's question at start (a cursor
// position report after a probe).
enum class Probe : std::uint8_t {
    Answered,  // libvterm's answer goes back to the program
    Tmux,      // answered, with TMUX set: tmux repeats plain ASCII only
    Silent,    // no answer ever comes
};
const char* probe_name(Probe p);

// One way of running the script: the colour profile (AHN_COLORS: 16, 256,
// truecolor) and the probe case.
struct ScriptOptions {
    std::string colours = "16";
    Probe probe = Probe::Answered;
};

// The environment and query answering a PtySession needs for the options.
test::PtyOptions pty_options(const std::string& binary, const ScriptOptions& options);

// Runs the program (at `binary`) through the key script, waiting at each
// step until the terminal shows the expected screen (colours read as the 16
// they are nearest to, so every profile compares with the same screens).
ScriptRun run_script(const std::string& binary, const ExpectedScreens& expected, const ScriptOptions& options = {});

// The credit frames a terminal showed: replaying the credit's bytes read by
// read, each point where the output then paused for kShownPauseUs (or ended)
// is compared with the expected frames in order.
struct FramesSeen {
    int shown = 0;            // frames on the screen at a pause
    int seen_in_chunks = 0;   // frames on the screen after some read, paused or not
    std::vector<int> missed;  // 1-based numbers of the frames never shown at a pause
    // For each read of the credit: the frame on the screen after it (1-based;
    // negative when the output did not pause there), 0 for none.
    std::vector<int> after_read;
};
FramesSeen credit_frames_seen(const ScriptRun& run, const std::vector<VtScreen>& frames);

}  // namespace ahn::bench
