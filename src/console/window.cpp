// The window against the 80x25 screen, and the notice for one too small.

#include "console/window.h"

#include <algorithm>

#include "console/screen.h"
#include "console/sequences.h"

namespace ahn::console {

WindowSize usable_size(int cols, int rows) {
    if (cols <= 0 || rows <= 0) return WindowSize{};
    return WindowSize{cols, rows};
}

bool holds_screen(WindowSize size) { return size.cols >= kColumns && size.rows >= kRows; }

std::string size_notice(WindowSize size, const OutputProfile& profile) {
    std::string text = "AHN needs an " + std::to_string(kColumns) + "x" + std::to_string(kRows) +
                       " terminal; this one is " + std::to_string(size.cols) + "x" + std::to_string(size.rows);
    const int room = std::max(0, size.cols - (profile.ansi_sys_cursor ? 1 : 0));
    if (text.size() > static_cast<std::size_t>(room)) text.resize(static_cast<std::size_t>(room));

    return seq::notice(text, size.rows >= 2, profile);
}

// The same words for a console that is written cell by cell.
std::string size_notice_text(WindowSize size, int room) {
    std::string text = "AHN needs an " + std::to_string(kColumns) + "x" + std::to_string(kRows) +
                       " terminal; this one is " + std::to_string(size.cols) + "x" + std::to_string(size.rows);
    const auto fits = static_cast<std::size_t>(std::max(0, room));
    if (text.size() > fits) text.resize(fits);
    return text;
}

}  // namespace ahn::console
