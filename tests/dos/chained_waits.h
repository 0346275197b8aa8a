// A chain of waits with a whole screen drawn before each: fifty waits of
// 10 ms, which keep to the clock only if each deadline follows the last
// (the drawing's time is taken out of the next wait).  Drawn the same way
// by the DOS test program (chained_waits.cpp) and by the model.
#pragma once

#include "console/console.h"

namespace ahn::test {

inline void draw_chained_waits() {
    using namespace ahn::console;
    _setcursortype(0);
    clrscr();
    getch();
    for (int i = 0; i < 50; ++i) {
        textcolor(i % 15 + 1);
        gotoxy(1, 1);
        for (int row = 0; row < 24; ++row)
            cprintf(i % 2 ? "################################################################################"
                          : "::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::");
        delay(10);
    }
    getch();
    _setcursortype(2);
}

}  // namespace ahn::test
