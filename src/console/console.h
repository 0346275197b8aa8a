// The text console the program draws through: the PC console's operations
// under their own names.  They live in a namespace because a global name that
// begins with an underscore is reserved in C++.
//
// When the terminal is taken and given back: the first operation the program
// calls opens the platform's console (make_platform_console(), platform.h),
// which takes the terminal (raw mode, signal handling) and registers
// close_console() with std::atexit.  close_console() shows the last frame and
// gives the terminal back as it was found, so the credit stays on the screen
// once main has returned.  An ending by a signal gives it back from the
// platform's signal handlers instead.
//
// A Device is one of the two kinds of backend: a whole console, as on the
// Windows console (its cells and key events through the console API).  The
// other kind is a Port (port.h) under the terminal console, which is itself
// a Device.  Devices that draw into a Screen share the seven drawing
// operations (screen_device.h).
#pragma once

namespace ahn::console {

void clrscr();
void gotoxy(int x, int y);
void textcolor(int c);
void textbackground(int c);
void cprintf(const char* s);  // writes the bytes as they are; nothing is formatted
void delay(unsigned ms);
int getch();
void insline();
void delline();
void _setcursortype(int t);

// Where the operations go: the platform's console, or in tests a recording
// console put in its place.
class Device {
public:
    virtual ~Device() = default;
    // Takes the terminal before the first operation; gives it back after the
    // last.  A recording console has nothing to take.
    virtual void open() {}
    virtual void close() {}

    virtual void clrscr() = 0;
    virtual void gotoxy(int x, int y) = 0;
    virtual void textcolor(int c) = 0;
    virtual void textbackground(int c) = 0;
    virtual void cprintf(const char* s) = 0;
    virtual void delay(unsigned ms) = 0;
    virtual int getch() = 0;
    virtual void insline() = 0;
    virtual void delline() = 0;
    virtual void setcursortype(int t) = 0;
};

// Routes the operations to `device`; nullptr gives them back to the
// platform's console.
void use_device(Device* device);

// The device the operations go to now, opening the platform's console on
// first use.
Device& device();

// Shows the last frame and gives the terminal back; registered with
// std::atexit when the platform's console is opened.  Safe to call again.
void close_console();

}  // namespace ahn::console
