// The picture of the terminal and its comparisons with the model.

#include "console/presenter/picture.h"

namespace ahn::console {

Picture Picture::unknown() {
    Picture p;
    // Glyph 0 looks like nothing, not even itself, so every cell counts as differing, and frame()
    // plans no row shifts or plain updates from such a picture.
    p.cells.fill(Cell{0, 0});
    return p;
}

void Picture::region_was_set(int top, int bottom) {
    region_top = top;
    region_bottom = bottom;
    region_known = true;
    // Outlives invalidate(), so release() still knows to reset the region.
    region_set = true;
    cursor_x = 1;
    cursor_y = 1;
    pending_wrap = false;
}

namespace presenting {

bool row_looks_same(const Picture& p, int shown_row, const Screen& screen, int wanted_row) {
    if (rows_identical(p, shown_row, screen, wanted_row)) return true;
    // Unequal bytes settle nothing yet: blanks that differ only in foreground look the same.
    for (int x = 1; x <= kColumns; ++x)
        if (!looks_same(p.at(x, shown_row), screen.at(x, wanted_row))) return false;
    return true;
}

int first_difference(const Picture& p, const Screen& screen, int y) {
    if (rows_identical(p, y, screen, y)) return 0;
    for (int x = 1; x <= kColumns; ++x)
        if (!looks_same(p.at(x, y), screen.at(x, y))) return x;
    // Reached when the rows' bytes differ only in what blanks do not show.
    return 0;
}

}  // namespace presenting
}  // namespace ahn::console
