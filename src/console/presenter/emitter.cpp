// The emitter's primitives: each sequence sent and the picture kept in step.

#include "console/presenter/emitter.h"

#include <algorithm>

#include "console/presenter/cursor_moves.h"
#include "console/presenter/glyphs.h"
#include "console/sequences.h"

namespace ahn::console::presenting {

RowMark Emitter::mark_row(int y) const {
    const Picture& p = picture_;
    RowMark m{y,
              out_.size(),
              {},
              p.cursor_x,
              p.cursor_y,
              p.pending_wrap,
              p.attribute_known,
              p.attribute,
              p.region_top,
              p.region_bottom,
              p.region_known,
              p.region_set};
    std::copy_n(&p.at(1, y), kColumns, m.cells.begin());
    return m;
}

void Emitter::replay(const RowMark& end, std::string_view bytes) {
    Picture& p = picture_;
    std::copy(end.cells.begin(), end.cells.end(), &p.at(1, end.y));
    p.cursor_x = end.cursor_x;
    p.cursor_y = end.cursor_y;
    p.pending_wrap = end.pending_wrap;
    p.attribute_known = end.attribute_known;
    p.attribute = end.attribute;
    p.region_top = end.region_top;
    p.region_bottom = end.region_bottom;
    p.region_known = end.region_known;
    p.region_set = end.region_set;
    out_ += bytes;
}

void Emitter::roll_back(const RowMark& mark) {
    out_.resize(mark.bytes);
    replay(mark, {});
}

std::string_view Emitter::bytes_since(const RowMark& mark) const { return std::string_view(out_).substr(mark.bytes); }

void Emitter::adopt(const Emitter& trial) {
    picture_ = trial.picture_;
    out_ += trial.out_;
}

void Emitter::set_attribute(Attribute a) {
    seq::change_attribute(out_, profile_.colors, picture_.attribute_known, picture_.attribute, a);
    picture_.attribute = a;
    picture_.attribute_known = true;
}

void Emitter::set_attribute_for(const Cell& c) {
    const Picture& p = picture_;
    if (c.glyph == ' ' && p.attribute_known && background_of(p.attribute) == background_of(c.attribute) &&
        !blink_of(p.attribute)) {
        return;
    }
    set_attribute(c.attribute);
}

void Emitter::put(int x, int y, const Cell& c) {
    set_attribute_for(c);
    put_glyph(x, y, c.glyph);
    keep_as_wanted(x, y, c);
}

// A blank shows only its background, so where the picture's blank looks
// like the model's it takes the model's bytes: whole rows then compare
// equal with memcmp, which is most of the search's time saved.
void Emitter::keep_as_wanted(int x, int y, const Cell& wanted) {
    Cell& shown = picture_.at(x, y);
    if (shown.glyph == ' ' && looks_same(shown, wanted)) shown = wanted;
}

void Emitter::put_glyph(int x, int y, std::uint8_t glyph) {
    append_glyph(glyph);
    picture_.at(x, y) = Cell{glyph, picture_.attribute};
    written_up_to(x);
}

void Emitter::repeat(int x, int y, int n) {
    seq::repeat_glyph(out_, n);
    const Cell c = picture_.at(x, y);
    for (int i = 1; i <= n; ++i) picture_.at(x + i, y) = c;
    written_up_to(x + n);
}

void Emitter::write_span(int x, int y, const std::uint8_t* glyphs, int n) {
    for (int i = 0; i < n;) {
        put_glyph(x + i, y, glyphs[i]);
        int more = 0;
        while (i + more + 1 < n && glyphs[i + more + 1] == glyphs[i]) ++more;
        if (more > 0 && repeat_pays(profile_, glyphs[i], more, x + i)) {
            repeat(x + i, y, more);
            i += more + 1;
        } else {
            ++i;
        }
    }
}

void Emitter::move_to(int x, int y) {
    out_ += cursor_move(picture_, x, y, *wanted_, profile_);
    picture_.cursor_x = x;
    picture_.cursor_y = y;
    picture_.pending_wrap = false;
}

void Emitter::cursor_left(int n) {
    seq::cursor_backward(out_, n);
    if (picture_.cursor_x != 0) picture_.cursor_x = std::max(1, picture_.cursor_x - n);
}

// tmux, and terminals built on VTE, keep in their history every row that a
// clear of the whole screen takes away from the top (ED 2, or ED from the
// home position).  The first clear takes the user's own rows there, as the
// clear command does; once the picture holds rows the program drew, the
// screen is cleared from row 2 down and row 1 by EL, which no terminal
// keeps, so that none of the program's rows reaches the history.
bool Emitter::clear_would_keep_drawing() const {
    if (profile_.ansi_sys_cursor) return false;  // ANSI.SYS has ED 2 alone, and no history
    return std::any_of(picture_.cells.begin(), picture_.cells.end(),
                       [](const Cell& c) { return c.glyph != 0 && c.glyph != ' '; });
}

void Emitter::erase_screen(Attribute a) {
    set_attribute(a);
    if (clear_would_keep_drawing()) {
        seq::cursor_position(out_, 1, 2);
        out_ += seq::kEraseBelow;
        seq::cursor_position(out_, 1, 1);
        out_ += seq::kEraseToLineEnd;
        picture_.cursor_x = 1;
        picture_.cursor_y = 1;
        picture_.pending_wrap = false;
    } else {
        out_ += seq::kEraseScreen;
    }
    picture_.cells.fill(blank());
    for (int y = 1; y <= kRows; ++y)
        for (int x = 1; x <= kColumns; ++x) keep_as_wanted(x, y, wanted_->at(x, y));
    if (profile_.ansi_sys_cursor) {  // ANSI.SYS homes the cursor, a VT terminal leaves it
        picture_.cursor_x = 0;
        picture_.cursor_y = 0;
        picture_.pending_wrap = false;
    }
}

void Emitter::erase_to_line_end(int x, int y, const Cell& wanted) {
    move_to(x, y);
    set_attribute_for(wanted);
    out_ += seq::kEraseToLineEnd;
    for (int i = x; i <= kColumns; ++i) {
        picture_.at(i, y) = blank();
        keep_as_wanted(i, y, wanted_->at(i, y));
    }
}

void Emitter::erase_last_column(int y) {
    out_ += seq::kEraseToLineEnd;
    picture_.at(kColumns, y) = Cell{' ', picture_.attribute};
}

void Emitter::erase_cells(int x, int y, int n) {
    seq::erase_characters(out_, n);
    for (int i = 0; i < n; ++i) picture_.at(x + i, y) = blank();
}

void Emitter::shift_cells_at_cursor(int x, int y, int n) {
    Cell* row = &picture_.at(1, y);
    const int count = n > 0 ? n : -n;
    if (n > 0) {
        seq::insert_characters(out_, count);
        std::copy_backward(row + (x - 1), row + (kColumns - count), row + kColumns);
        std::fill(row + (x - 1), row + (x - 1 + count), blank());
    } else {
        seq::delete_characters(out_, count);
        std::copy(row + (x - 1 + count), row + kColumns, row + (x - 1));
        std::fill(row + (kColumns - count), row + kColumns, blank());
    }
}

void Emitter::lines_at(int row, int n) {
    move_to(1, row);
    picture_.region_used = true;
    if (n > 0) seq::delete_lines(out_, n);
    else
        seq::insert_lines(out_, -n);
}

void Emitter::scroll_at_cursor(int n) {
    for (int i = 0; i < n; ++i) out_ += seq::kLineFeed;
    for (int i = 0; i < -n; ++i) out_ += seq::kReverseIndex;
    picture_.region_used = true;
}

void Emitter::shift_picture_rows(int top, int bottom, int n) {
    auto row_begin = [&](int y) { return picture_.cells.begin() + Picture::index(1, y); };
    const int count = n > 0 ? n : -n;
    // Without a known background the new rows' colours are unknown too.
    const Cell fill = blank();
    if (count > bottom - top) {
        std::fill(row_begin(top), row_begin(bottom) + kColumns, fill);
    } else if (n > 0) {
        std::copy(row_begin(top + count), row_begin(bottom) + kColumns, row_begin(top));
        std::fill(row_begin(bottom - count + 1), row_begin(bottom) + kColumns, fill);
    } else {
        std::copy_backward(row_begin(top), row_begin(bottom - count + 1), row_begin(bottom) + kColumns);
        std::fill(row_begin(top), row_begin(top + count), fill);
    }
}

void Emitter::set_region(int top, int bottom) {
    seq::scroll_region(out_, top, bottom);
    picture_.region_was_set(top, bottom);
}

void Emitter::cursor_visibility(bool visible) {
    if (picture_.cursor_visible_known && picture_.cursor_visible == visible) return;
    if (profile_.cursor_visibility) out_ += visible ? seq::kCursorShow : seq::kCursorHide;
    picture_.cursor_visible = visible;
    picture_.cursor_visible_known = true;
}

void Emitter::append_glyph(std::uint8_t glyph) { presenting::append_glyph(out_, profile_, glyph); }

// What the terminal fills erased and opened cells with: blanks in the
// current colours, unknown ones when those are unknown or when the
// terminal fills them with its default background (no back-colour
// erase), so that the cell updates write them as spaces.
Cell Emitter::blank() const {
    return picture_.attribute_known && profile_.erase_fills_background ? Cell{' ', picture_.attribute} : Cell{0, 0};
}

// Where the cursor stands after a glyph was written at column x.
void Emitter::written_up_to(int x) {
    Picture& p = picture_;
    if (x == kColumns && profile_.ansi_sys_cursor) {
        // An ANSI.SYS terminal has gone on to the next row, a VT one has
        // not: only an absolute move is safe for both.
        p.cursor_x = 0;
        p.cursor_y = 0;
        p.pending_wrap = false;
    } else if (x == kColumns) {
        // The terminal holds the cursor in the last column until the next
        // character; only an absolute move or a carriage return is safe.
        p.cursor_x = kColumns;
        p.pending_wrap = true;
    } else {
        p.cursor_x = x + 1;
    }
}

}  // namespace ahn::console::presenting
