// The screens as the model console draws them, to hold the terminal against.
#pragma once

#include <cstdint>
#include <string>

#include "ahn.h"
#include "console/screen.h"
#include "model_console.h"

namespace ahn::test {

// The title page, drawn in the colours the console starts with.
inline console::Screen title_page() {
    ModelConsole model;
    ScopedDevice scoped(model);
    draw_ahn();
    return model.screen;
}

// The information page after the given key bytes, entered as the program
// enters it: with the title page's light cyan on black in force.
inline console::Screen viewer_after(const std::string& keys) {
    ModelConsole model;
    ScopedDevice scoped(model);
    model.textcolor(11);
    model.textbackground(0);
    for (char k : keys) model.keys.push_back(static_cast<std::uint8_t>(k));
    model.keys.push_back(27);
    view_ahn_nfo();
    return model.screen;
}

// The finished closing credit.
inline console::Screen credit_screen() {
    ModelConsole model;
    ScopedDevice scoped(model);
    kalyxon();
    return model.screen;
}

}  // namespace ahn::test
