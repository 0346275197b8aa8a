// The presenter: the screen model -> the fewest bytes that bring the terminal up to date.

#include "console/presenter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "console/sequences.h"

namespace ahn::console {

namespace {

using Terminal = Presenter::Terminal;

int cell_index(int x, int y) { return (y - 1) * kColumns + (x - 1); }

// Rows 1 to 25, the terminal's own whole window as far as the frames go.
bool region_is_whole(const Terminal& t) { return t.region_top == 1 && t.region_bottom == kRows; }

// ---------------------------------------------------------------------------
// The cut-offs, each with its reason
// ---------------------------------------------------------------------------

// CUF and CUB never take more than 5 bytes on an 80-column row (ESC [ 7 9 C),
// and one of them is always a candidate, so writing through cells that
// already show the right glyphs can only win while it is shorter than that.
constexpr std::size_t kLongestColumnMove = 5;

// The program scrolls one row a step and moves the credit one cell a step; a
// frame that the terminal took late can carry a few steps at once.  Shifts
// further than this are not looked for, since each distance tried costs a
// scan of the whole screen (rows) or another trial of the row (cells).
constexpr int kFarthestMatchedShift = 3;
constexpr int kFarthestSideways = 3;

// Painting colour by colour saves colour changes, which pays only when a
// frame writes much of the screen; for fewer cells the row-by-row order
// already changes colour seldom, and the trials would only cost time.
constexpr int kFewestCellsToGroup = 400;

// ---------------------------------------------------------------------------
// Comparing what the terminal shows with the model
// ---------------------------------------------------------------------------

// Two cells look the same when their glyph and background agree and, for
// anything but a blank, their foreground and blink too.
// (The attribute is all foreground, background and blink, so for a glyph
// that is the whole byte and for a blank the background's bits.)
bool looks_same(const Cell& shown, const Cell& wanted) {
    if (shown.glyph != wanted.glyph || shown.glyph == 0) return false;  // 0: unknown
    const unsigned differ = static_cast<unsigned>(shown.attribute ^ wanted.attribute);
    constexpr unsigned kBackgroundBits = make_attribute(0, 7);
    return (differ & (wanted.glyph == ' ' ? kBackgroundBits : 0xFFu)) == 0;
}

// The same bytes look the same: the quick answer for most rows.  (The
// model never holds glyph 0, the record's "unknown".)
bool rows_identical(const Terminal& t, int shown_row, const Screen& screen, int wanted_row) {
    return std::memcmp(&t.cells[cell_index(1, shown_row)], &screen.at(1, wanted_row), kColumns * sizeof(Cell)) == 0;
}

bool row_looks_same(const Terminal& t, int shown_row, const Screen& screen, int wanted_row) {
    if (rows_identical(t, shown_row, screen, wanted_row)) return true;
    for (int x = 1; x <= kColumns; ++x)
        if (!looks_same(t.cells[cell_index(x, shown_row)], screen.at(x, wanted_row))) return false;
    return true;
}

int first_difference(const Terminal& t, const Screen& screen, int y) {
    if (rows_identical(t, y, screen, y)) return 0;
    for (int x = 1; x <= kColumns; ++x)
        if (!looks_same(t.cells[cell_index(x, y)], screen.at(x, y))) return x;
    return 0;
}

// A glyph as the terminal's character set spells it.
void append_glyph(std::string& out, OutputProfile profile, std::uint8_t glyph) {
    if (profile.charset == Charset::Utf8) {
        append_utf8(out, glyph);
    } else if (glyph < 32 || glyph == 127) {
        out += '?';  // a raw control byte would act, not show
    } else {
        out += static_cast<char>(glyph);
    }
}

int glyph_size(OutputProfile profile, std::uint8_t glyph) {
    if (profile.charset != Charset::Utf8) return 1;
    static const std::array<std::uint8_t, 256> kUtf8Sizes = [] {
        std::array<std::uint8_t, 256> sizes{};
        for (int g = 0; g < 256; ++g) {
            std::string s;
            append_utf8(s, static_cast<std::uint8_t>(g));
            sizes[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>(s.size());
        }
        return sizes;
    }();
    return kUtf8Sizes[glyph];
}

// REP where the terminal said it repeats this glyph: tmux repeats only
// plain ASCII and silently drops anything else.
bool can_repeat(OutputProfile profile, std::uint8_t glyph) {
    switch (profile.repeat) {
        case Repeat::None: return false;
        case Repeat::AsciiOnly: return glyph >= 32 && glyph < 127;
        case Repeat::Any: return true;
    }
    return false;
}

// The length of a counted sequence (ESC [ n final), n = 1 left out.
int counted_size(int n) { return n == 1 ? 3 : 3 + static_cast<int>(std::to_string(n).size()); }

// One row of the record and the cursor, colours and scroll region around
// it: what a trial on that row can change, saved so that the trial can be
// taken back.
struct RowState {
    std::array<Cell, kColumns> cells;
    int cursor_x, cursor_y;
    bool pending_wrap, attribute_known;
    Attribute attribute;
    int region_top, region_bottom;
    bool region_known, region_set;
};

RowState save_row(const Terminal& t, int y) {
    RowState s{{},          t.cursor_x,   t.cursor_y,      t.pending_wrap, t.attribute_known,
               t.attribute, t.region_top, t.region_bottom, t.region_known, t.region_set};
    std::copy_n(t.cells.begin() + cell_index(1, y), kColumns, s.cells.begin());
    return s;
}

void restore_row(Terminal& t, int y, const RowState& s) {
    std::copy(s.cells.begin(), s.cells.end(), t.cells.begin() + cell_index(1, y));
    t.cursor_x = s.cursor_x;
    t.cursor_y = s.cursor_y;
    t.pending_wrap = s.pending_wrap;
    t.attribute_known = s.attribute_known;
    t.attribute = s.attribute;
    t.region_top = s.region_top;
    t.region_bottom = s.region_bottom;
    t.region_known = s.region_known;
    t.region_set = s.region_set;
}

// A few candidate strings without a heap allocation each (each fits in the
// string's own small buffer).
class Ways {
public:
    void add(std::string s) {
        if (count_ < ways_.size()) ways_[count_++] = std::move(s);
    }
    const std::string* begin() const { return ways_.data(); }
    const std::string* end() const { return ways_.data() + count_; }

private:
    std::array<std::string, 6> ways_;
    std::size_t count_ = 0;
};

// ---------------------------------------------------------------------------
// The writer: emits sequences and keeps the record in step
// ---------------------------------------------------------------------------

class Writer {
public:
    Writer(OutputProfile profile, Terminal& t, std::string& out) : profile_(profile), t_(t), out_(out) {}

    const OutputProfile& profile() const { return profile_; }
    const Terminal& record() const { return t_; }
    std::size_t bytes() const { return out_.size(); }

    void set_attribute(Attribute a) {
        seq::change_attribute(out_, profile_.colors, t_.attribute_known, t_.attribute, a);
        t_.attribute = a;
        t_.attribute_known = true;
    }

    // A blank shows only its background, so its foreground may stay as it is.
    void set_attribute_for(const Cell& c) {
        if (c.glyph == ' ' && t_.attribute_known && background_of(t_.attribute) == background_of(c.attribute) &&
            !blink_of(t_.attribute)) {
            return;
        }
        set_attribute(c.attribute);
    }

    // Writes a cell at the cursor, which must stand at (x, y).
    void put(int x, int y, const Cell& c) {
        set_attribute_for(c);
        put_glyph(x, y, c.glyph);
        keep_as_wanted(x, y, c);
    }

    // A blank shows only its background, so where the record's blank looks
    // like the model's it takes the model's bytes: whole rows then compare
    // equal with memcmp, which is most of the search's time saved.
    void keep_as_wanted(int x, int y, const Cell& wanted) {
        Cell& shown = t_.cells[cell_index(x, y)];
        if (shown.glyph == ' ' && looks_same(shown, wanted)) shown = wanted;
    }

    // Writes a glyph in the current attributes at the cursor, at (x, y).
    void put_glyph(int x, int y, std::uint8_t glyph) {
        append_glyph(glyph);
        t_.cells[cell_index(x, y)] = Cell{glyph, t_.attribute};
        written_up_to(x);
    }

    // REP: `n` more of the glyph just written at (x, y), which it must
    // follow directly.  The caller keeps it within the row.
    void repeat(int x, int y, int n) {
        seq::repeat_glyph(out_, n);
        const Cell c = t_.cells[cell_index(x, y)];
        for (int i = 1; i <= n; ++i) t_.cells[cell_index(x + i, y)] = c;
        written_up_to(x + n);
    }

    // Writes `glyphs` from the cursor at (x, y) on, in the current
    // attributes, a run of one glyph as one glyph and REP where that is
    // shorter.
    void write_span(int x, int y, const std::uint8_t* glyphs, int n) {
        for (int i = 0; i < n;) {
            put_glyph(x + i, y, glyphs[i]);
            int more = 0;
            while (i + more + 1 < n && glyphs[i + more + 1] == glyphs[i]) ++more;
            if (more > 0 && repeat_pays(glyphs[i], more, x + i)) {
                repeat(x + i, y, more);
                i += more + 1;
            } else {
                ++i;
            }
        }
    }

    // Whether REP is allowed and shorter for `more` repeats of a glyph
    // written at column x.  REP stays clear of the last two columns: an
    // ANSI.SYS cursor wraps on reaching column 80, and libvterm takes a REP
    // that ends in column 79 as having reached the margin, so that the next
    // glyph wraps to the next row.
    bool repeat_pays(std::uint8_t glyph, int more, int x) const {
        if (!can_repeat(profile_, glyph)) return false;
        if (x + more > kColumns - 2) return false;
        return counted_size(more) < more * glyph_size(profile_, glyph);
    }

    // (80, 25) with an ANSI.SYS cursor, which stands there: writing the cell
    // plainly would wrap and scroll the whole screen up.  A blank is erased
    // in place; a glyph is written at (79, 25) and pushed on into (80, 25)
    // by an inserted character (ICH), and (79, 25) is written again.  The
    // cursor ends at (80, 25) with nothing pending.  Without ICH a glyph
    // there cannot be written safely at all, so it is left as it is: the
    // program never puts one there.
    void put_last_cell(const Cell& last, const Cell& before_last) {
        // Without back-colour erase a blank goes the glyph's way, where ICH
        // allows: the erased cell would show the default background.
        if (last.glyph == ' ' && (profile_.erase_fills_background || !profile_.char_edit)) {
            set_attribute_for(last);
            out_ += seq::kEraseToLineEnd;
            t_.cells[cell_index(kColumns, kRows)] = Cell{' ', t_.attribute};
            return;
        }
        if (!profile_.char_edit) return;
        seq::cursor_backward(out_, 1);
        set_attribute_for(last);
        append_glyph(last.glyph);
        t_.cells[cell_index(kColumns, kRows)] = Cell{last.glyph, t_.attribute};
        seq::cursor_backward(out_, 1);
        seq::insert_characters(out_, 1);
        set_attribute_for(before_last);
        append_glyph(before_last.glyph);
        t_.cells[cell_index(kColumns - 1, kRows)] = Cell{before_last.glyph, t_.attribute};
        t_.cursor_x = kColumns;
        t_.pending_wrap = false;
    }

    // The shortest bytes that take the cursor to (x, y), sent or not.
    std::string move_bytes(int x, int y, const Screen& screen) const {
        std::string best;
        if (t_.cursor_x == x && t_.cursor_y == y && !t_.pending_wrap) return best;
        seq::cursor_position(best, x, y);
        if (t_.cursor_y != 0 && t_.cursor_x != 0) relative_move(best, x, y, screen);
        return best;
    }

    void move_to(int x, int y, const Screen& screen) {
        out_ += move_bytes(x, y, screen);
        t_.cursor_x = x;
        t_.cursor_y = y;
        t_.pending_wrap = false;
    }

    void erase_screen(Attribute a, const Screen& screen) {
        set_attribute(a);
        out_ += seq::kEraseScreen;
        t_.cells.fill(blank());
        for (int y = 1; y <= kRows; ++y)
            for (int x = 1; x <= kColumns; ++x) keep_as_wanted(x, y, screen.at(x, y));
        if (profile_.ansi_sys_cursor) {  // ANSI.SYS homes the cursor, a VT terminal leaves it
            t_.cursor_x = 0;
            t_.cursor_y = 0;
            t_.pending_wrap = false;
        }
    }

    void erase_to_line_end(int x, int y, const Cell& wanted, const Screen& screen) {
        move_to(x, y, screen);
        set_attribute_for(wanted);
        out_ += seq::kEraseToLineEnd;
        for (int i = x; i <= kColumns; ++i) {
            t_.cells[cell_index(i, y)] = blank();
            keep_as_wanted(i, y, screen.at(i, y));
        }
    }

    // ECH: n cells from the cursor at (x, y) blanked; the cursor stays.
    void erase_cells(int x, int y, int n) {
        seq::erase_characters(out_, n);
        for (int i = 0; i < n; ++i) t_.cells[cell_index(x + i, y)] = blank();
    }

    // ICH (n > 0) or DCH (n < 0) of |n| cells at (x, y): the rest of the row
    // moves right or left, and the cells that open up are blank.
    // libvterm ignores both outside the scroll region, so a row below a
    // region kept for the rows above has the region reset first.
    void shift_cells(int x, int y, int n, const Screen& screen) {
        if (y < t_.region_top || y > t_.region_bottom) region_reaching(1, kRows);
        move_to(x, y, screen);
        const auto row = t_.cells.begin() + cell_index(1, y);
        const int count = n > 0 ? n : -n;
        if (n > 0) {
            if (screen.at(x, y).glyph == ' ') set_attribute_for(screen.at(x, y));
            seq::insert_characters(out_, count);
            std::copy_backward(row + (x - 1), row + (kColumns - count), row + kColumns);
            std::fill(row + (x - 1), row + (x - 1 + count), blank());
        } else {
            seq::delete_characters(out_, count);
            std::copy(row + (x - 1 + count), row + kColumns, row + (x - 1));
            std::fill(row + (kColumns - count), row + kColumns, blank());
        }
    }

    // Shifts rows top..bottom by n: n > 0 moves their content up (lines
    // deleted at the top), n < 0 down (lines inserted at the top).  Rows that
    // open up are blank in the current background, as the terminal fills them.
    // Above row 25 this takes a scroll region (one from row 1, or one of
    // these rows alone) or a delete and an insert that put the rows below
    // back, whichever is shorter.
    //
    // No line leaves the top of row 1: a terminal keeps the lines that
    // leave a region starting there in its scrollback, which is the user's
    // (xterm and xterm.js on a line feed, libvterm and xterm with a scroll
    // bar on DL there too).  A shift up from row 1 shifts the rows from row
    // 2 instead, and the cell updates write row 1 afresh.
    void shift_rows(int top, int bottom, int n, const Screen& screen) {
        if (n > 0 && top == 1) {
            if (bottom == 1) return;
            top = 2;
        }
        if (bottom == kRows) {
            region_reaching(top, kRows);
            // Down only: a shift up of the whole screen keeps to DL.
            if (!(n < 0 && scroll_at_region_edge(top, bottom, n, screen))) lines_at(top, n, screen);
            apply_shift(top, bottom, n);
            return;
        }
        Terminal by_lines = t_;
        std::string lines_out;
        Writer(profile_, by_lines, lines_out).shift_by_lines(top, bottom, n, screen);
        Terminal best = by_lines;
        std::string best_out = std::move(lines_out);
        if (profile_.scroll_region) {
            for (bool own : {false, true}) {
                if (own && top == 1) continue;
                Terminal by_region = t_;
                std::string region_out;
                Writer(profile_, by_region, region_out).shift_in_region(top, bottom, n, screen, own);
                // Ties go to the region from row 1, which the next frames share.
                if (region_out.size() > best_out.size() || (own && region_out.size() == best_out.size())) continue;
                best = by_region;
                best_out = std::move(region_out);
            }
        }
        t_ = best;
        out_ += best_out;
    }

    void delete_line_at(int row, const Screen& screen) { shift_rows(row, kRows, 1, screen); }
    void insert_line_at(int row, const Screen& screen) { shift_rows(row, kRows, -1, screen); }

    // A region is kept while the frames shift lines in it.  The first frame
    // that changes the screen without gives it up, so that the rows below it
    // take ICH and DCH (which libvterm ignores outside the region) without
    // each frame weighing the reset against its own few bytes.
    void give_up_unused_region() {
        if (t_.region_used || region_is_whole(t_) || out_.empty()) return;
        reset_region();
    }

    // Sets rows 1 to 25 as the scroll region, whatever it was.
    void reset_region() {
        seq::scroll_region(out_, 1, kRows);
        region_was_set(1, kRows);
    }

    void cursor_visibility(bool visible) {
        if (t_.cursor_visible_known && t_.cursor_visible == visible) return;
        if (profile_.cursor_visibility) out_ += visible ? seq::kCursorShow : seq::kCursorHide;
        t_.cursor_visible = visible;
        t_.cursor_visible_known = true;
    }

    bool ansi_sys_cursor() const { return profile_.ansi_sys_cursor; }

private:
    void append_glyph(std::uint8_t glyph) { console::append_glyph(out_, profile_, glyph); }

    // What the terminal fills erased and opened cells with: blanks in the
    // current colours, unknown ones when those are unknown or when the
    // terminal fills them with its default background (no back-colour
    // erase), so that the cell updates write them as spaces.
    Cell blank() const {
        return t_.attribute_known && profile_.erase_fills_background ? Cell{' ', t_.attribute} : Cell{0, 0};
    }

    // Where the cursor stands after a glyph was written at column x.
    void written_up_to(int x) {
        if (x == kColumns && profile_.ansi_sys_cursor) {
            // An ANSI.SYS terminal has gone on to the next row, a VT one has
            // not: only an absolute move is safe for both.
            t_.cursor_x = 0;
            t_.cursor_y = 0;
            t_.pending_wrap = false;
        } else if (x == kColumns) {
            // The terminal holds the cursor in the last column until the next
            // character; only an absolute move or a carriage return is safe.
            t_.cursor_x = kColumns;
            t_.pending_wrap = true;
        } else {
            t_.cursor_x = x + 1;
        }
    }

    // Writing through cells that already show the wanted glyph in the current
    // attributes is often shorter than a cursor move.
    bool overwrite_through(std::string& s, int from, int to, int y, const Screen& screen) const {
        if (!t_.attribute_known) return false;
        for (int x = from; x < to; ++x) {
            const Cell& wanted = screen.at(x, y);
            if (!looks_same(t_.cells[cell_index(x, y)], wanted)) return false;
            if (!looks_same(Cell{wanted.glyph, t_.attribute}, wanted)) return false;
            console::append_glyph(s, profile_, wanted.glyph);
            if (s.size() > kLongestColumnMove) return false;
        }
        return true;
    }

    // The ways of getting from column from_x to to_x on row y, once the
    // cursor is on that row.
    Ways horizontals(int from_x, int to_x, int y, const Screen& screen) const {
        Ways ways;
        const bool cr = profile_.lone_cr_lf;
        if (to_x == from_x) {
            ways.add("");
            return ways;
        }
        if (to_x == 1 && cr) {
            ways.add(std::string(1, seq::kCarriageReturn));
            return ways;
        }
        std::string s;
        if (to_x > from_x) {
            seq::cursor_forward(s, to_x - from_x);
            std::string through;
            if (overwrite_through(through, from_x, to_x, y, screen)) ways.add(std::move(through));
        } else {
            seq::cursor_backward(s, from_x - to_x);
            // Backspaces while they are shorter than CUB.
            if (from_x - to_x < static_cast<int>(s.size()))
                ways.add(std::string(static_cast<std::size_t>(from_x - to_x), seq::kBackspace));
        }
        ways.add(std::move(s));
        if (cr) {
            std::string via_cr(1, seq::kCarriageReturn);
            seq::cursor_forward(via_cr, to_x - 1);
            ways.add(std::move(via_cr));
            std::string cr_through(1, seq::kCarriageReturn);
            if (overwrite_through(cr_through, 1, to_x, y, screen)) ways.add(std::move(cr_through));
        }
        if (profile_.line_moves) {
            std::string cha;
            seq::cursor_column(cha, to_x);
            ways.add(std::move(cha));
        }
        return ways;
    }

    // CUU and CUD stop at a margin of the scroll region they start in (or
    // above, for CUD), and a line feed at the bottom margin scrolls: only
    // moves that stay clear of that are relative.
    bool vertical_is_safe(int from_y, int to_y) const {
        if (to_y > from_y) return !(from_y <= t_.region_bottom && to_y > t_.region_bottom);
        if (to_y < from_y) return !(from_y >= t_.region_top && to_y < t_.region_top);
        return true;
    }

    Ways verticals(int from_y, int to_y) const {
        Ways ways;
        if (to_y == from_y) {
            ways.add("");
            return ways;
        }
        std::string s;
        if (to_y > from_y) {
            seq::cursor_down(s, to_y - from_y);
            // Line feeds while they are no longer than CUD.
            if (profile_.bare_line_feed && profile_.lone_cr_lf && to_y - from_y <= static_cast<int>(s.size()))
                ways.add(std::string(static_cast<std::size_t>(to_y - from_y), seq::kLineFeed));
        } else {
            seq::cursor_up(s, from_y - to_y);
        }
        ways.add(std::move(s));
        if (profile_.line_moves) {
            std::string vpa;
            seq::cursor_row(vpa, to_y);
            ways.add(std::move(vpa));
        }
        return ways;
    }

    // Replaces `best` with the shortest relative way from the known cursor
    // to (x, y), when there is a shorter one.
    void relative_move(std::string& best, int x, int y, const Screen& screen) const {
        // A CR LF pair is a new line everywhere, also where a lone CR or LF
        // is not taken as a move.
        if (x == 1 && y == t_.cursor_y + 1 && profile_.bare_line_feed && vertical_is_safe(t_.cursor_y, y) &&
            best.size() > 2) {
            best = {seq::kCarriageReturn, seq::kLineFeed};
        }
        if (!vertical_is_safe(t_.cursor_y, y)) return;
        int from_x = t_.cursor_x;
        std::string prefix;
        if (t_.pending_wrap) {
            // From a pending wrap only a carriage return is sure to land
            // where it says on every terminal.
            if (!profile_.lone_cr_lf) return;
            prefix = std::string(1, seq::kCarriageReturn);
            from_x = 1;
        }
        const Ways hs = horizontals(from_x, x, y, screen);
        for (const std::string& v : verticals(t_.cursor_y, y)) {
            for (const std::string& h : hs) {
                if (prefix.size() + v.size() + h.size() < best.size()) best = prefix + v + h;
            }
        }
    }

    // DL or IL of |n| lines at row `row`, acting down to the region's bottom.
    void lines_at(int row, int n, const Screen& screen) {
        move_to(1, row, screen);
        t_.region_used = true;
        if (n > 0) seq::delete_lines(out_, n);
        else
            seq::insert_lines(out_, -n);
    }

    // The region scrolled from its edge, leaving the cursor's column alone:
    // n > 0 by line feeds at its bottom (up a line each), n < 0 by reverse
    // indexes at its top (down a line each).  From the edge row, where the
    // frame before ended as a rule (the information page's cursor, the
    // credit's falling fragment), that is one or two bytes against a move to
    // column 1 and DL or IL.  Taken when it is the shorter.  Bare line feeds
    // only where the terminal moves straight down on them; the reverse index
    // only to xterm-class terminals, since the BBS terminals' entries do not
    // list it.
    bool scroll_at_region_edge(int top, int bottom, int n, const Screen& screen) {
        const bool up = n > 0;
        const bool allowed =
            up ? profile_.bare_line_feed && profile_.lone_cr_lf : profile_.line_moves && profile_.scroll_region;
        if (n == 0 || !allowed || top != t_.region_top || !t_.region_known) return false;
        if (up && top == 1) return false;  // the line would go to the scrollback
        const int count = up ? n : -n;
        std::string by_lines = move_bytes(1, top, screen);
        if (up) seq::delete_lines(by_lines, count);
        else
            seq::insert_lines(by_lines, count);
        const int x = t_.cursor_x != 0 && !t_.pending_wrap ? t_.cursor_x : 1;
        const int edge = up ? bottom : top;
        std::string by_edge = move_bytes(x, edge, screen);
        for (int i = 0; i < count; ++i) by_edge += up ? std::string(1, seq::kLineFeed) : seq::kReverseIndex;
        if (by_edge.size() >= by_lines.size()) return false;
        out_ += by_edge;
        t_.cursor_x = x;
        t_.cursor_y = edge;
        t_.pending_wrap = false;
        t_.region_used = true;
        return true;
    }

    // Makes the scroll region end at `bottom` and take in row `row`, so that
    // a line shift at that row acts down to there.  A region that already
    // does is kept; a new one starts at row 1 so that the next frames can
    // shift any rows above.
    void region_reaching(int row, int bottom) {
        if (t_.region_known && t_.region_top <= row && t_.region_bottom == bottom) return;
        seq::scroll_region(out_, 1, bottom);
        region_was_set(1, bottom);
    }

    // Makes the scroll region exactly rows top..bottom.
    void region_of(int top, int bottom) {
        if (t_.region_known && t_.region_top == top && t_.region_bottom == bottom) return;
        seq::scroll_region(out_, top, bottom);
        region_was_set(top, bottom);
    }

    void region_was_set(int top, int bottom) {
        t_.region_top = top;
        t_.region_bottom = bottom;
        t_.region_known = true;
        t_.region_set = true;
        t_.cursor_x = 1;  // DECSTBM homes the cursor
        t_.cursor_y = 1;
        t_.pending_wrap = false;
    }

    // In a region from row 1 (or a kept one from above `top`), or with `own`
    // in one of rows top..bottom alone, where the edge scroll can act.
    void shift_in_region(int top, int bottom, int n, const Screen& screen, bool own) {
        if (own) region_of(top, bottom);
        else
            region_reaching(top, bottom);
        if (!scroll_at_region_edge(top, bottom, n, screen)) lines_at(top, n, screen);
        apply_shift(top, bottom, n);
        // An ANSI.SYS cursor wraps as soon as it writes column 80, which at
        // the region's bottom would scroll it: there the region goes at once.
        if (profile_.ansi_sys_cursor) reset_region();
    }

    // The rows below `bottom` go up and come back down again unchanged.
    void shift_by_lines(int top, int bottom, int n, const Screen& screen) {
        region_reaching(top, kRows);
        const int count = n > 0 ? n : -n;
        if (n > 0) {
            lines_at(top, count, screen);
            lines_at(bottom - count + 1, -count, screen);
        } else {
            lines_at(bottom - count + 1, count, screen);
            lines_at(top, -count, screen);
        }
        apply_shift(top, bottom, n);
    }

    void apply_shift(int top, int bottom, int n) {
        auto row_begin = [&](int y) { return t_.cells.begin() + cell_index(1, y); };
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

    OutputProfile profile_;
    Terminal& t_;
    std::string& out_;
};

// ---------------------------------------------------------------------------
// Cell updates, row by row
// ---------------------------------------------------------------------------

// Writes the differing cell at (x, y), where the cursor stands, and the run
// of like cells after it, and returns the last column done.  When the cells after it want the same glyph in the
// same colours, REP or (for blanks) ECH may do the run in fewer bytes than
// writing it out; the cells in the run that already look right only make
// the run longer.
int write_run(Writer& w, const Terminal& t, int x, int y, int end, const Screen& screen) {
    const Cell& wanted = screen.at(x, y);
    w.set_attribute_for(wanted);
    const Cell as_written{wanted.glyph, t.attribute};
    const OutputProfile& profile = w.profile();
    int last = x;
    for (int k = x + 1; k <= end; ++k) {
        const Cell& c = screen.at(k, y);
        if (c.glyph != wanted.glyph || !looks_same(as_written, c)) break;
        if (!looks_same(t.cells[cell_index(k, y)], c)) last = k;
    }
    const int more = last - x;
    if (more == 0) {
        w.put(x, y, wanted);
        return x;
    }
    const int size = glyph_size(profile, wanted.glyph);
    const int written = (more + 1) * size;
    const int repeated = w.repeat_pays(wanted.glyph, more, x) ? size + counted_size(more) : written;
    // ECH leaves the cursor where it was: the move past the run counts too.
    const int erased = profile.char_edit && profile.erase_fills_background && wanted.glyph == ' '
                           ? 2 * counted_size(more + 1)
                           : written;
    if (erased < std::min(written, repeated)) {
        w.erase_cells(x, y, more + 1);
        return last;
    }
    w.put(x, y, wanted);
    if (repeated < written) {
        w.repeat(x, y, more);
        return last;
    }
    // Cell by cell, so that the run is looked at once.
    for (int k = x + 1; k <= last; ++k) {
        if (looks_same(t.cells[cell_index(k, y)], screen.at(k, y))) continue;
        w.move_to(k, y, screen);
        w.put(k, y, screen.at(k, y));
    }
    return last;
}

// Brings one row up to date, cell by cell, finishing with an erase to the
// end of the line when the row's tail is blank and `try_erase` asks for it.
// Stops early, the row unfinished, once the bytes pass `limit`: the trial
// has lost by then.
// Only columns from..to are done (the erase only when `to` is column 80).
bool update_row(Writer& w, const Terminal& t, int y, const Screen& screen, bool try_erase, std::size_t limit,
                int from = 1, int to = kColumns) {
    int first_diff = first_difference(t, screen, y);
    if (first_diff == 0) return true;
    first_diff = std::max(first_diff, from);
    // An erase that leaves the default background does not finish the row.
    if (to < kColumns || !w.profile().erase_fills_background) try_erase = false;

    // The blank tail: from tail_x to column 80 the row is blanks of one background.
    int tail_x = kColumns + 1;
    const Cell last = screen.at(kColumns, y);
    if (last.glyph == ' ') {
        tail_x = kColumns;
        while (tail_x > 1) {
            const Cell c = screen.at(tail_x - 1, y);
            if (c.glyph != ' ' || background_of(c.attribute) != background_of(last.attribute)) break;
            --tail_x;
        }
    }
    int erase_from = 0;
    if (try_erase && tail_x <= kColumns) {
        for (int x = std::max(tail_x, first_diff); x <= kColumns; ++x) {
            if (!looks_same(t.cells[cell_index(x, y)], screen.at(x, y))) {
                erase_from = x;
                break;
            }
        }
    }
    const int write_end = erase_from ? erase_from - 1 : to;
    const bool last_cell_row = y == kRows && w.ansi_sys_cursor();
    for (int x = first_diff; x <= write_end; ++x) {
        const Cell& wanted = screen.at(x, y);
        if (looks_same(t.cells[cell_index(x, y)], wanted)) continue;
        if (w.bytes() > limit) return false;
        w.move_to(x, y, screen);
        if (last_cell_row && x == kColumns) w.put_last_cell(wanted, screen.at(x - 1, y));
        else
            x = write_run(w, t, x, y, last_cell_row ? std::min(write_end, kColumns - 1) : write_end, screen);
    }
    if (erase_from) w.erase_to_line_end(erase_from, y, screen.at(erase_from, y), screen);
    return true;
}

// Whether shifting the row's cells from x on by n (ICH for n > 0, DCH for
// n < 0) would leave clearly fewer cells to write, taking the opened cells
// as right where blanks are wanted.  Only a hint for which trials to run.
bool sideways_helps(const Terminal& t, const Screen& screen, int x, int y, int n) {
    // A quick look first: the first glyph wanted from x on must be there,
    // n cells away.
    int glyph_x = x;
    while (glyph_x <= kColumns && screen.at(glyph_x, y).glyph == ' ') ++glyph_x;
    const int source = glyph_x - n;
    if (glyph_x > kColumns || source < x || source > kColumns) return false;
    if (!looks_same(t.cells[cell_index(source, y)], screen.at(glyph_x, y))) return false;
    int before = 0, after = 0;
    for (int k = x; k <= kColumns; ++k) {
        const Cell& wanted = screen.at(k, y);
        before += !looks_same(t.cells[cell_index(k, y)], wanted);
        const int from = k - n;
        const bool opened = n > 0 ? from < x : from > kColumns;
        if (opened) after += wanted.glyph != ' ';
        else
            after += !looks_same(t.cells[cell_index(from, y)], wanted);
    }
    // ICH and DCH cost three bytes and each cell spared at least one.
    return after + 3 < before;
}

// Where the row's last stretch of differing cells begins.
int last_stretch(const Terminal& t, const Screen& screen, int y) {
    int x = kColumns;
    while (x >= 1 && looks_same(t.cells[cell_index(x, y)], screen.at(x, y))) --x;
    while (x > 1 && !looks_same(t.cells[cell_index(x - 1, y)], screen.at(x - 1, y))) --x;
    return x;
}

// Brings row y up to date in the shortest of its trials: with and without
// the erase to the line end, each also after a sideways shift of the row's
// cells.  A trial changes one row and the cursor and colours, so only those
// are saved and put back.  A trial stops once it passes the best so far or
// `limit`; when all do, the row is left unfinished and the plan has lost.
bool update_row_shortest(Writer& w, Terminal& t, std::string& out, const Screen& screen, int y, std::size_t limit) {
    const int first = first_difference(t, screen, y);
    if (first == 0) return true;
    const RowState before = save_row(t, y);
    const std::size_t start = out.size();
    std::string best;
    RowState best_state{};
    bool found = false;
    auto trial = [&](auto&& steps) {
        restore_row(t, y, before);
        out.resize(start);
        if (!steps(found ? std::min(limit, start + best.size()) : limit)) return;  // stopped early
        if (found && out.size() - start >= best.size()) return;
        best.assign(out, start);
        best_state = save_row(t, y);
        found = true;
    };
    // The trials worth making, judged on the row as it was.
    const int split = last_stretch(t, screen, y);
    std::array<bool, 2 * kFarthestSideways + 1> helps{};
    for (int n = -kFarthestSideways; n <= kFarthestSideways && w.profile().char_edit; ++n)
        helps[n + kFarthestSideways] =
            n != 0 && first + std::abs(n) <= kColumns && sideways_helps(t, screen, first, y, n);
    for (bool erase : {false, true}) trial([&](std::size_t stop) { return update_row(w, t, y, screen, erase, stop); });
    // The last stretch of differing cells first, then the rest: shorter when
    // the cursor already stands past that stretch on this row, as after the
    // information page's scroll by line feed.
    if (split > first && before.cursor_y == y && before.cursor_x >= split) {
        for (bool erase : {false, true}) {
            trial([&](std::size_t stop) {
                return update_row(w, t, y, screen, erase, stop, split) &&
                       update_row(w, t, y, screen, false, stop, 1, split - 1);
            });
        }
    }
    // The shift at the first differing cell, and at the cursor when it
    // stands before that on the row: where only blanks lie between, the
    // shift there does the same and spares the move (the credit's flights
    // then cost one ICH or DCH a step).  Also at the start of the blanks
    // before the first differing cell, tried first so that it wins a tie:
    // the cursor then stays at a column that the next step of a flight
    // shifts at again, with no move (a leftward flight would otherwise
    // need a BS a step to follow its run).
    int at[3] = {0, first, 0};
    if (before.cursor_y == y && !before.pending_wrap && before.cursor_x >= 1 && before.cursor_x < first)
        at[2] = before.cursor_x;
    int blanks_from = first;
    while (blanks_from > 1 && screen.at(blanks_from - 1, y).glyph == ' ' &&
           looks_same(t.cells[cell_index(blanks_from - 1, y)], screen.at(blanks_from - 1, y)))
        --blanks_from;
    if (blanks_from != first && blanks_from != at[2]) at[0] = blanks_from;
    for (int n = -kFarthestSideways; n <= kFarthestSideways; ++n) {
        if (!helps[n + kFarthestSideways]) continue;
        for (int x : at) {
            if (x == 0) continue;
            for (bool erase : {false, true}) {
                trial([&](std::size_t stop) {
                    w.shift_cells(x, y, n, screen);
                    return update_row(w, t, y, screen, erase, stop);
                });
            }
        }
    }
    if (!found) {  // every trial passed the limit: the plan has lost
        out.resize(start);
        return false;
    }
    restore_row(t, y, best_state);
    out.resize(start);
    out += best;
    return true;
}

// Every row brought up to date.  Gives up, returning false, once the bytes
// pass `budget`: the plan can no longer win.
bool update_cells(Writer& w, Terminal& t, std::string& out, const Screen& screen, std::ptrdiff_t budget) {
    for (int y = 1; y <= kRows; ++y) {
        if (static_cast<std::ptrdiff_t>(out.size()) > budget) return false;
        const std::size_t limit = budget == PTRDIFF_MAX ? SIZE_MAX - 1 : static_cast<std::size_t>(budget);
        if (!update_row_shortest(w, t, out, screen, y, limit)) return false;
    }
    return static_cast<std::ptrdiff_t>(out.size()) <= budget;
}

// ---------------------------------------------------------------------------
// Painting colour by colour
// ---------------------------------------------------------------------------

// The differing cells painted one attribute at a time, in `passes` order,
// so that each attribute is set once.  A blank goes with the first pass of
// its background.  Between two cells of a pass the cursor writes through
// cells that a later pass paints anyway and cells that stay right, when
// that is shorter than a move.
void paint_by_attribute(Writer& w, const Screen& screen, const std::vector<Attribute>& passes) {
    const Terminal& t = w.record();
    const OutputProfile& profile = w.profile();
    std::array<int, kColumns * kRows> pass_of{};
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = screen.at(x, y);
            int& p = pass_of[cell_index(x, y)];
            p = -1;
            if (looks_same(t.cells[cell_index(x, y)], c)) continue;
            if (y == kRows && x == kColumns && w.ansi_sys_cursor()) continue;  // left to put_last_cell
            for (std::size_t i = 0; i < passes.size() && p < 0; ++i) {
                const bool fits =
                    c.glyph == ' ' ? background_of(passes[i]) == background_of(c.attribute) : passes[i] == c.attribute;
                if (fits) p = static_cast<int>(i);
            }
        }
    }
    std::vector<std::uint8_t> span;
    for (int p = 0; p < static_cast<int>(passes.size()); ++p) {
        const Attribute pen = passes[p];
        for (int y = 1; y <= kRows; ++y) {
            for (int x = 1; x <= kColumns; ++x) {
                if (pass_of[cell_index(x, y)] != p) continue;
                // The span from x: this pass's cells and the gaps between
                // them, while a gap costs less than a move over it.
                span.assign(1, screen.at(x, y).glyph);
                int end = x, gap_bytes = 0;
                // Repeats of the span's last glyph in the gap, not yet paid
                // for: REP or the glyphs themselves, whichever is shorter.
                int repeats = 0;
                const auto gap_cost = [&] {
                    if (repeats == 0) return gap_bytes;
                    return gap_bytes + std::min(repeats * glyph_size(profile, span.back()), counted_size(repeats));
                };
                for (int k = x + 1; k <= kColumns; ++k) {
                    const int q = pass_of[cell_index(k, y)];
                    const Cell& c = screen.at(k, y);
                    if (q == p) {
                        // Through the gap only where that is shorter than CUF
                        // over it.  A run of repeats that goes on into this
                        // cell is one REP with the run after it, paid for there.
                        const bool run_goes_on = repeats > 0 && c.glyph == span.back();
                        const int through = run_goes_on ? gap_bytes : gap_cost();
                        if (k - end > 1 && through >= counted_size(k - end - 1)) break;
                        span.push_back(c.glyph);
                        end = k;
                        gap_bytes = 0;
                        repeats = 0;
                        continue;
                    }
                    const bool later = q > p;
                    if (!later && !looks_same(Cell{c.glyph, pen}, c)) break;
                    // A cell that a later pass paints takes the glyph before
                    // (REP may take the run on) or else the cheapest, a blank.
                    const std::uint8_t g = !later ? c.glyph : can_repeat(profile, span.back()) ? span.back() : ' ';
                    if (g == span.back() && can_repeat(profile, g)) {
                        ++repeats;
                    } else {
                        gap_bytes = gap_cost() + glyph_size(profile, g);
                        repeats = 0;
                    }
                    if (gap_bytes > static_cast<int>(kLongestColumnMove)) break;
                    span.push_back(g);
                }
                span.resize(static_cast<std::size_t>(end - x + 1));
                if (!t.attribute_known || t.attribute != pen) w.set_attribute(pen);
                w.move_to(x, y, screen);
                w.write_span(x, y, span.data(), static_cast<int>(span.size()));
                x = end;
            }
        }
    }
}

// The orders worth trying: the attributes by how many cells want them, most
// first (a later pass may overwrite an earlier one's run) and fewest first,
// and in the order they first appear.
std::vector<std::vector<Attribute>> paint_orders(const Terminal& t, const Screen& screen, int& differing) {
    std::array<int, 256> count{};
    std::vector<Attribute> seen;
    differing = 0;
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = screen.at(x, y);
            if (looks_same(t.cells[cell_index(x, y)], c)) continue;
            ++differing;
            if (count[c.attribute]++ == 0) seen.push_back(c.attribute);
        }
    }
    std::vector<Attribute> most = seen;
    std::stable_sort(most.begin(), most.end(), [&](Attribute a, Attribute b) { return count[a] > count[b]; });
    std::vector<Attribute> fewest(most.rbegin(), most.rend());
    return {most, fewest, seen};
}

// The colour to clear in: the background of most of the model's blanks.  A
// clear shows no foreground, so it keeps the terminal's, or takes that of
// the first glyph to be drawn and saves a colour change there.
Attribute clear_attribute(const Screen& screen, const Terminal& t) {
    int counts[8] = {};
    int first_fg = -1;
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = screen.at(x, y);
            if (c.glyph == ' ') ++counts[background_of(c.attribute)];
            else if (first_fg < 0)
                first_fg = foreground_of(c.attribute);
        }
    }
    const int bg = static_cast<int>(std::max_element(counts, counts + 8) - counts);
    if (t.attribute_known) return make_attribute(foreground_of(t.attribute), bg, blink_of(t.attribute));
    return make_attribute(first_fg < 0 ? 7 : first_fg, bg);
}

// One content-matched shift: the longest run of rows that the terminal shows
// `d` rows further down (d > 0) or up (d < 0) than the model wants them.
struct Match {
    int top = 0, bottom = 0, d = 0, rows = 0;
};

// Which rows already look right, found once for all the distances tried.
using RowFlags = std::array<bool, kRows + 1>;

RowFlags unchanged_rows(const Terminal& t, const Screen& screen) {
    RowFlags same{};
    for (int r = 1; r <= kRows; ++r) same[r] = row_looks_same(t, r, screen, r);
    return same;
}

Match best_shift(const Terminal& t, const Screen& screen, const RowFlags& unchanged, int d) {
    Match best;
    int run_start = 0, moved = 0;
    for (int r = 1; r <= kRows + 1; ++r) {
        const int from = r + d;
        const bool ok = r <= kRows && from >= 1 && from <= kRows && row_looks_same(t, from, screen, r);
        if (ok) {
            if (!run_start) run_start = r, moved = 0;
            if (!unchanged[r]) ++moved;
            continue;
        }
        if (run_start && moved > best.rows) {
            best.rows = moved;
            best.d = d;
            best.top = d > 0 ? run_start : run_start + d;
            best.bottom = d > 0 ? r - 1 + d : r - 1;
        }
        run_start = 0;
    }
    return best;
}

// A plan's first steps that move rows: a content-matched shift, or the
// program's own shifts replayed.
struct RowMoves {
    int rank = 0;
    Match match;
    int rows_left = 0;  // rows that differ after the moves
};

// ---------------------------------------------------------------------------
// The plan search
// ---------------------------------------------------------------------------

// Tries candidate plans and keeps the shortest.  Each plan starts from the
// terminal as it is known, takes its own first steps (a clear, row shifts),
// then brings every cell up to date and puts the cursor where it belongs.
// Plans are ranked in the order they are offered to break ties; one is given
// up as soon as its bytes show it can no longer win, since later steps only
// add bytes.
class PlanSearch {
public:
    PlanSearch(OutputProfile profile, const Terminal& start, const Screen& screen, bool cursor_visible)
        : profile_(profile), start_(start), screen_(screen), cursor_visible_(cursor_visible) {}

    // With `region_first` the plan starts by giving up a kept scroll region
    // (whose reset homes the cursor) rather than ending with that.
    template <class FirstSteps>
    void offer(int rank, FirstSteps first_steps, bool region_first = false) {
        trial_ = start_;
        std::string out;
        Writer w(profile_, trial_, out);
        // Hidden while drawing, too, so that it does not flicker across the screen.
        if (!cursor_visible_ || trial_.cursor_visible) w.cursor_visibility(false);
        if (region_first) w.reset_region();
        first_steps(w);
        // A plan that gives the region up first ties one that gave it up
        // last, and wins: that reset homed the cursor, while this one's
        // cursor stays where the frame last wrote, near the next frame's
        // writing as a rule (the credit's flights).
        const std::ptrdiff_t most = budget(rank) + (region_first && best_homed_ ? 1 : 0);
        if (static_cast<std::ptrdiff_t>(out.size() + fewest_bytes_left()) > most) return;
        if (!update_cells(w, trial_, out, screen_, most)) return;
        const std::size_t before_region = out.size();
        w.give_up_unused_region();
        const bool homed = out.size() != before_region && !cursor_visible_;
        if (cursor_visible_) {
            w.move_to(screen_.cursor_x(), screen_.cursor_y(), screen_);
            w.cursor_visibility(true);
        }
        if (static_cast<std::ptrdiff_t>(out.size()) > most) return;
        best_ = trial_;
        best_out_ = std::move(out);
        best_rank_ = rank;
        best_homed_ = homed;
        found_ = true;
    }

    int best_rank() const { return found_ ? best_rank_ : -1; }

    // The winner: the terminal as it will be, and the bytes that make it so.
    Terminal& terminal() { return best_; }
    std::string& bytes() { return best_out_; }

private:
    // At least one byte for every glyph still to write, or for a row three:
    // ICH, DCH and a glyph with REP can do more with no fewer.  Plans that
    // cannot win are given up on this count without a trial.
    std::size_t fewest_bytes_left() const {
        const bool edits = profile_.char_edit || profile_.repeat != Repeat::None;
        std::size_t bytes = 0;
        for (int y = 1; y <= kRows; ++y) {
            if (rows_identical(trial_, y, screen_, y)) continue;
            std::size_t row = 0;
            for (int x = 1; x <= kColumns && !(edits && row == 3); ++x) {
                const Cell& c = screen_.at(x, y);
                if (c.glyph != ' ' && !looks_same(trial_.cells[cell_index(x, y)], c)) ++row;
            }
            bytes += row;
        }
        return bytes;
    }

    // The most bytes with which a plan of this rank can still win.
    std::ptrdiff_t budget(int rank) const {
        if (!found_) return PTRDIFF_MAX;
        const auto size = static_cast<std::ptrdiff_t>(best_out_.size());
        return rank < best_rank_ ? size : size - 1;
    }

    OutputProfile profile_;
    const Terminal& start_;
    const Screen& screen_;
    bool cursor_visible_;
    Terminal trial_{};
    Terminal best_{};
    std::string best_out_;
    int best_rank_ = 0;
    bool best_homed_ = false;
    bool found_ = false;
};

}  // namespace

Presenter::Terminal Presenter::unknown_terminal() {
    Terminal s;
    s.cells.fill(Cell{0, 0});
    return s;
}

// A new window or the end of a stop: the region may have been reset, or not.
void Presenter::note_cursor_hidden() {
    shown_.cursor_visible_known = true;
    shown_.cursor_visible = false;
}

void Presenter::invalidate() {
    const bool region_set = shown_.region_set;
    shown_ = unknown_terminal();
    shown_.region_known = !profile_.scroll_region;
    shown_.region_set = region_set;
}

std::string Presenter::frame(const Screen& screen, const std::vector<LineShift>& shifts, bool cursor_visible) {
    std::string prefix;
    if (!shown_.region_known) Writer(profile_, shown_, prefix).reset_region();
    const bool repaint =
        std::all_of(shown_.cells.begin(), shown_.cells.end(), [](const Cell& c) { return c.glyph == 0; });
    shown_.region_used = false;
    PlanSearch search(profile_, shown_, screen, cursor_visible);
    // The ranks break ties.  The plans that move rows go first, since when
    // they apply they are far the shortest, and the others are then given
    // up within a row or two; the content-matched shift, which finds the
    // rows that really moved, before the program's own shifts.
    enum Rank { kClear, kPlain, kReplay, kMatched };
    int rank = kMatched;
    // The plans that shift no lines give a kept region up, at their end or,
    // as a variant of their own, at their start.
    const bool region_kept = !region_is_whole(shown_);
    if (!repaint) {
        const RowFlags unchanged = unchanged_rows(shown_, screen);
        std::vector<RowMoves> moves;
        for (int distance = 1; distance <= kFarthestMatchedShift && profile_.line_edit; ++distance) {
            for (int d : {distance, -distance}) {
                const Match m = best_shift(shown_, screen, unchanged, d);
                if (m.rows > 0) moves.push_back(RowMoves{rank++, m});
            }
        }
        if (!shifts.empty() && profile_.line_edit) moves.push_back(RowMoves{kReplay, {}});
        auto take = [&](Writer& w, const RowMoves& plan) {
            if (plan.rank != kReplay) return w.shift_rows(plan.match.top, plan.match.bottom, plan.match.d, screen);
            for (const LineShift& s : shifts) {
                if (s.kind == LineShift::Kind::Delete) w.delete_line_at(s.row, screen);
                else
                    w.insert_line_at(s.row, screen);
            }
        };
        // The likeliest winner first, the one that leaves the fewest rows to
        // write: the others are then given up early.  The ranks still break
        // ties, so the order changes only how soon that happens.
        for (RowMoves& plan : moves) {
            Terminal moved = shown_;
            std::string ignored;
            Writer w(profile_, moved, ignored);
            take(w, plan);
            for (int r = 1; r <= kRows; ++r) plan.rows_left += !row_looks_same(moved, r, screen, r);
        }
        std::stable_sort(moves.begin(), moves.end(),
                         [](const RowMoves& a, const RowMoves& b) { return a.rows_left < b.rows_left; });
        for (const RowMoves& plan : moves) search.offer(plan.rank, [&](Writer& w) { take(w, plan); });
        search.offer(kPlain, [](Writer&) {});
        if (region_kept)
            search.offer(
                rank++, [](Writer&) {}, true);
    }
    // A clear first: the only plan when the terminal's contents are unknown,
    // since that also blanks whatever lies beyond 80x25.
    const Attribute clear = clear_attribute(screen, shown_);
    search.offer(kClear, [&](Writer& w) { w.erase_screen(clear, screen); });
    const int clear_region_first = rank;
    if (region_kept)
        search.offer(
            rank++, [&](Writer& w) { w.erase_screen(clear, screen); }, true);
    // Painting by colour is a clear too, so it is tried where the clear won.
    // Not in code page 437: the program's own order ends the title on its
    // ASCII text, and a terminal that takes the bytes for UTF-8 (libvterm in
    // the tests does) lets a block glyph's byte eat the next character, even
    // across the escape sequences between them.
    int differing = 0;
    std::vector<std::vector<Attribute>> orders;
    const bool clear_leads = search.best_rank() == kClear || (region_kept && search.best_rank() == clear_region_first);
    if (clear_leads && profile_.charset == Charset::Utf8) orders = paint_orders(shown_, screen, differing);
    if (differing < kFewestCellsToGroup) orders.clear();
    for (const std::vector<Attribute>& order : orders) {
        search.offer(rank++, [&](Writer& w) {
            w.erase_screen(clear, screen);
            paint_by_attribute(w, screen, order);
        });
    }
    shown_ = search.terminal();
    return prefix + search.bytes();
}

std::string Presenter::release(int window_rows) {
    std::string out = seq::release();
    const bool whole = shown_.region_known && shown_.region_top == 1 && shown_.region_bottom == window_rows;
    if ((shown_.region_set || !shown_.region_known) && !whole) {
        seq::scroll_region(out, 1, window_rows);
        if (shown_.cursor_x != 0 && shown_.cursor_y != 0) seq::cursor_position(out, shown_.cursor_x, shown_.cursor_y);
        shown_.region_set = false;
        shown_.region_top = 1;
        shown_.region_bottom = kRows;
        shown_.region_known = true;
    }
    shown_.attribute_known = false;
    return out;
}

}  // namespace ahn::console
