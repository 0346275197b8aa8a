// Cell updates, row by row: each row brought up to date in the shortest of
// a few trials (with or without an erase to the line's end, after a
// sideways shift of its cells, its last stretch first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/presenter/emitter.h"

namespace ahn::console::presenting {

// The rows one frame's plans have brought up to date so far.  A row's
// shortest update depends only on the row as the terminal shows it and on
// the cursor, colours and region it starts from, so a plan that comes to a
// row in a state another plan met takes that plan's result: after a shift
// of a few rows, most rows below are the same in every plan.
class RowMemo {
public:
    struct Entry {
        std::uint64_t key = 0;
        bool sideways = false;
        RowMark start, end;  // the row's state before and after (bytes aside)
        std::string bytes;
    };

    // The row's state after the update found for a row in `start`'s state,
    // with its bytes; none when no plan has met that state.  `sideways` (to
    // keep): whether the row's trials shifted its cells sideways.
    std::optional<RowMark> find(const RowMark& start, std::string_view& bytes) const;
    void keep(const RowMark& start, bool sideways, const RowMark& end, std::string_view bytes);

private:
    std::array<std::vector<Entry>, kRows + 1> rows_;
};

// Every row brought up to date.  Gives up, returning false, once the bytes
// pass `budget`: the plan can no longer win.  With a memo, rows met before
// in the same state are taken from it.
bool update_cells(Emitter& e, std::ptrdiff_t budget, RowMemo* memo = nullptr);

}  // namespace ahn::console::presenting
