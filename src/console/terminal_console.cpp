// The console on a terminal reached through a port: model, presenter, key decoder, window.

#include "console/terminal_console.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/environment.h"
#include "console/sequences.h"

namespace ahn::console {

namespace {

// Once ESC [ or ESC O has come, how long to wait for the rest of the
// sequence: a network link may split a key's bytes, and only Alt+[ and
// Alt+O end there, so waiting long costs nothing.  The wait after an ESC
// alone is the settings' lone_escape_ms.
constexpr int kSequenceMs = 1500;

int milliseconds_left(std::int64_t deadline_us, std::int64_t now_us) {
    return static_cast<int>(std::max<std::int64_t>(0, (deadline_us - now_us + 999) / 1000));
}

}  // namespace

TerminalConsole::TerminalConsole(std::unique_ptr<Port> port, ConsoleSettings settings)
    : port_(std::move(port)),
      lone_escape_ms_(settings.lone_escape_ms),
      presenter_(settings.profile),
      decoder_(input_charset_for(settings.profile)) {}

void TerminalConsole::open() {
    take_window_size();
    port_->take();
    open_ = true;
}

void TerminalConsole::close() {
    if (!open_) return;
    open_ = false;
    show();
    if (holds_screen(window_)) {
        // A signal from here on leaves the cursor where the program does.
        port_->set_restore_bytes(seq::restore(screen_.cursor_x(), screen_.cursor_y(), window_.rows));
        port_->give_back(presenter_.release(window_.rows));
    } else {
        port_->give_back(seq::release_without_screen());
    }
}

void TerminalConsole::delay(unsigned ms) {
    const std::int64_t deadline = port_->now_us() + std::int64_t{ms} * 1000;
    show();
    while (!port_->sleep_until_us(deadline)) handle_events();
}

// A burst of keys (a paste, a flood) costs one frame: the terminal is
// brought up to date only when the program would wait for the next key.
int TerminalConsole::getch() {
    while (keys_.empty()) {
        if (input_ended_ || !port_->input_pending()) show();
        read_keys();
    }
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}

// Brings the terminal up to date with the model, or, in a window too small
// for it, shows the notice once; the model goes on changing underneath and
// is painted whole when the window is large enough.
void TerminalConsole::show() {
    if (!holds_screen(window_)) {
        screen_.take_shifts();
        if (!notice_shown_) {
            port_->write(size_notice(window_, presenter_.profile().ansi_sys_cursor));
            notice_shown_ = true;
        }
        return;
    }
    port_->write(presenter_.frame(screen_, screen_.take_shifts(), cursor_visible_));
}

void TerminalConsole::take_window_size() {
    window_ = port_->window_size();
    // Below the screen if the window has room, else on its last row.
    port_->set_restore_bytes(seq::restore(1, std::min(window_.rows, kRows + 1), window_.rows));
}

// A new window size or the end of a stop: whatever the terminal shows now,
// the next frame paints it all again from the model.
void TerminalConsole::handle_events() {
    const Port::Events events = port_->take_events();
    if (!events.resized && !events.repaint) return;
    take_window_size();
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
    int timeout = -1;
    switch (decoder_.wait()) {
        case DecoderWait::Forever: timeout = -1; break;
        case DecoderWait::LoneEscape: timeout = lone_escape_ms_; break;
        case DecoderWait::Sequence: timeout = kSequenceMs; break;
    }
    // A repaint on the way does not stretch the wait.
    const std::int64_t deadline = timeout < 0 ? -1 : port_->now_us() + std::int64_t{timeout} * 1000;
    for (;;) {
        const int left = deadline < 0 ? -1 : milliseconds_left(deadline, port_->now_us());
        std::string bytes;
        switch (port_->read(bytes, left)) {
            case Port::ReadResult::Data: decoder_.feed(bytes, keys_); return;
            case Port::ReadResult::Timeout: decoder_.timeout(keys_); return;
            case Port::ReadResult::End:
                decoder_.timeout(keys_);
                input_ended_ = true;
                return;
            case Port::ReadResult::Event: handle_events(); break;
        }
    }
}

}  // namespace ahn::console
