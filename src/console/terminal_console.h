// The console on a terminal reached through a port: the screen model takes
// every drawing call, and the presenter brings the terminal up to date
// whenever the program waits (for a key or a delay) and when it ends.  Keys
// come from the port's bytes through the key decoder.  Pure: all I/O is the
// port's.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/environment.h"
#include "console/keys.h"
#include "console/line_estimate.h"
#include "console/port.h"
#include "console/presenter.h"
#include "console/probe.h"
#include "console/profile.h"
#include "console/screen.h"
#include "console/screen_device.h"
#include "console/waits.h"
#include "console/window.h"

namespace ahn::console {

class TerminalConsole final : public ScreenDevice {
public:
    TerminalConsole(std::unique_ptr<Port> port, ConsoleSettings settings);

    // Takes the terminal: the port's raw mode and signals, and the window.
    void open() override;
    // The last frame, then the terminal given back.
    void close() override;

    void setcursortype(int t) override { cursor_visible_ = t != 0; }
    void delay(unsigned ms) override;
    int getch() override;

    // What the terminal was found to repeat; None until the first frame.
    Repeat repeat() const { return presenter_.profile().repeat; }

private:
    void show();
    void take_window_size();
    void handle_events();
    void read_keys();
    // Input bytes: the terminal's answers taken out, the rest to the decoder.
    Port::ReadResult read_input(int timeout_ms);
    void take_input(std::string_view bytes);
    // Nothing more came within the wait.
    void input_timeout();
    // The question whether the terminal repeats glyphs is out: waits for the
    // answer no longer than an ESC waits for the rest of a key.
    void probe_repeat();
    // The probe, then the first frame; false when the window has become too
    // small for the screen meanwhile.
    bool show_first_frame();
    // The probe's answer, in time or late: the frames from now on use what it says.
    void take_probe_answer();
    // Every byte to the terminal goes out here, so that the line's
    // estimate counts it.
    void send(std::string_view bytes);
    // A cursor report asked for, to learn when the terminal has read this
    // far; false where the terminal is not known to answer.
    bool ask_for_report(std::int64_t wait_us);
    void take_waiting_input();
    // Waits a little for the reports still on their way.
    void await_reports();

    std::unique_ptr<Port> port_;
    bool pc_keys_;  // the input is key events already: see PortFacts
    int lone_escape_ms_;
    Presenter presenter_;
    KeyDecoder decoder_;
    ProbeAnswerMatcher probe_answer_;
    Repeat repeat_probe_limit_;  // None once asked, or when it is not to be
    // What REP may give once the probe's answer comes, while it has not.
    Repeat answer_limit_ = Repeat::None;
    DelayChain delays_;
    // The link is slow and cannot tell: each frame of the chain waits for
    // the terminal's report on the one before.
    bool pace_by_reports_ = false;
    bool asked_at_last_delay_ = false;
    std::int64_t report_due_us_ = 0;  // a report still unanswered then means a slow link
    LineEstimate line_;
    // The model as the last skipped frame left it, and that frame's wait:
    // a frame before a change of pace is where an animation rests.
    std::optional<Screen> skipped_;
    std::int64_t last_wait_us_ = -1;
    std::int64_t probe_written_us_ = 0;
    // While the first frame waits for the probe's answer: when it began to.
    std::int64_t probe_looked_us_ = -1;
    std::deque<std::uint8_t> keys_;
    WindowSize window_;
    bool notice_shown_ = false;
    bool cursor_visible_ = true;
    bool input_ended_ = false;
    bool open_ = false;
};

}  // namespace ahn::console
