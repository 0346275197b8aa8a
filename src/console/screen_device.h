// A console device that draws into a screen model: the seven drawing
// operations go to the Screen as they are, and what the model shows reaches
// the terminal only when the device shows it (at a wait, a key read, the
// end).  The terminal console, the Windows console and the tests' model
// console are such devices; each adds its own waits, keys and cursor.
#pragma once

#include "console/console.h"
#include "console/screen.h"

namespace ahn::console {

class ScreenDevice : public Device {
public:
    void clrscr() override { screen_.clrscr(); }
    void gotoxy(int x, int y) override { screen_.gotoxy(x, y); }
    void textcolor(int c) override { screen_.textcolor(c); }
    void textbackground(int c) override { screen_.textbackground(c); }
    void cprintf(const char* s) override { screen_.cprintf(s); }
    void insline() override { screen_.insline(); }
    void delline() override { screen_.delline(); }

protected:
    Screen screen_;
};

}  // namespace ahn::console
