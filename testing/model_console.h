// A console for tests: the screen model without a terminal, a log of every
// call, a scripted keyboard and a recording clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "console/screen_device.h"

namespace ahn::test {

struct Call {
    enum class Op { Clrscr, Gotoxy, Textcolor, Textbackground, Cprintf, Delay, Getch, Insline, Delline, Setcursortype };
    Op op;
    int a = 0;              // x, colour, ms, cursor type or the key returned
    int b = 0;              // y
    std::string text = {};  // cprintf's bytes
};

class ModelConsole : public console::ScreenDevice {
public:
    console::Screen& screen = screen_;  // what the program has drawn
    std::vector<Call> calls;
    std::deque<std::uint8_t> keys;  // what getch returns, in order; 27 once empty
    int cursor_type = 2;
    std::vector<console::Screen> frames;  // the screen at every delay, what a terminal shows then

    ModelConsole() = default;
    ModelConsole(const ModelConsole&) = delete;
    ModelConsole& operator=(const ModelConsole&) = delete;

    void clrscr() override {
        log({Call::Op::Clrscr});
        ScreenDevice::clrscr();
    }
    void gotoxy(int x, int y) override {
        log({Call::Op::Gotoxy, x, y});
        ScreenDevice::gotoxy(x, y);
    }
    void textcolor(int c) override {
        log({Call::Op::Textcolor, c});
        ScreenDevice::textcolor(c);
    }
    void textbackground(int c) override {
        log({Call::Op::Textbackground, c});
        ScreenDevice::textbackground(c);
    }
    void cprintf(const char* s) override {
        log({Call::Op::Cprintf, 0, 0, s});
        ScreenDevice::cprintf(s);
    }
    void delay(unsigned ms) override {
        log({Call::Op::Delay, static_cast<int>(ms)});
        frames.push_back(screen);
    }
    int getch() override {
        int key = 27;
        if (!keys.empty()) {
            key = keys.front();
            keys.pop_front();
        }
        log({Call::Op::Getch, key});
        return key;
    }
    void insline() override {
        log({Call::Op::Insline});
        ScreenDevice::insline();
    }
    void delline() override {
        log({Call::Op::Delline});
        ScreenDevice::delline();
    }
    void setcursortype(int t) override {
        log({Call::Op::Setcursortype, t});
        cursor_type = t;
    }

    std::vector<Call> calls_of(Call::Op op) const {
        std::vector<Call> found;
        for (const auto& c : calls)
            if (c.op == op) found.push_back(c);
        return found;
    }

private:
    void log(Call c) { calls.push_back(std::move(c)); }
};

// Installs a console for the life of a test and gives the terminal back after.
class ScopedDevice {
public:
    explicit ScopedDevice(console::Device& d) { console::use_device(&d); }
    ~ScopedDevice() { console::use_device(nullptr); }
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;
};

}  // namespace ahn::test
