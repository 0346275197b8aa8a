// The presenter: the screen model -> the fewest bytes that bring the terminal up to date.

#include "console/presenter.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/sequences.h"

namespace ahn::console {

namespace {

using Shown = Presenter::Shown;

int cell_index(int x, int y) { return (y - 1) * kColumns + (x - 1); }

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

bool row_looks_same(const Shown& t, int shown_row, const Screen& screen, int wanted_row) {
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

// Emits sequences and keeps the record of what the terminal shows in step.
class Writer {
public:
    Writer(OutputProfile profile, Shown& t, std::string& out) : profile_(profile), t_(t), out_(out) {}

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
        Shown by_region = t_;
        std::string region_out;
        Writer(profile_, by_region, region_out).shift_in_region(top, bottom, n, screen);
        Shown by_lines = t_;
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
            if (s.size() > 8) return false;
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
            if (from_x - to_x <= 2) ways.push_back(std::string(static_cast<std::size_t>(from_x - to_x), seq::kBackspace));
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
            if (profile_.bare_line_feed && to_y - from_y <= 4)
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
    Shown& t_;
    std::string& out_;
};

// Brings one row up to date, cell by cell, finishing with an erase to the
// end of the line when the row's tail is blank and that is shorter.
void update_row(Writer& w, const Shown& t, int y, const Screen& screen, bool try_erase) {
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

void update_cells(OutputProfile profile, Shown& t, std::string& out, const Screen& screen) {
    for (int y = 1; y <= kRows; ++y) {
        // Each row is tried with and without the erase to line end.
        Shown with_erase = t;
        std::string out_erase;
        Writer we(profile, with_erase, out_erase);
        update_row(we, with_erase, y, screen, true);

        std::string out_plain;
        Writer wp(profile, t, out_plain);
        update_row(wp, t, y, screen, false);
        if (out_erase.size() < out_plain.size()) {
            t = with_erase;
            out += out_erase;
        } else {
            out += out_plain;
        }
    }
}

// The colour to clear in: the background of most of the model's blanks.  A
// clear shows no foreground, so it keeps the terminal's, or takes that of
// the first glyph to be drawn and saves a colour change there.
Attribute clear_attribute(const Screen& screen, const Shown& t) {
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

Match best_shift(const Shown& t, const Screen& screen, int d) {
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

}  // namespace

Presenter::Shown Presenter::unknown_terminal() {
    Shown s;
    s.cells.fill(Cell{0, 0});
    return s;
}

void Presenter::invalidate() { shown_ = unknown_terminal(); }

std::string Presenter::frame(const Screen& screen, const std::vector<LineShift>& shifts, bool cursor_visible) {
    const bool repaint =
        std::all_of(shown_.cells.begin(), shown_.cells.end(), [](const Cell& c) { return c.glyph == 0; });

    // Each plan starts from a copy of the terminal as we know it.
    struct Plan {
        Shown shown;
        std::string out;
    };
    auto start_plan = [&]() {
        Plan p{shown_, {}};
        Writer w(profile_, p.shown, p.out);
        // Hidden while drawing, too, so that it does not flicker across the screen.
        if (!cursor_visible || p.shown.cursor_visible) w.cursor_visibility(false);
        return p;
    };
    auto finish_plan = [&](Plan& p) {
        update_cells(profile_, p.shown, p.out, screen);
        Writer w(profile_, p.shown, p.out);
        if (cursor_visible) {
            w.move_to(screen.cursor_x(), screen.cursor_y(), screen);
            w.cursor_visibility(true);
        }
    };

    std::vector<Plan> plans;

    // A clear first: the only plan when the terminal's contents are unknown,
    // since that also blanks whatever lies beyond 80x25.
    {
        Plan p = start_plan();
        Writer w(profile_, p.shown, p.out);
        w.erase_screen(clear_attribute(screen, p.shown));
        finish_plan(p);
        plans.push_back(std::move(p));
    }
    if (!repaint) {
        Plan plain = start_plan();
        finish_plan(plain);
        plans.push_back(std::move(plain));

        if (!shifts.empty()) {
            Plan replay = start_plan();
            Writer w(profile_, replay.shown, replay.out);
            for (const LineShift& s : shifts) {
                if (s.kind == LineShift::Kind::Delete) w.delete_line_at(s.row, screen);
                else w.insert_line_at(s.row, screen);
            }
            finish_plan(replay);
            plans.push_back(std::move(replay));
        }
        for (int d : {1, -1, 2, -2, 3, -3}) {
            Match m = best_shift(shown_, screen, d);
            if (m.rows == 0) continue;
            Plan p = start_plan();
            Writer w(profile_, p.shown, p.out);
            w.shift_rows(m.top, m.bottom, m.d, screen);
            finish_plan(p);
            plans.push_back(std::move(p));
        }
    }

    auto shortest = std::min_element(plans.begin(), plans.end(),
                                      [](const Plan& a, const Plan& b) { return a.out.size() < b.out.size(); });
    shown_ = shortest->shown;
    return std::move(shortest->out);
}

std::string Presenter::release() {
    std::string out = seq::release();
    shown_.attribute_known = false;
    return out;
}

}  // namespace ahn::console
