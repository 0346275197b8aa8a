// Cursor moves: from where the picture has the cursor to a cell, the
// shortest bytes among CUP, the relative moves, CR, LF, BS, CHA, VPA and
// writing through cells that already show the right glyphs.  Pure: the
// picture (its cursor, region, colours and cells), the target, the model
// and the profile in, bytes out.
#pragma once

#include <string>

#include "console/presenter/picture.h"
#include "console/profile.h"

namespace ahn::console::presenting {

// CUU and CUD stop at a margin of the scroll region they start in (or
// above, for CUD), and a line feed at the bottom margin scrolls: only
// vertical moves that stay clear of that are relative.
inline bool vertical_move_is_safe(int region_top, int region_bottom, int from_y, int to_y) {
    if (to_y > from_y) return !(from_y <= region_bottom && to_y > region_bottom);
    if (to_y < from_y) return !(from_y >= region_top && to_y < region_top);
    return true;
}

// Empty when the cursor already stands at (x, y).
std::string cursor_move(const Picture& from, int x, int y, const Screen& screen, const OutputProfile& profile);

}  // namespace ahn::console::presenting
