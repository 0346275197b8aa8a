// Row shifts: lines deleted and inserted, in a scroll region or by a delete
// and an insert that put the rows below back, the region kept across frames
// while they shift lines in it; and the shifts found by matching the
// picture's rows with the model's.
#pragma once

#include <array>

#include "console/presenter/emitter.h"

namespace ahn::console::presenting {

// Shifts rows top..bottom by n: n > 0 moves their content up (lines deleted
// at the top), n < 0 down (lines inserted at the top).  Rows that open up
// are blank in the current background, as the terminal fills them.  Above
// row 25 this takes a scroll region (one from row 1, or one of these rows
// alone) or a delete and an insert that put the rows below back, whichever
// is shorter.
//
// No line leaves the top of row 1: a terminal keeps the lines that leave a
// region starting there in its scrollback, which is the user's (xterm and
// xterm.js on a line feed, libvterm and xterm with a scroll bar on DL there
// too).  A shift up from row 1 shifts the rows from row 2 instead, and the
// cell updates write row 1 afresh.
void shift_rows(Emitter& e, int top, int bottom, int n);

// Makes the scroll region end at `bottom` and take in row `row`, so that a
// line shift at that row acts down to there.  A region that already does is
// kept; a new one starts at row 1 so that the next frames can shift any rows
// above.
void region_reaching(Emitter& e, int row, int bottom);

// Sets rows 1 to 25 as the scroll region, whatever it was.
inline void reset_region(Emitter& e) { e.set_region(1, kRows); }

// A region is kept while the frames shift lines in it.  The first frame
// that changes the screen without gives it up, so that the rows below it
// take ICH and DCH (which libvterm ignores outside the region) without
// each frame weighing the reset against its own few bytes.
void give_up_unused_region(Emitter& e);

// One content-matched shift: the longest run of rows that the terminal shows
// `d` rows further down (d > 0) or up (d < 0) than the model wants them.
struct Match {
    int top = 0, bottom = 0, d = 0, rows = 0;
};

// Which rows already look right, found once for all the distances tried.
using RowFlags = std::array<bool, kRows + 1>;

RowFlags unchanged_rows(const Picture& p, const Screen& screen);

Match best_shift(const Picture& p, const Screen& screen, const RowFlags& unchanged, int d);

// The rows the match's shift brings into place: not one that would come
// from above into row 1, which shift_rows keeps from leaving the top.
int rows_brought(const Match& m, const RowFlags& unchanged);

}  // namespace ahn::console::presenting
