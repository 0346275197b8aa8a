// Turns the screen model into the fewest bytes that bring the terminal up to
// date.  It remembers what the terminal shows and, for each frame, tries a few
// plans for getting there (plain cell updates, replaying the program's row
// shifts, one scroll-region shift matched on content, or a clear first) and
// sends the shortest.  Pure: it returns bytes and never writes them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/profile.h"
#include "console/screen.h"

namespace ahn::console {

class Presenter {
public:
    explicit Presenter(OutputProfile profile = {}) : profile_(profile) {}

    // The bytes that make the terminal show `screen` with the cursor where the
    // model has it (when visible).  `shifts` are the screen's row shifts since
    // the previous frame.
    std::string frame(const Screen& screen, const std::vector<LineShift>& shifts, bool cursor_visible);

    // Forgets what the terminal shows: the next frame repaints everything.
    void invalidate();

    // What to send before handing the terminal back: plain attributes.
    std::string release();

    const OutputProfile& profile() const { return profile_; }

    // What the presenter believes the terminal shows; glyph 0 means unknown.
    struct Terminal {
        std::array<Cell, kColumns * kRows> cells;
        int cursor_x = 0;           // 0: unknown
        int cursor_y = 0;
        bool pending_wrap = false;  // a write in column 80 left the cursor there
        bool attribute_known = false;
        Attribute attribute = kStartAttribute;
        bool cursor_visible_known = false;
        bool cursor_visible = false;
    };

private:
    OutputProfile profile_;
    Terminal shown_ = unknown_terminal();

    static Terminal unknown_terminal();
};

}  // namespace ahn::console
