// The console operations on a real terminal: the screen model takes every
// drawing call, and the presenter brings the terminal up to date whenever
// the program waits (for a key or a delay) and when it ends.

#include "console/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

#include "console/environment.h"
#include "console/keys.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "console/sequences.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/window.h"

namespace ahn::console {

namespace {

// Once ESC [ or ESC O has come, how long to wait for the rest of the
// sequence: a network link may split a key's bytes, and only Alt+[ and
// Alt+O end there, so waiting long costs nothing.  The wait after an ESC
// alone is lone_escape_ms().
constexpr int kSequenceMs = 1500;

OutputProfile profile_from_environment() {
    OutputProfile profile = choose_profile(read_environment(std::getenv));
    profile.bare_line_feed = isatty(STDOUT_FILENO) == 1;
    return profile;
}

class TerminalConsole final : public Device {
public:
    TerminalConsole()
        : terminal_(STDIN_FILENO, STDOUT_FILENO),
          presenter_(profile_from_environment()),
          decoder_(input_charset_for(presenter_.profile())) {
        terminal_.enter_raw_mode();
        escape_ms_ = lone_escape_ms(terminal_.input_is_terminal(), std::getenv("SSH_CONNECTION"), std::getenv("TERM"));
        take_window_size();
    }

    ~TerminalConsole() override {
        show();
        if (holds_screen(window_)) {
            // A signal from here on leaves the cursor where the program does.
            signals::set_exit_position(screen_.cursor_x(), screen_.cursor_y());
            terminal_.write_all(presenter_.release());
        } else {
            std::string out = seq::kResetAttributes;
            out += seq::kCursorShow;
            terminal_.write_all(out);
        }
        terminal_.restore_mode();
    }

    void clrscr() override { screen_.clrscr(); }
    void gotoxy(int x, int y) override { screen_.gotoxy(x, y); }
    void textcolor(int c) override { screen_.textcolor(c); }
    void textbackground(int c) override { screen_.textbackground(c); }
    void cprintf(const char* s) override { screen_.cprintf(s); }
    void insline() override { screen_.insline(); }
    void delline() override { screen_.delline(); }
    void setcursortype(int t) override { cursor_visible_ = t != 0; }

    void delay(unsigned ms) override {
        const std::int64_t deadline = Terminal::now_us() + std::int64_t{ms} * 1000;
        show();
        while (!Terminal::sleep_until_us(deadline)) handle_signals();
    }

    int getch() override {
        show();
        while (keys_.empty()) read_keys();
        int key = keys_.front();
        keys_.pop_front();
        return key;
    }

private:
    // Brings the terminal up to date with the model, or, in a window too
    // small for it, shows the notice once; the model goes on changing
    // underneath and is painted whole when the window is large enough.
    void show() {
        if (!holds_screen(window_)) {
            screen_.take_shifts();
            if (!notice_shown_) {
                terminal_.write_all(size_notice(window_, presenter_.profile().ansi_sys_cursor));
                notice_shown_ = true;
            }
            return;
        }
        terminal_.write_all(presenter_.frame(screen_, screen_.take_shifts(), cursor_visible_));
    }

    void take_window_size() {
        window_ = terminal_.window_size();
        // Below the screen if the window has room, else on its last row.
        signals::set_exit_position(1, std::min(window_.rows, kRows + 1));
    }

    // A new window size or the end of a stop: whatever the terminal shows
    // now, the next frame paints it all again from the model.
    void handle_signals() {
        const signals::Pending pending = signals::take_pending();
        // Only a stop of our own gave the terminal back; after a SIGSTOP the
        // modes are still ours.
        if (pending.resumed) terminal_.resume_raw_mode();
        if (!pending.resized && !pending.continued && !pending.resumed) return;
        take_window_size();
        presenter_.invalidate();
        notice_shown_ = false;
        show();
    }

    void read_keys() {
        if (input_ended_) {
            // Without input the program can only be ended: every key is Escape.
            keys_.push_back(27);
            return;
        }
        int timeout = -1;
        switch (decoder_.wait()) {
            case DecoderWait::Forever: timeout = -1; break;
            case DecoderWait::LoneEscape: timeout = escape_ms_; break;
            case DecoderWait::Sequence: timeout = kSequenceMs; break;
        }
        // A repaint on the way does not stretch the wait.
        const std::int64_t deadline = timeout < 0 ? -1 : Terminal::now_us() + std::int64_t{timeout} * 1000;
        for (;;) {
            int left = -1;
            if (deadline >= 0) left = static_cast<int>(std::max<std::int64_t>(0, (deadline - Terminal::now_us() + 999) / 1000));
            std::string bytes;
            switch (terminal_.read(bytes, left)) {
                case Terminal::ReadResult::Data: decoder_.feed(bytes, keys_); return;
                case Terminal::ReadResult::Timeout: decoder_.timeout(keys_); return;
                case Terminal::ReadResult::End:
                    decoder_.timeout(keys_);
                    input_ended_ = true;
                    return;
                case Terminal::ReadResult::Event: handle_signals(); break;
            }
        }
    }

    Terminal terminal_;
    Screen screen_;
    Presenter presenter_;
    KeyDecoder decoder_;
    std::deque<std::uint8_t> keys_;
    WindowSize window_;
    bool notice_shown_ = false;
    bool cursor_visible_ = true;
    bool input_ended_ = false;
    int escape_ms_ = 0;
};

Device* g_override = nullptr;

Device& device() {
    if (g_override) return *g_override;
    // Made on first use and destroyed at exit, which shows the last frame
    // and gives the terminal back.
    static TerminalConsole terminal_console;
    return terminal_console;
}

}  // namespace

void use_device(Device* d) { g_override = d; }

void clrscr() { device().clrscr(); }
void gotoxy(int x, int y) { device().gotoxy(x, y); }
void textcolor(int c) { device().textcolor(c); }
void textbackground(int c) { device().textbackground(c); }
void cprintf(const char* s) { device().cprintf(s); }
void delay(unsigned ms) { device().delay(ms); }
int getch() { return device().getch(); }
void insline() { device().insline(); }
void delline() { device().delline(); }
void _setcursortype(int t) { device().setcursortype(t); }

}  // namespace ahn::console
