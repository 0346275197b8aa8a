// What the presenter's tests play into a terminal: the program's own frames
// in order, and random console operations weighted towards what the screens
// really do; and the comparison of the terminal with the model that both use.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ahn.h"
#include "console/cp437.h"
#include "console/profile.h"
#include "console/screen.h"
#include "console/sequences.h"
#include "expected_screens.h"
#include "model_console.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {

// A glyph at (80, 25) cannot be written safely on an ANSI.SYS cursor without
// ICH, so the presenter leaves it (the program never puts one there); the
// comparison then takes that one cell as the model has it.
inline ::testing::AssertionResult same_screen(const console::Screen& model, bool cursor_visible, VtScreen vt,
                                              const console::OutputProfile& profile) {
    using namespace console;
    const bool bold = profile.colors == ColorMode::AnsiBbs || profile.colors == ColorMode::Linux;
    const Cell last = model.at(kColumns, kRows);
    if (profile.ansi_sys_cursor && !profile.char_edit && last.glyph != ' ') {
        VtCell& v = vt.cells[static_cast<std::size_t>((kRows - 1) * vt.cols + (kColumns - 1))];
        v = VtCell{};
        v.ch = cp437_to_unicode(last.glyph);
        v.fg = expected_colour(foreground_of(last.attribute));
        v.bg = seq::ansi_color(background_of(last.attribute));
        v.blink = blink_of(last.attribute);
    }
    // Without DECTCEM the cursor shows throughout; where it stands matters
    // only when the model shows it too.
    if (!profile.cursor_visibility) vt.cursor_visible = cursor_visible;
    return matches_model(model, cursor_visible, vt, bold);
}

// One random console operation on `s`.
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

// The program's own screens in order, as the console hands them over: the
// title, the information page scrolled down and back, every credit frame.
inline std::vector<std::pair<console::Screen, std::vector<console::LineShift>>> program_frames() {
    using console::LineShift;
    using console::Screen;
    std::vector<std::pair<Screen, std::vector<LineShift>>> frames;
    frames.emplace_back(title_page(), std::vector<LineShift>{});
    std::string keys;
    frames.emplace_back(viewer_after(keys), std::vector<LineShift>{});
    for (char key : std::string(14, '2') + std::string(14, '8')) {
        keys += key;
        Screen s = viewer_after(keys);
        const std::vector<LineShift> shifts = s.take_shifts();
        frames.emplace_back(s, shifts);
    }
    ModelConsole model;
    ScopedDevice scoped(model);
    kalyxon();
    for (const Screen& s : model.frames) frames.emplace_back(s, std::vector<LineShift>{});
    frames.emplace_back(model.screen, std::vector<LineShift>{});
    return frames;
}

}  // namespace ahn::test
