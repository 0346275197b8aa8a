// What no run of the program does: a line feed on the last row, which
// scrolls the screen up.  Drawn the same way by the DOS test program
// (line_feed.cpp) and by the model in the DOSBox test.
#pragma once

#include "console/console.h"

namespace ahn::test {

inline void draw_line_feed_on_row_25() {
    using namespace ahn::console;
    _setcursortype(0);
    textbackground(1);
    clrscr();
    textcolor(14);
    gotoxy(1, 1);
    cprintf("the first row, scrolled away");
    gotoxy(1, 24);
    cprintf("row 24");
    gotoxy(1, 25);
    textbackground(4);
    cprintf("row 25\n\rbelow it");
    getch();
    gotoxy(80, 25);
    cprintf("!");  // the last cell: a wrap, and another scroll
    _setcursortype(2);
}

}  // namespace ahn::test
