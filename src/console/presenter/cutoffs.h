// The cut-offs the presenter's search keeps to, each with its reason.  They
// bound what is tried, not what is right: every screen comes out the same
// whatever they are, only in more bytes or more time.
#pragma once

#include <cstddef>

#include "console/screen.h"

namespace ahn::console::presenting {

// CUF and CUB never take more than 5 bytes on an 80-column row (ESC [ 7 9 C),
// and one of them is always a candidate, so writing through cells that
// already show the right glyphs can only win while it is shorter than that.
inline constexpr std::size_t kLongestColumnMove = 5;

// The program scrolls one row a step and moves the credit one cell a step; a
// frame that the terminal took late can carry a few steps at once.  Shifts
// further than this are looked for only at the distances the program's own
// shifts moved rows by, since each distance tried costs a scan of the whole
// screen (rows) or another trial of the row (cells).
inline constexpr int kFarthestMatchedShift = 3;
inline constexpr int kFarthestSideways = 3;

// Painting colour by colour saves colour changes, which pays only when a
// frame writes much of the screen; for fewer cells the row-by-row order
// already changes colour seldom, and the trials would only cost time.
inline constexpr int kFewestCellsToGroup = 400;

// REP stays clear of the last two columns: an ANSI.SYS cursor wraps on
// reaching column 80, and libvterm takes a REP that ends in column 79 as
// having reached the margin, so that the next glyph wraps to the next row.
inline constexpr int kLastRepeatedColumn = kColumns - 2;

// ICH and DCH of a few cells take three bytes or more (ESC [ @), so a
// sideways shift of a row's cells is tried only where it spares more cells
// than that, each cell spared being at least one byte.
inline constexpr int kFewestSidewaysBytes = 3;

// A row's differing glyphs cost at least a byte each, but ICH, DCH and REP
// can do any number of them in about three: the estimate of the bytes a
// plan has left counts no more than this for a row.
inline constexpr std::size_t kFewestRowBytesWithEdits = 3;

}  // namespace ahn::console::presenting
