// The console operations on a real terminal: the screen model takes every
// drawing call, and the presenter brings the terminal up to date whenever
// the program waits (for a key or a delay) and when it ends.

#include "console/console.h"

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <string>

#include "console/keys.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace ahn::console {

namespace {

// How long to wait for the byte after an ESC before it counts as the Escape
// key, and for the rest of a sequence once ESC [ or ESC O has come.  A local
// terminal sends a key's sequence in one write; a network link may split it.
constexpr int kLocalEscapeMs = 40;
constexpr int kRemoteEscapeMs = 250;
constexpr int kSequenceMs = 1500;

class TerminalConsole final : public Device {
public:
    TerminalConsole() : terminal_(STDIN_FILENO, STDOUT_FILENO) {
        terminal_.enter_raw_mode();
        const bool remote = !terminal_.input_is_terminal() || std::getenv("SSH_CONNECTION") != nullptr;
        escape_ms_ = remote ? kRemoteEscapeMs : kLocalEscapeMs;
    }

    ~TerminalConsole() override {
        show();
        terminal_.write_all(presenter_.release());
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
        Terminal::sleep_until_us(deadline);
    }

    int getch() override {
        show();
        while (keys_.empty()) read_keys();
        int key = keys_.front();
        keys_.pop_front();
        return key;
    }

private:
    void show() { terminal_.write_all(presenter_.frame(screen_, screen_.take_shifts(), cursor_visible_)); }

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
        std::string bytes;
        switch (terminal_.read(bytes, timeout)) {
            case Terminal::ReadResult::Data: decoder_.feed(bytes, keys_); break;
            case Terminal::ReadResult::Timeout: decoder_.timeout(keys_); break;
            case Terminal::ReadResult::End:
                decoder_.timeout(keys_);
                input_ended_ = true;
                break;
        }
    }

    Terminal terminal_;
    Screen screen_;
    Presenter presenter_;
    KeyDecoder decoder_;
    std::deque<std::uint8_t> keys_;
    bool cursor_visible_ = true;
    bool input_ended_ = false;
    int escape_ms_ = kLocalEscapeMs;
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
