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
#include <string>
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
    // A frame of a chain of delays, its bytes worked out, waiting for the
    // line to carry the ones before it.
    struct HeldFrame {
        std::string bytes;
        std::int64_t wait_us;  // of the delay it was drawn for
    };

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
    // The frame of a delay in the chain: held until the line is ready for it.
    void hold_frame(std::string bytes, std::int64_t wait_us);
    // When the next frame may follow: the line has carried what was sent
    // and the frame on the screen has stood its time.
    std::int64_t next_frame_due_us() const;
    // When a frame held now would go out.
    std::int64_t held_frame_goes_at() const;
    // Whether the line's estimate times the held frames: otherwise each
    // goes at the next delay's start, as the port and the answers allow.
    bool line_paces_frames() const;
    // The held frames whose time has come; true if one went out.
    bool send_due_frames();
    // The end: each held frame goes as soon as the line is ready for it.
    void send_held_frames();
    // The oldest held frame, out now.
    void send_oldest_held();
    // How long the frame just sent stands before the next may follow.
    void frame_sent(std::int64_t wait_us);
    void ask_if_line_busy(std::int64_t wait_us);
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
    std::deque<HeldFrame> held_;
    // How long the frame on the screen stands, after the line has carried
    // it, before the next may follow.
    std::int64_t stand_us_ = 0;
    std::int64_t write_us_ = 0;  // what the last write took
    std::uint64_t sent_bytes_ = 0;
    std::uint64_t sent_at_question_ = 0;  // sent_bytes_ when the last question went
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
