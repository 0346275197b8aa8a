// Random console operations, weighted towards what the screens really do:
// the generator the presenter's tests draw their sessions from.
#pragma once

#include <random>
#include <string>

#include "console/screen.h"

namespace ahn::test {

inline void random_operation(std::mt19937& rng, console::Screen& s, bool& cursor_visible) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (pick(0, 11)) {
        case 0:
            if (pick(0, 9) == 0) s.clrscr();
            break;
        case 1:
        case 2: s.gotoxy(pick(0, 81), pick(0, 26)); break;
        case 3: s.textcolor(pick(0, 255)); break;
        case 4: s.textbackground(pick(0, 15)); break;
        case 5:
        case 6:
        case 7: {
            std::string text;
            const int n = pick(1, 90);
            for (int i = 0; i < n; ++i) {
                const int kind = pick(0, 30);
                if (kind == 0) text += '\n';
                else if (kind == 1)
                    text += '\r';
                else if (kind < 12)
                    text += ' ';
                else
                    text += static_cast<char>(pick(32, 254));
            }
            s.cprintf(text);
            break;
        }
        case 8: s.insline(); break;
        case 9: s.delline(); break;
        case 10:
            if (pick(0, 5) == 0) cursor_visible = !cursor_visible;
            break;
        case 11: {
            // A whole screen's worth of one pattern, so that rows repeat and
            // the content-matched shifts get their chance.
            s.gotoxy(1, pick(1, 25));
            s.cprintf("same row same row same row\n\r");
            break;
        }
    }
}

// How many operations go into one frame of a random session.
inline int random_operation_count(std::mt19937& rng) { return std::uniform_int_distribution<int>(1, 12)(rng); }

}  // namespace ahn::test
