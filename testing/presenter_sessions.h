// What the presenter's tests play into a terminal: the program's own frames
// in order (and, from random_operations.h, the random sessions' operations);
// and the comparison of the terminal with the model that they all use.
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
#include "random_operations.h"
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
