// The emitter: the one owner of the bytes a frame sends and of the picture
// of what the terminal shows.  Each primitive appends its sequence and
// brings the picture along, so the two never disagree.  Strategies (which
// cells, which shift, which plan) live elsewhere and call these; to try
// alternatives they mark the state, try, and roll back to the mark or take
// what they tried.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/presenter/picture.h"
#include "console/profile.h"
#include "console/screen.h"

namespace ahn::console::presenting {

// One row of the picture and the cursor, colours and scroll region around
// it: what a trial on that row can change, with the bytes sent so far, so
// that the trial can be taken back.
struct RowMark {
    int y = 0;
    std::size_t bytes = 0;
    std::array<Cell, kColumns> cells{};
    int cursor_x = 0, cursor_y = 0;
    bool pending_wrap = false, attribute_known = false;
    Attribute attribute = 0;
    int region_top = 0, region_bottom = 0;
    bool region_known = false, region_set = false;
};

class Emitter {
public:
    Emitter() = default;
    // Starts from `start` with no bytes, bringing the terminal towards `wanted`.
    Emitter(const OutputProfile& profile, const Picture& start, const Screen& wanted)
        : profile_(profile), picture_(start), wanted_(&wanted) {}

    const OutputProfile& profile() const { return profile_; }
    const Picture& picture() const { return picture_; }
    const Screen& wanted() const { return *wanted_; }
    std::size_t bytes() const { return out_.size(); }
    const std::string& out() const { return out_; }

    // --- Checkpoints -------------------------------------------------------

    // Row y's state, to roll back to after a trial on that row.
    RowMark mark_row(int y) const;
    void roll_back(const RowMark& mark);
    std::string_view bytes_since(const RowMark& mark) const;
    // After rolling back to where a trial began: the trial's row state, as
    // `end` marked it, and its bytes taken on again.
    void replay(const RowMark& end, std::string_view bytes);

    // The whole state, with no bytes yet, to try steps on; and a branch's
    // state and bytes taken on.
    Emitter branch() const { return {profile_, picture_, *wanted_}; }
    void adopt(const Emitter& trial);

    // --- Colours -----------------------------------------------------------

    void set_attribute(Attribute a);
    // A blank shows only its background, so its foreground may stay as it is.
    void set_attribute_for(const Cell& c);

    // --- Writing -----------------------------------------------------------

    // Writes a cell at the cursor, which must stand at (x, y).
    void put(int x, int y, const Cell& c);
    // Writes a glyph in the current attributes at the cursor, at (x, y).
    void put_glyph(int x, int y, std::uint8_t glyph);
    // REP: `n` more of the glyph just written at (x, y), which it must
    // follow directly.  The caller keeps it within the row.
    void repeat(int x, int y, int n);
    // Writes `glyphs` from the cursor at (x, y) on, in the current
    // attributes, a run of one glyph as one glyph and REP where that is
    // shorter.
    void write_span(int x, int y, const std::uint8_t* glyphs, int n);

    // --- Moving ------------------------------------------------------------

    // The shortest way there (cursor_moves.h).
    void move_to(int x, int y);
    // CUB: n cells left of a known cursor.
    void cursor_left(int n);

    // --- Erasing -----------------------------------------------------------

    void erase_screen(Attribute a);
    // Whether ED 2 would put rows the program drew in the terminal's history.
    bool clear_would_keep_drawing() const;
    // Moves to (x, y) and erases from there to the row's end in the colours
    // `wanted` needs.
    void erase_to_line_end(int x, int y, const Cell& wanted);
    // EL at the cursor standing in the last column at (kColumns, y): that
    // cell a blank in the current colours.
    void erase_last_column(int y);
    // ECH: n cells from the cursor at (x, y) blanked; the cursor stays.
    void erase_cells(int x, int y, int n);

    // --- Shifting ----------------------------------------------------------

    // ICH (n > 0) or DCH (n < 0) of |n| cells at the cursor at (x, y): the
    // rest of the row moves right or left, and the cells that open up are
    // blank.
    void shift_cells_at_cursor(int x, int y, int n);
    // DL (n > 0) or IL (n < 0) of |n| lines at row `row`, from column 1,
    // acting down to the region's bottom.  The picture's rows move with
    // shift_picture_rows.
    void lines_at(int row, int n);
    // n line feeds (n > 0) or |n| reverse indexes (n < 0) at the cursor,
    // which stands on the region's bottom or top.
    void scroll_at_cursor(int n);
    // The picture's rows top..bottom moved by n as the terminal moves them:
    // n > 0 up, n < 0 down; the rows that open up are blank in the current
    // background.
    void shift_picture_rows(int top, int bottom, int n);
    // DECSTBM.
    void set_region(int top, int bottom);

    void cursor_visibility(bool visible);

private:
    OutputProfile profile_;
    Picture picture_;
    const Screen* wanted_ = nullptr;
    std::string out_;

    void append_glyph(std::uint8_t glyph);
    void keep_as_wanted(int x, int y, const Cell& wanted);
    Cell blank() const;
    void written_up_to(int x);
};

}  // namespace ahn::console::presenting
