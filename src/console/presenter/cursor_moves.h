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

// Empty when the cursor already stands at (x, y).
std::string cursor_move(const Picture& from, int x, int y, const Screen& screen, const OutputProfile& profile);

}  // namespace ahn::console::presenting
