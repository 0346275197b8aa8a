#include "console/presenter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "console/cp437.h"
#include "console/sequences.h"

namespace ahn::console {

namespace {

using Terminal = Presenter::Terminal;

int cell_index(int x, int y) { return (y - 1) * kColumns + (x - 1); }

// ---------------------------------------------------------------------------
// The cut-offs, each with its reason
// ---------------------------------------------------------------------------

// CUF and CUB never take more than 5 bytes on an 80-column row (ESC [ 7 9 C),
// and one of them is always a candidate, so writing through cells that
// already show the right glyphs can only win while it is shorter than that.
constexpr std::size_t kLongestColumnMove = 5;

// Backspaces are offered for short moves only: two cost no more than CUB's
// 3 or 4 bytes.
constexpr int kMostBackspaces = 2;

// Bare line feeds are offered while they cost no more than CUD: ESC [ n B is
// 4 bytes for n from 2 to 9.
constexpr int kMostLineFeeds = 4;

// The program scrolls one row a step; a frame that the terminal took late can
// carry a few steps at once.  Rows further apart than this are not looked
// for, since each distance costs a scan of the whole screen.
constexpr int kFarthestMatchedShift = 3;

// ---------------------------------------------------------------------------
// Comparing what the terminal shows with the model
// ---------------------------------------------------------------------------

// Two cells look the same when their glyph and background agree and, for
// anything but a blank, their foreground and blink too.
bool looks_same(const Cell& shown, const Cell& wanted) {
    if (shown.glyph == 0) return false;  // unknown
    if (shown.glyph != wanted.glyph) return false;
    if (background_of(shown.attribute) != background_of(wanted.attribute)) return false;
    if (wanted.glyph == ' ') return true;
    return foreground_of(shown.attribute) == foreground_of(wanted.attribute) &&
           blink_of(shown.attribute) == blink_of(wanted.attribute);
}

bool row_looks_same(const Terminal& t, int shown_row, const Screen& screen, int wanted_row) {
    for (int x = 1; x <= kColumns; ++x)
        if (!looks_same(t.cells[cell_index(x, shown_row)], screen.at(x, wanted_row))) return false;
    return true;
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

// One row of the record and the cursor and colours around it: what a trial
// on that row can change, saved so that the trial can be taken back.
struct RowState {
    std::array<Cell, kColumns> cells;
    int cursor_x, cursor_y;
    bool pending_wrap, attribute_known;
    Attribute attribute;
};

RowState save_row(const Terminal& t, int y) {
    RowState s{{}, t.cursor_x, t.cursor_y, t.pending_wrap, t.attribute_known, t.attribute};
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
}

// ---------------------------------------------------------------------------
// The writer: emits sequences and keeps the record in step
// ---------------------------------------------------------------------------

class Writer {
public:
    Writer(OutputProfile profile, Terminal& t, std::string& out) : profile_(profile), t_(t), out_(out) {}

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
        append_glyph(c.glyph);
        t_.cells[cell_index(x, y)] = Cell{c.glyph, t_.attribute};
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

    // (80, 25) with an ANSI.SYS cursor, which stands there: writing the cell
    // plainly would wrap and scroll the whole screen up.  A blank is erased
    // in place; a glyph is written at (79, 25) and pushed on into (80, 25)
    // by an inserted character (ICH), and (79, 25) is written again.  The
    // cursor ends at (80, 25) with nothing pending.
    void put_last_cell(const Cell& last, const Cell& before_last) {
        if (last.glyph == ' ') {
            set_attribute_for(last);
            out_ += seq::kEraseToLineEnd;
            t_.cells[cell_index(kColumns, kRows)] = Cell{' ', t_.attribute};
            return;
        }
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

    void move_to(int x, int y, const Screen& screen) {
        if (t_.cursor_x == x && t_.cursor_y == y && !t_.pending_wrap) return;
        std::string best;
        seq::cursor_position(best, x, y);
        if (t_.cursor_y != 0 && t_.cursor_x != 0) {
            std::string relative = relative_move(x, y, screen);
            if (relative.size() < best.size()) best = relative;
        }
        out_ += best;
        t_.cursor_x = x;
        t_.cursor_y = y;
        t_.pending_wrap = false;
    }

    void erase_screen(Attribute a) {
        set_attribute(a);
        out_ += seq::kEraseScreen;
        t_.cells.fill(Cell{' ', t_.attribute});
        if (profile_.ansi_sys_cursor) {  // ANSI.SYS homes the cursor, a VT terminal leaves it
            t_.cursor_x = 0;
            t_.cursor_y = 0;
            t_.pending_wrap = false;
        }
    }

    void erase_to_line_end(int x, int y, const Cell& blank, const Screen& screen) {
        move_to(x, y, screen);
        set_attribute_for(blank);
        out_ += seq::kEraseToLineEnd;
        for (int i = x; i <= kColumns; ++i) t_.cells[cell_index(i, y)] = Cell{' ', t_.attribute};
    }

    // Shifts rows top..bottom by n: n > 0 moves their content up (lines
    // deleted at the top), n < 0 down (lines inserted at the top).  Rows that
    // open up are blank in the current background, as the terminal fills them.
    // Above row 25 this takes either a scroll region or a delete and an insert
    // that put the rows below back, whichever is shorter.
    void shift_rows(int top, int bottom, int n, const Screen& screen) {
        if (bottom == kRows) {
            lines_at(top, n, screen);
            apply_shift(top, bottom, n);
            return;
        }
        Terminal by_region = t_;
        std::string region_out;
        Writer(profile_, by_region, region_out).shift_in_region(top, bottom, n, screen);
        Terminal by_lines = t_;
        std::string lines_out;
        Writer(profile_, by_lines, lines_out).shift_by_lines(top, bottom, n, screen);
        const bool lines_win = lines_out.size() < region_out.size();
        t_ = lines_win ? by_lines : by_region;
        out_ += lines_win ? lines_out : region_out;
    }

    void delete_line_at(int row, const Screen& screen) { shift_rows(row, kRows, 1, screen); }
    void insert_line_at(int row, const Screen& screen) { shift_rows(row, kRows, -1, screen); }

    void cursor_visibility(bool visible) {
        if (t_.cursor_visible_known && t_.cursor_visible == visible) return;
        out_ += visible ? seq::kCursorShow : seq::kCursorHide;
        t_.cursor_visible = visible;
        t_.cursor_visible_known = true;
    }

    bool ansi_sys_cursor() const { return profile_.ansi_sys_cursor; }

private:
    void append_glyph(std::uint8_t glyph) { console::append_glyph(out_, profile_, glyph); }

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

    // CHA and VPA are not in ANSI.SYS's repertoire.
    bool absolute_line_moves() const { return profile_.line_moves; }

    // The ways of getting from column from_x to to_x on row y, once the
    // cursor is on that row.
    std::vector<std::string> horizontals(int from_x, int to_x, int y, const Screen& screen) const {
        std::vector<std::string> ways;
        if (to_x == from_x) return {""};
        if (to_x == 1) return {std::string(1, seq::kCarriageReturn)};
        std::string s;
        if (to_x > from_x) {
            seq::cursor_forward(s, to_x - from_x);
            ways.push_back(s);
            std::string through;
            if (overwrite_through(through, from_x, to_x, y, screen)) ways.push_back(through);
        } else {
            seq::cursor_backward(s, from_x - to_x);
            ways.push_back(s);
            if (from_x - to_x <= kMostBackspaces)
                ways.push_back(std::string(static_cast<std::size_t>(from_x - to_x), seq::kBackspace));
        }
        std::string via_cr(1, seq::kCarriageReturn);
        seq::cursor_forward(via_cr, to_x - 1);
        ways.push_back(via_cr);
        std::string cr_through(1, seq::kCarriageReturn);
        if (overwrite_through(cr_through, 1, to_x, y, screen)) ways.push_back(cr_through);
        if (absolute_line_moves()) {
            std::string cha;
            seq::cursor_column(cha, to_x);
            ways.push_back(cha);
        }
        return ways;
    }

    std::vector<std::string> verticals(int from_y, int to_y) const {
        if (to_y == from_y) return {""};
        std::vector<std::string> ways;
        std::string s;
        if (to_y > from_y) {
            seq::cursor_down(s, to_y - from_y);
            if (profile_.bare_line_feed && to_y - from_y <= kMostLineFeeds)
                ways.push_back(std::string(static_cast<std::size_t>(to_y - from_y), seq::kLineFeed));
        } else {
            seq::cursor_up(s, from_y - to_y);
        }
        ways.push_back(s);
        if (absolute_line_moves()) {
            std::string vpa;
            seq::cursor_row(vpa, to_y);
            ways.push_back(vpa);
        }
        return ways;
    }

    // The shortest relative way from the known cursor to (x, y).
    std::string relative_move(int x, int y, const Screen& screen) const {
        int from_x = t_.cursor_x;
        std::string prefix;
        if (t_.pending_wrap) {
            // From a pending wrap only a carriage return is sure to land
            // where it says on every terminal.
            prefix = std::string(1, seq::kCarriageReturn);
            from_x = 1;
        }
        std::string best;
        bool found = false;
        for (const std::string& v : verticals(t_.cursor_y, y)) {
            for (const std::string& h : horizontals(from_x, x, y, screen)) {
                if (!found || prefix.size() + v.size() + h.size() < best.size()) {
                    best = prefix + v + h;
                    found = true;
                }
            }
        }
        return best;
    }

    // DL or IL of |n| lines at row `row`, acting down to row 25.
    void lines_at(int row, int n, const Screen& screen) {
        move_to(1, row, screen);
        if (n > 0) seq::delete_lines(out_, n);
        else seq::insert_lines(out_, -n);
    }

    void shift_in_region(int top, int bottom, int n, const Screen& screen) {
        seq::scroll_region(out_, top, bottom);
        t_.cursor_x = 1;  // DECSTBM homes the cursor
        t_.cursor_y = 1;
        t_.pending_wrap = false;
        lines_at(top, n, screen);
        apply_shift(top, bottom, n);
        out_ += seq::kResetScrollRegion;
        t_.cursor_x = 1;
        t_.cursor_y = 1;
    }

    // The rows below `bottom` go up and come back down again unchanged.
    void shift_by_lines(int top, int bottom, int n, const Screen& screen) {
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
        const Cell blank = t_.attribute_known ? Cell{' ', t_.attribute} : Cell{0, 0};
        if (count > bottom - top) {
            std::fill(row_begin(top), row_begin(bottom) + kColumns, blank);
        } else if (n > 0) {
            std::copy(row_begin(top + count), row_begin(bottom) + kColumns, row_begin(top));
            std::fill(row_begin(bottom - count + 1), row_begin(bottom) + kColumns, blank);
        } else {
            std::copy_backward(row_begin(top), row_begin(bottom - count + 1), row_begin(bottom) + kColumns);
            std::fill(row_begin(top), row_begin(top + count), blank);
        }
    }

    OutputProfile profile_;
    Terminal& t_;
    std::string& out_;
};

// ---------------------------------------------------------------------------
// Cell updates, row by row
// ---------------------------------------------------------------------------

// Brings one row up to date, cell by cell, finishing with an erase to the
// end of the line when the row's tail is blank and `try_erase` asks for it.
void update_row(Writer& w, const Terminal& t, int y, const Screen& screen, bool try_erase) {
    int first_diff = 0;
    for (int x = 1; x <= kColumns; ++x) {
        if (!looks_same(t.cells[cell_index(x, y)], screen.at(x, y))) {
            first_diff = x;
            break;
        }
    }
    if (first_diff == 0) return;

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
    const int write_end = erase_from ? erase_from - 1 : kColumns;
    for (int x = first_diff; x <= write_end; ++x) {
        const Cell& wanted = screen.at(x, y);
        if (looks_same(t.cells[cell_index(x, y)], wanted)) continue;
        w.move_to(x, y, screen);
        if (x == kColumns && y == kRows && w.ansi_sys_cursor()) w.put_last_cell(wanted, screen.at(x - 1, y));
        else w.put(x, y, wanted);
    }
    if (erase_from) w.erase_to_line_end(erase_from, y, screen.at(erase_from, y), screen);
}

// Every row brought up to date, each the shorter of with and without an
// erase to the end of the line.  A trial changes one row and the cursor and
// colours, so only those are saved and put back.  Gives up, returning
// false, once the bytes pass `budget`: the plan can no longer win.
bool update_cells(Writer& w, Terminal& t, std::string& out, const Screen& screen, std::ptrdiff_t budget) {
    for (int y = 1; y <= kRows; ++y) {
        const RowState before = save_row(t, y);
        const std::size_t start = out.size();
        update_row(w, t, y, screen, true);
        if (out.size() == start) continue;  // the row already looks right
        const std::string with_erase = out.substr(start);
        const RowState after_erase = save_row(t, y);
        restore_row(t, y, before);
        out.resize(start);
        update_row(w, t, y, screen, false);
        if (with_erase.size() < out.size() - start) {
            restore_row(t, y, after_erase);
            out.resize(start);
            out += with_erase;
        }
        if (static_cast<std::ptrdiff_t>(out.size()) > budget) return false;
    }
    return true;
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
            else if (first_fg < 0) first_fg = foreground_of(c.attribute);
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

Match best_shift(const Terminal& t, const Screen& screen, int d) {
    Match best;
    int run_start = 0, moved = 0;
    for (int r = 1; r <= kRows + 1; ++r) {
        const int from = r + d;
        const bool ok = r <= kRows && from >= 1 && from <= kRows && row_looks_same(t, from, screen, r);
        if (ok) {
            if (!run_start) run_start = r, moved = 0;
            if (!row_looks_same(t, r, screen, r)) ++moved;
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

    template <class FirstSteps>
    void offer(int rank, FirstSteps first_steps) {
        trial_ = start_;
        std::string out;
        Writer w(profile_, trial_, out);
        // Hidden while drawing, too, so that it does not flicker across the screen.
        if (!cursor_visible_ || trial_.cursor_visible) w.cursor_visibility(false);
        first_steps(w);
        if (!update_cells(w, trial_, out, screen_, budget(rank))) return;
        if (cursor_visible_) {
            w.move_to(screen_.cursor_x(), screen_.cursor_y(), screen_);
            w.cursor_visibility(true);
        }
        if (static_cast<std::ptrdiff_t>(out.size()) > budget(rank)) return;
        best_ = trial_;
        best_out_ = std::move(out);
        best_rank_ = rank;
        found_ = true;
    }

    // The winner: the terminal as it will be, and the bytes that make it so.
    Terminal& terminal() { return best_; }
    std::string& bytes() { return best_out_; }

private:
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
    bool found_ = false;
};

}  // namespace

Presenter::Terminal Presenter::unknown_terminal() {
    Terminal s;
    s.cells.fill(Cell{0, 0});
    return s;
}

void Presenter::invalidate() { shown_ = unknown_terminal(); }

std::string Presenter::frame(const Screen& screen, const std::vector<LineShift>& shifts, bool cursor_visible) {
    const bool repaint =
        std::all_of(shown_.cells.begin(), shown_.cells.end(), [](const Cell& c) { return c.glyph == 0; });
    PlanSearch search(profile_, shown_, screen, cursor_visible);
    // The ranks break ties.  The plans that move rows go first, since when
    // they apply they are far the shortest, and the plain update and the
    // clear are then given up within a row or two.
    enum Rank { kClear, kPlain, kReplay, kMatched };
    if (!repaint) {
        if (!shifts.empty()) {
            search.offer(kReplay, [&](Writer& w) {
                for (const LineShift& s : shifts) {
                    if (s.kind == LineShift::Kind::Delete) w.delete_line_at(s.row, screen);
                    else w.insert_line_at(s.row, screen);
                }
            });
        }
        int rank = kMatched;
        for (int distance = 1; distance <= kFarthestMatchedShift; ++distance) {
            for (int d : {distance, -distance}) {
                const Match m = best_shift(shown_, screen, d);
                if (m.rows == 0) continue;
                search.offer(rank++, [&](Writer& w) { w.shift_rows(m.top, m.bottom, m.d, screen); });
            }
        }
        search.offer(kPlain, [](Writer&) {});
    }
    // A clear first: the only plan when the terminal's contents are unknown,
    // since that also blanks whatever lies beyond 80x25.
    search.offer(kClear, [&](Writer& w) { w.erase_screen(clear_attribute(screen, shown_)); });
    shown_ = search.terminal();
    return std::move(search.bytes());
}

std::string Presenter::release() {
    std::string out = seq::release();
    shown_.attribute_known = false;
    return out;
}

}  // namespace ahn::console
