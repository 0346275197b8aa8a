// Row shifts, the scroll region they use, and content-matched shifts.

#include "console/presenter/shifts.h"

#include <optional>

#include "console/presenter/cheapest.h"
#include "console/presenter/cursor_moves.h"
#include "console/sequences.h"

namespace ahn::console::presenting {

namespace {

// The region scrolled from its edge, leaving the cursor's column alone:
// n > 0 by line feeds at its bottom (up a line each), n < 0 by reverse
// indexes at its top (down a line each).  From the edge row, where the
// frame before ended as a rule (the information page's cursor, the
// credit's falling fragment), that is one or two bytes against a move to
// column 1 and DL or IL.  Taken when it is the shorter.  Bare line feeds
// only where the terminal moves straight down on them; the reverse index
// where the profile has it.
bool scroll_at_region_edge(Emitter& e, int top, int bottom, int n) {
    const OutputProfile& profile = e.profile();
    const Picture& p = e.picture();
    const bool up = n > 0;
    const bool allowed =
        up ? profile.bare_line_feed && profile.lone_cr_lf : profile.reverse_index && profile.scroll_region;
    if (n == 0 || !allowed || top != p.region_top || !p.region_known) return false;
    if (up && top == 1) return false;  // the line would go to the scrollback
    const int count = up ? n : -n;
    std::string by_lines = cursor_move(p, 1, top, e.wanted(), profile);
    if (up) seq::delete_lines(by_lines, count);
    else
        seq::insert_lines(by_lines, count);
    const int x = p.cursor_x != 0 && !p.pending_wrap ? p.cursor_x : 1;
    const int edge = up ? bottom : top;
    const std::size_t by_edge =
        cursor_move(p, x, edge, e.wanted(), profile).size() +
        static_cast<std::size_t>(count) * (up ? 1 : std::string_view(seq::kReverseIndex).size());
    if (by_edge >= by_lines.size()) return false;
    e.move_to(x, edge);
    e.scroll_at_cursor(n);
    return true;
}

// Makes the scroll region exactly rows top..bottom.
void region_of(Emitter& e, int top, int bottom) {
    const Picture& p = e.picture();
    if (p.region_known && p.region_top == top && p.region_bottom == bottom) return;
    e.set_region(top, bottom);
}

// In a region from row 1 (or a kept one from above `top`), or with `own`
// in one of rows top..bottom alone, where the edge scroll can act.
void shift_in_region(Emitter& e, int top, int bottom, int n, bool own) {
    if (own) region_of(e, top, bottom);
    else
        region_reaching(e, top, bottom);
    if (!scroll_at_region_edge(e, top, bottom, n)) e.lines_at(top, n);
    e.shift_picture_rows(top, bottom, n);
    // An ANSI.SYS cursor wraps as soon as it writes column 80, which at
    // the region's bottom would scroll it: there the region goes at once.
    if (e.profile().ansi_sys_cursor) reset_region(e);
}

// The rows below `bottom` go up and come back down again unchanged.
void shift_by_lines(Emitter& e, int top, int bottom, int n) {
    region_reaching(e, top, kRows);
    const int count = n > 0 ? n : -n;
    if (n > 0) {
        e.lines_at(top, count);
        e.lines_at(bottom - count + 1, -count);
    } else {
        e.lines_at(bottom - count + 1, count);
        e.lines_at(top, -count);
    }
    e.shift_picture_rows(top, bottom, n);
}

}  // namespace

void shift_rows(Emitter& e, int top, int bottom, int n) {
    if (n > 0 && top == 1) {
        if (bottom == 1) return;
        top = 2;
    }
    if (bottom == kRows) {
        region_reaching(e, top, kRows);
        // Down only: a shift up of the whole screen keeps to DL.
        if (!(n < 0 && scroll_at_region_edge(e, top, bottom, n))) e.lines_at(top, n);
        e.shift_picture_rows(top, bottom, n);
        return;
    }
    // The ways are tried on copies of the whole state, in this order: by
    // lines, in a region from row 1, in a region of these rows alone.  Ties
    // go to the region from row 1, which the next frames share, and then to
    // the lines.
    enum Rank { kRegionFromTop, kLines, kOwnRegion };
    Emitter by_lines = e.branch();
    shift_by_lines(by_lines, top, bottom, n);
    Cheapest<const Emitter*> cheapest;
    cheapest.offer(by_lines.bytes(), kLines, [&](const Emitter*& kept) { kept = &by_lines; });
    std::optional<Emitter> by_region, by_own_region;
    if (e.profile().scroll_region) {
        by_region.emplace(e.branch());
        shift_in_region(*by_region, top, bottom, n, false);
        cheapest.offer(by_region->bytes(), kRegionFromTop, [&](const Emitter*& kept) { kept = &*by_region; });
        if (top != 1) {
            by_own_region.emplace(e.branch());
            shift_in_region(*by_own_region, top, bottom, n, true);
            cheapest.offer(by_own_region->bytes(), kOwnRegion, [&](const Emitter*& kept) { kept = &*by_own_region; });
        }
    }
    e.adopt(*cheapest.kept());
}

void region_reaching(Emitter& e, int row, int bottom) {
    const Picture& p = e.picture();
    if (p.region_known && p.region_top <= row && p.region_bottom == bottom) return;
    e.set_region(1, bottom);
}

void give_up_unused_region(Emitter& e) {
    const Picture& p = e.picture();
    if (p.region_used || p.region_is_whole() || e.bytes() == 0) return;
    reset_region(e);
}

RowFlags unchanged_rows(const Picture& p, const Screen& screen) {
    RowFlags same{};
    for (int r = 1; r <= kRows; ++r) same[r] = row_looks_same(p, r, screen, r);
    return same;
}

Match best_shift(const Picture& p, const Screen& screen, const RowFlags& unchanged, int d) {
    Match best;
    int run_start = 0, moved = 0;
    for (int r = 1; r <= kRows + 1; ++r) {
        const int from = r + d;
        const bool ok = r <= kRows && from >= 1 && from <= kRows && row_looks_same(p, from, screen, r);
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

int rows_brought(const Match& m, const RowFlags& unchanged) {
    const bool loses_row_1 = m.d > 0 && m.top == 1 && !unchanged[1];
    return m.rows - (loses_row_1 ? 1 : 0);
}

}  // namespace ahn::console::presenting
