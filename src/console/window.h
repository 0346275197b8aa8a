// The terminal's window against the 80x25 screen: whether the screen fits,
// and what to show when it does not.  Pure.
#pragma once

#include <string>

#include "console/profile.h"

namespace ahn::console {

struct WindowSize {
    int cols = 80;
    int rows = 25;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The size to work with for what the terminal reports.  A size of zero (a
// pty nobody sized, as socat makes them) says nothing, so it counts as the
// PC's own 80x25.
WindowSize usable_size(int cols, int rows);

// The screen stands in the top-left corner; a larger window is fine.
bool holds_screen(WindowSize size);

// The notice's words, cut to `room` columns.
std::string size_notice_text(WindowSize size, int room);

// Clears the window and says, on its top row, that it is too small: cut to
// the width so that nothing wraps, and with the cursor hidden at the start
// of the second row so that nothing scrolls (hidden where the profile can).
// With an ANSI.SYS cursor the last column stays empty, since writing it
// would wrap.
std::string size_notice(WindowSize size, const OutputProfile& profile);

}  // namespace ahn::console
