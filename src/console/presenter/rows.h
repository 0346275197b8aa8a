// Cell updates, row by row: each row brought up to date in the shortest of
// a few trials (with or without an erase to the line's end, after a
// sideways shift of its cells, its last stretch first).
#pragma once

#include <cstddef>

#include "console/presenter/emitter.h"

namespace ahn::console::presenting {

// Every row brought up to date.  Gives up, returning false, once the bytes
// pass `budget`: the plan can no longer win.
bool update_cells(Emitter& e, std::ptrdiff_t budget);

}  // namespace ahn::console::presenting
