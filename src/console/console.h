// The text console the program draws through: the PC console's operations
// under their own names.  They live in a namespace because a global name that
// begins with an underscore is reserved in C++.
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

// Where the operations go.  The program's console is the terminal; tests put
// a recording console in its place.
class Device {
public:
    virtual ~Device() = default;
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

// Routes the operations to `device`; nullptr gives them back to the terminal.
void use_device(Device* device);

}  // namespace ahn::console
