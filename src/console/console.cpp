// The console operations: each goes to the current device, which is the
// platform's console unless a test has put another in its place.

#include "console/console.h"

#include <cstdlib>
#include <memory>

#include "console/platform.h"

namespace ahn::console {

namespace {

Device* g_override = nullptr;
std::unique_ptr<Device> g_platform;

}  // namespace

void use_device(Device* d) { g_override = d; }

Device& device() {
    if (g_override) return *g_override;
    if (!g_platform) {
        g_platform = make_platform_console();
        g_platform->open();
        std::atexit(close_console);
    }
    return *g_platform;
}

void close_console() {
    if (g_platform) g_platform->close();
}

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
