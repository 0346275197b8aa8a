// The console on a terminal reached through a port: model, presenter, key decoder, window.

#include "console/terminal_console.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/environment.h"
#include "console/sequences.h"
#include "console/waits.h"

namespace ahn::console {

namespace {

// A cursor report's answer, ESC [ row ; column R: two digits each before
// it comes, and what came, between one digit and three each, once it has.
constexpr std::size_t kReportBytes = 8;
constexpr std::size_t kShortestReport = 6;
constexpr std::size_t kLongestReport = 10;
// A read that returns sooner than this found its bytes already waiting.
constexpr std::int64_t kAnswerWaitingUs = 100;
// A frame of an animation this late, a few refreshes of a screen, still
// reads as on time; over short waits it bounds the lateness, not three of
// them.
constexpr std::int64_t kLateUs = 50'000;

int milliseconds_left(std::int64_t deadline_us, std::int64_t now_us) {
    return static_cast<int>(std::max<std::int64_t>(0, (deadline_us - now_us + 999) / 1000));
}

}  // namespace

TerminalConsole::TerminalConsole(std::unique_ptr<Port> port, ConsoleSettings settings)
    : port_(std::move(port)),
      pc_keys_(port_->facts().input_is_pc_keys),
      lone_escape_ms_(settings.lone_escape_ms),
      presenter_(settings.profile),
      decoder_(input_charset_for(settings.profile), settings.key_source),
      probe_answer_(seq::kRepeatProbeRow),
      repeat_probe_limit_(settings.repeat_probe_limit) {}

void TerminalConsole::open() {
    take_window_size();
    port_->take();
    open_ = true;
}

void TerminalConsole::close() {
    if (!open_) return;
    open_ = false;
    send_held_frames();
    show();
    await_reports();
    if (holds_screen(window_)) {
        // A signal from here on leaves the cursor where the program does.
        port_->set_restore_bytes(
            seq::restore(screen_.cursor_x(), screen_.cursor_y(), window_.rows, presenter_.profile()));
        port_->give_back(presenter_.release(window_.rows));
    } else {
        port_->give_back(seq::release_without_screen(presenter_.profile()));
    }
}

// Each wait is anchored in a chain of delays (waits.h).
//
// Behind a line whose speed is known, each frame of the chain is worked
// out at its delay but held in the program until the line has carried the
// frames before it and the frame on the screen has stood for half its
// wait.  Frames written at once would queue in the line and reach the
// terminal back to back, none of them standing there.  A held frame goes
// late by what the line carries, and those after it catch up as their
// waits leave room.
//
// A frame is skipped only when the frames held before it would send it out
// more than three waits late (50 ms over short waits; a resting frame after
// it would be as late), or when the line is seen to be behind:
//   - the port still holds bytes for the link (a serial line, a socket).  No
//     threshold above zero: at the slowest line speeds a whole 10 ms wait
//     carries 2 or 3 bytes, less than any frame, and a fast reader has taken
//     every byte long before the next wait ends;
//   - a terminal that answered the probe (in time for REP or not) is asked
//     for a cursor report after the first frame of the chain; its answer
//     comes once it has read that far.  A pseudo-terminal keeps no count of
//     what its reader has not taken, so this is the only way to see a slow
//     reader behind one.  When the answer has not come a whole wait after
//     the question the link is slow, and from then on every frame shown
//     asks again and the next one waits for the answer, until an answer
//     comes within one wait.  A fast terminal costs one question per chain.
// A skipped frame's changes stay in the model and go out with the next
// frame shown.  The frame before a change of pace, where the animation
// came to rest, goes out after all if it was skipped; the frame a getch or
// the end shows is never skipped, so whatever the program leaves resting on
// the screen reaches it.
void TerminalConsole::delay(unsigned ms) {
    const std::int64_t wait = std::int64_t{ms} * 1000;
    const std::int64_t now = port_->now_us();
    const bool follows_delay = delays_.follows_delay();
    const std::int64_t deadline = delays_.next(now, wait);
    const bool pace_changes = follows_delay && wait != last_wait_us_;
    const std::int64_t wait_before = std::exchange(last_wait_us_, wait);
    if (!follows_delay) {
        skipped_.reset();
        show();
        frame_sent(wait);
        take_waiting_input();  // a probe's answer that came late, perhaps
        pace_by_reports_ = false;
        asked_at_last_delay_ = ask_for_report(wait);
    } else {
        take_waiting_input();
        const bool unanswered = probe_answer_.reports_outstanding() > 0;
        // Unanswered a whole wait after the answer was due: the terminal
        // reads more slowly than the line's estimate says.
        const bool overdue = unanswered && now >= report_due_us_;
        if (overdue) pace_by_reports_ = true;
        else if (!unanswered && asked_at_last_delay_)
            pace_by_reports_ = false;  // answered in time
        if (!unanswered) asked_at_last_delay_ = false;
        if (pace_changes && skipped_ && !(overdue && pace_by_reports_)) {
            hold_frame(presenter_.frame(*skipped_, {}, cursor_visible_), wait_before);
            skipped_.reset();
        }
        // The report's own round trip is no lateness: a frame goes late
        // only by the bytes ahead of it and the time the frames before it
        // stand.
        const bool behind = line_.known() && held_frame_goes_at() - port_->now_us() > std::max(3 * wait, kLateUs);
        const bool late = port_->output_queued() > 0 || behind || (overdue && pace_by_reports_);
        // Only a frame without row shifts is kept for that, so that the
        // shifts go out once.
        if (late && screen_.shifts().empty() && holds_screen(window_)) skipped_ = screen_;
        if (!late) {
            skipped_.reset();
            if (holds_screen(window_))
                hold_frame(presenter_.frame(screen_, screen_.take_shifts(), cursor_visible_), wait);
            else
                show();
        }
        if (!late && send_due_frames()) ask_if_line_busy(wait);
    }
    // The held frames go as the line is ready for them, within the wait.
    for (;;) {
        const std::int64_t due = next_frame_due_us();
        const bool frame_first = !held_.empty() && line_paces_frames() && due < deadline;
        if (!port_->sleep_until_us(frame_first ? std::max(due, port_->now_us()) : deadline)) {
            handle_events();
        } else if (!frame_first) {
            return;
        } else {
            // Its time has come (or the port will not sleep: a caller gone).
            send_oldest_held();
            send_due_frames();
            take_waiting_input();
            ask_if_line_busy(wait);
        }
    }
}

void TerminalConsole::hold_frame(std::string bytes, std::int64_t wait_us) {
    held_.push_back({std::move(bytes), wait_us});
}

std::int64_t TerminalConsole::next_frame_due_us() const { return line_.free_at_us() + stand_us_; }

std::int64_t TerminalConsole::held_frame_goes_at() const {
    std::int64_t at = std::max(port_->now_us(), next_frame_due_us());
    for (const HeldFrame& held : held_) at += line_.carries_in_us(held.bytes.size()) + held.wait_us / 2;
    return at;
}

bool TerminalConsole::line_paces_frames() const {
    return line_.known() && !pace_by_reports_ && port_->output_queued() == 0;
}

bool TerminalConsole::send_due_frames() {
    bool sent = false;
    while (!held_.empty() && (!line_paces_frames() || next_frame_due_us() <= port_->now_us())) {
        send_oldest_held();
        sent = true;
    }
    return sent;
}

void TerminalConsole::send_oldest_held() {
    send(held_.front().bytes);
    frame_sent(held_.front().wait_us);
    held_.pop_front();
}

// A frame stands for half its wait before the next arrives.  Writing the
// next takes time too (as long as this one took, on a slow machine), and
// that time it stands already.
void TerminalConsole::frame_sent(std::int64_t wait_us) {
    stand_us_ = std::max<std::int64_t>(0, wait_us / 2 - write_us_);
}

// One question on the line at a time, while the line is slow enough that
// frames wait on it, to keep its estimate true.  The questions take the
// line's time too: one to every ten times its bytes of frames at most.
void TerminalConsole::ask_if_line_busy(std::int64_t wait_us) {
    if (probe_answer_.reports_outstanding() > 0) return;
    const bool busy = line_.known() && line_.free_at_us() - port_->now_us() > wait_us / 2;
    const bool worth_it = sent_bytes_ - sent_at_question_ >= 10 * std::string_view(seq::kReportCursor).size();
    if (pace_by_reports_ || (busy && worth_it)) asked_at_last_delay_ = ask_for_report(wait_us);
}

void TerminalConsole::send_held_frames() {
    while (!held_.empty()) {
        const std::int64_t due = next_frame_due_us();
        if (line_paces_frames() && due > port_->now_us() && !port_->sleep_until_us(due)) {
            handle_events();
            continue;
        }
        send_oldest_held();
    }
}

bool TerminalConsole::ask_for_report(std::int64_t wait_us) {
    // Answered at all, even too late for REP: the terminal answers reports.
    if (!probe_answer_.answer()) return false;
    send(seq::kReportCursor);
    sent_at_question_ = sent_bytes_;
    probe_answer_.expect_report();
    line_.asked_report(port_->now_us(), std::string_view(seq::kReportCursor).size());
    // Not before: a delay that starts late may come right after the
    // question.  The bytes before the question, the question and its answer
    // take their time on the line: only what comes on top is lateness.
    const std::int64_t now = port_->now_us();
    const std::int64_t answer_due =
        line_.known() ? std::max(now, line_.free_at_us()) + line_.carries_in_us(kReportBytes) : now;
    report_due_us_ = answer_due + wait_us;
    return true;
}

void TerminalConsole::send(std::string_view bytes) {
    const std::int64_t before = port_->now_us();
    port_->write(bytes);
    const std::int64_t after = port_->now_us();
    write_us_ = after - before;
    sent_bytes_ += bytes.size();
    line_.wrote(after, bytes.size());
}

// What has come in by now, without waiting: the answers among it are taken
// out, the keys kept in order.
void TerminalConsole::take_waiting_input() {
    while (!input_ended_) {
        const Port::ReadResult result = read_input(0);
        if (result == Port::ReadResult::Timeout) return;
        if (result == Port::ReadResult::Event) handle_events();
    }
}

// Before the terminal is given back: an answer still on its way would land
// in whatever reads the terminal next, the shell.  It comes once the last
// frame has arrived; the wait is bounded for a terminal that has gone.
void TerminalConsole::await_reports() {
    const std::int64_t deadline = port_->now_us() + std::int64_t{kSequenceMs} * 1000;
    while (probe_answer_.reports_outstanding() > 0 && !input_ended_) {
        const int left = milliseconds_left(deadline, port_->now_us());
        if (left == 0) return;
        const Port::ReadResult result = read_input(left);
        if (result == Port::ReadResult::Timeout) return;
        if (result == Port::ReadResult::Event) port_->take_events();
    }
}

// A burst of keys (a paste, a flood) costs one frame: the terminal is
// brought up to date only when the program would wait for the next key.
int TerminalConsole::getch() {
    delays_.key_read();
    while (keys_.empty()) {
        if (input_ended_ || !port_->input_pending()) show();
        // The probe, on the first frame, may have read keys typed meanwhile.
        if (keys_.empty()) read_keys();
    }
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}

// Brings the terminal up to date with the model, or, in a window too small
// for it, shows the notice once; the model goes on changing underneath and
// is painted whole when the window is large enough.
void TerminalConsole::show() {
    // Frames still held go first: the presenter has worked out each frame
    // after them from theirs.
    while (!held_.empty()) {
        send_oldest_held();
    }
    if (repeat_probe_limit_ != Repeat::None && holds_screen(window_) && show_first_frame()) return;
    if (!holds_screen(window_)) {
        screen_.take_shifts();
        if (!notice_shown_) {
            send(size_notice(window_, presenter_.profile()));
            notice_shown_ = true;
        }
        return;
    }
    send(presenter_.frame(screen_, screen_.take_shifts(), cursor_visible_));
}

// The first frame, after the probe.  While the answer is on its way the
// frame is worked out for a terminal that repeats as far as the probe can
// find, as most answers say: the answer's round trip and the frame's work
// then overlap at the start.  Any other answer, or none, and the frame is
// worked out again.  False when the window no longer holds the screen.
bool TerminalConsole::show_first_frame() {
    const Repeat limit = repeat_probe_limit_;
    Presenter guess = presenter_;
    guess.allow_repeat(limit);
    guess.note_cursor_hidden();  // the probe hides it
    send(seq::repeat_probe());
    probe_written_us_ = port_->now_us();  // out: the round trip starts
    const std::vector<LineShift> shifts = screen_.take_shifts();
    const std::string guessed = guess.frame(screen_, shifts, cursor_visible_);
    probe_repeat();
    if (!holds_screen(window_)) return false;
    const bool as_guessed = presenter_.profile() == guess.profile();
    if (as_guessed) presenter_ = guess;
    send(as_guessed ? guessed : presenter_.frame(screen_, shifts, cursor_visible_));
    return true;
}

// Before the first frame, its question written: the probe leaves its row
// erased, and the frame paints every cell after it.  Keys typed meanwhile
// are kept in order.  An answer that comes after the wait (a slow link) is
// still taken out of the input whenever it comes, and the frames after it
// use REP.
void TerminalConsole::probe_repeat() {
    answer_limit_ = std::exchange(repeat_probe_limit_, Repeat::None);
    probe_answer_.expect();
    const std::int64_t deadline = port_->now_us() + std::int64_t{lone_escape_ms_} * 1000;
    probe_looked_us_ = port_->now_us();
    while (!probe_answer_.answer() && !input_ended_) {
        const int left = milliseconds_left(deadline, port_->now_us());
        if (left == 0) break;
        const Port::ReadResult result = read_input(left);
        if (result == Port::ReadResult::Timeout) break;
        if (result == Port::ReadResult::Event) {
            // The frame after the probe paints everything anyway.
            const Port::Events events = port_->take_events();
            if (events.resized || events.repaint) take_window_size();
        }
    }
    probe_looked_us_ = -1;
    take_probe_answer();
    presenter_.note_cursor_hidden();  // the probe hid it
}

void TerminalConsole::take_probe_answer() {
    if (answer_limit_ == Repeat::None || !probe_answer_.answer()) return;
    presenter_.allow_repeat(repeat_from_report(*probe_answer_.answer(), std::exchange(answer_limit_, Repeat::None)));
}

void TerminalConsole::take_window_size() {
    window_ = port_->window_size();
    // Below the screen if the window has room, else on its last row.
    port_->set_restore_bytes(seq::restore(1, std::min(window_.rows, kRows + 1), window_.rows, presenter_.profile()));
}

// A new window size or the end of a stop: whatever the terminal shows now,
// the next frame paints it all again from the model.
void TerminalConsole::handle_events() {
    const Port::Events events = port_->take_events();
    if (!events.resized && !events.repaint) return;
    take_window_size();
    held_.clear();  // the next frame paints everything anyway
    presenter_.invalidate();
    notice_shown_ = false;
    show();
}

void TerminalConsole::read_keys() {
    if (input_ended_) {
        // Without input the program can only be ended: every key is Escape.
        keys_.push_back(27);
        return;
    }
    const int timeout = key_wait_ms(probe_answer_.holding() ? probe_answer_.wait() : decoder_.wait(), lone_escape_ms_);
    // A repaint on the way does not stretch the wait.
    const std::int64_t deadline = timeout < 0 ? -1 : port_->now_us() + std::int64_t{timeout} * 1000;
    for (;;) {
        const int left = deadline < 0 ? -1 : milliseconds_left(deadline, port_->now_us());
        switch (read_input(left)) {
            case Port::ReadResult::Data:
            case Port::ReadResult::End: return;
            case Port::ReadResult::Timeout: input_timeout(); return;
            case Port::ReadResult::Event: handle_events(); break;
        }
    }
}

// Reads what comes within timeout_ms (-1: without limit) and takes it in:
// the probe's answers out, the keys to the decoder.  At the end of input the
// decoder settles what it holds.  Events are the caller's.
Port::ReadResult TerminalConsole::read_input(int timeout_ms) {
    std::string bytes;
    const Port::ReadResult result = port_->read(bytes, timeout_ms);
    if (result == Port::ReadResult::Data) take_input(bytes);
    if (result == Port::ReadResult::End) {
        input_timeout();
        input_ended_ = true;
    }
    return result;
}

void TerminalConsole::take_input(std::string_view bytes) {
    if (pc_keys_) {
        for (const char b : bytes) keys_.push_back(static_cast<std::uint8_t>(b));
        return;
    }
    std::string keys;
    const bool probe_answered = probe_answer_.answer().has_value();
    const int outstanding = probe_answer_.reports_outstanding();
    probe_answer_.feed(bytes, keys);
    const std::int64_t now = port_->now_us();
    // An answer already waiting when the program first looked (it was busy
    // with the first frame meanwhile) came back sooner than can be told:
    // the line is taken as fast, never as slower than it is.
    const bool waiting = probe_looked_us_ >= 0 && now - probe_looked_us_ < kAnswerWaitingUs;
    const bool probe_now = !probe_answered && probe_answer_.answer();
    // The answers' bytes, as far as this read tells: what it held besides keys.
    const int answers = outstanding - probe_answer_.reports_outstanding() + (probe_now ? 1 : 0);
    const std::size_t back = answers > 0 ? std::clamp((bytes.size() - keys.size()) / static_cast<std::size_t>(answers),
                                                      kShortestReport, kLongestReport)
                                         : kReportBytes;
    if (probe_now)
        line_.timed_probe(probe_written_us_, waiting ? probe_written_us_ : now, seq::repeat_probe().size(), back);
    for (int k = probe_answer_.reports_outstanding(); k < outstanding; ++k) line_.report_answered(now, back);
    take_probe_answer();
    decoder_.feed(keys, keys_);
}

void TerminalConsole::input_timeout() {
    std::string keys;
    probe_answer_.release(keys);
    decoder_.feed(keys, keys_);
    decoder_.timeout(keys_);
}

}  // namespace ahn::console
