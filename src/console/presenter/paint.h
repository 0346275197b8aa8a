// Painting colour by colour: after a clear, the differing cells written one
// attribute at a time, so that each attribute is set once.  Pays on frames
// that write much of the screen (the title page).
#pragma once

#include <vector>

#include "console/presenter/emitter.h"

namespace ahn::console::presenting {

// The differing cells painted one attribute at a time, in `passes` order.
// A blank goes with the first pass of its background.  Between two cells of
// a pass the cursor writes through cells that a later pass paints anyway
// and cells that stay right, when that is shorter than a move.
void paint_by_attribute(Emitter& e, const std::vector<Attribute>& passes);

// The orders worth trying: the attributes by how many cells want them, most
// first (a later pass may overwrite an earlier one's run) and fewest first,
// and in the order they first appear.  `differing` counts the cells that
// differ.
std::vector<std::vector<Attribute>> paint_orders(const Picture& p, const Screen& screen, int& differing);

// The colour to clear in: the background of most of the model's blanks.  A
// clear shows no foreground, so it keeps the terminal's, or takes that of
// the first glyph to be drawn and saves a colour change there.
Attribute clear_attribute(const Screen& screen, const Picture& p);

}  // namespace ahn::console::presenting
