// Turns the screen model into the fewest bytes that bring the terminal up to
// date.  It remembers what the terminal shows and, for each frame, tries a few
// plans for getting there (plain cell updates, replaying the program's row
// shifts, one scroll-region shift matched on content, a clear first, or a
// clear and the cells painted colour by colour) and sends the shortest.
// Within a row it weighs inserting or deleting cells, erasing and repeating
// them, with only the sequences the profile says the terminal has; a scroll
// region stays set while the frames shift lines in it.  Pure: it returns
// bytes and never writes them.  Its parts are in presenter/, each strategy
// in a file of its own; presenter/presenter.cpp holds the plans and their
// ranks.
#pragma once

#include <string>
#include <vector>

#include "console/presenter/picture.h"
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

    // Someone else has just hidden the cursor (the console's probe), so the
    // next frame need not.
    void note_cursor_hidden();

    // What to send before handing the terminal back: plain attributes and,
    // when the presenter left a scroll region set, the whole window of
    // `window_rows` rows as the region again, the cursor put back where it
    // stood (the reset homes it).
    std::string release(int window_rows);

    const OutputProfile& profile() const { return profile_; }
    // The terminal was found to repeat glyphs after frames went out: the
    // next frames may use REP.  What the terminal shows is unchanged.
    void allow_repeat(Repeat repeat) { profile_.repeat = repeat; }

private:
    OutputProfile profile_;
    Picture picture_ = Picture::unknown();  // what the terminal is believed to show
};

}  // namespace ahn::console
