// Until the console runs over any Port: the console operations over the web
// port, with the screen model, presenter and key decoder as on a terminal.

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/environment.h"
#include "console/keys.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "console/web/port.h"

namespace ahn::console {

namespace {

// Drawing calls change only the screen model; the page sees the result when show() sends a frame,
// which delay(), getch() and the destructor do first. Keys come the other way: bytes from the port
// pass through the decoder into a queue that getch() empties one byte at a time. The free
// functions at the end forward to the device that device() picks.
constexpr int kSequenceMs = 1500;

OutputProfile web_profile() {
    OutputProfile p;
    p.charset = Charset::Utf8;
    p.colors = ColorMode::TrueColor;
    p.bare_line_feed = true;
    return p;
}

class WebConsole final : public Device {
public:
    WebConsole() : presenter_(web_profile()), decoder_(InputCharset::Utf8) {
        port_.take();
        escape_ms_ = lone_escape_ms(true, nullptr, nullptr);
    }
    ~WebConsole() override {
        // The last drawing must go out before the presenter's release bytes, which end the output.
        show();
        port_.give_back(presenter_.release());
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
        // Taken before show(), so drawing counts as part of the delay: with 10 ms asked and 3
        // spent drawing, 7 are slept.
        const std::int64_t deadline = port_.now_us() + std::int64_t{ms} * 1000;
        show();
        // The sleep returns false when input comes first; going back to the same deadline keeps a
        // key from cutting the delay short.
        while (!port_.sleep_until_us(deadline)) {}
    }
    // Reads until a byte is queued, since one read may yield none; bytes left over serve later
    // calls without a wait.
    int getch() override {
        show();
        while (keys_.empty()) read_keys();
        int key = keys_.front();
        keys_.pop_front();
        return key;
    }

private:
    void show() { port_.write(presenter_.frame(screen_, screen_.take_shifts(), cursor_visible_)); }
    void read_keys() {
        int timeout = -1;
        switch (decoder_.wait()) {
            case DecoderWait::Forever: timeout = -1; break;
            case DecoderWait::LoneEscape: timeout = escape_ms_; break;
            case DecoderWait::Sequence: timeout = kSequenceMs; break;
        }
        std::string bytes;
        // Without data the decoder is told that the wait ran out, so that it can settle an ESC it
        // was holding.
        if (port_.read(bytes, timeout) == Port::ReadResult::Data) decoder_.feed(bytes, keys_);
        else decoder_.timeout(keys_);
    }

    WebPort port_;
    Screen screen_;
    Presenter presenter_;
    KeyDecoder decoder_;
    std::deque<std::uint8_t> keys_;
    bool cursor_visible_ = true;
    int escape_ms_ = 0;
};

Device* g_override = nullptr;

Device& device() {
    if (g_override) return *g_override;
    // Built on the first call without an override, so a device set before that keeps the port
    // untouched.
    static WebConsole web_console;
    return web_console;
}

}  // namespace

// The pointer is not owned and must outlive its use; null brings back the web console.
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
