// The presenter: the screen model -> the fewest bytes that bring the
// terminal up to date.  Here are the plans a frame is drawn by, and their
// ranks, the one list that decides which plan wins; the plans' steps are in
// the files beside this one.

#include "console/presenter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/presenter/cheapest.h"
#include "console/presenter/cutoffs.h"
#include "console/presenter/emitter.h"
#include "console/presenter/paint.h"
#include "console/presenter/rows.h"
#include "console/presenter/shifts.h"
#include "console/sequences.h"

namespace ahn::console {

namespace {

using namespace presenting;

// The ranks, which break ties between plans of the same bytes: the lower
// wins.  The plans are offered in this order:
//   1. each content-matched shift, nearest distance first, down before up,
//      then at the distances the program's own shifts moved rows by
//      (kMatched, kMatched + 1, ...): when they apply they are far the
//      shortest, the others then given up within a row or two, and they
//      find the rows that really moved;
//   2. the program's own shifts replayed (kReplay);
//   (1 and 2 are offered with the one that leaves the fewest rows to write
//   first, their ranks as here);
//   3. plain cell updates (kPlain);
//   4. with a scroll region kept, plain cell updates giving it up first
//      (the next rank after the matched shifts);
//   5. a clear first (kClear): the only plan when the terminal's contents
//      are unknown, since that also blanks whatever lies beyond 80x25;
//   6. with a region kept, a clear giving it up first (the next rank);
//   7. where a clear leads, a clear and the cells painted colour by colour,
//      in each order paint_orders gives (the next ranks).
// A plan that gives the region up first may also win with one byte more
// than the best so far when that one's region reset homed the cursor (see
// offer).
enum Rank { kClear, kPlain, kReplay, kMatched };

// Tries candidate plans and keeps the shortest.  Each plan starts from the
// terminal as it is known, takes its own first steps (a clear, row shifts),
// then brings every cell up to date and puts the cursor where it belongs.
// One is given up as soon as its bytes show it can no longer win, since
// later steps only add bytes.
class PlanSearch {
public:
    PlanSearch(OutputProfile profile, const Picture& start, const Screen& screen, bool cursor_visible)
        : profile_(profile), start_(start), screen_(screen), cursor_visible_(cursor_visible) {}

    // With `region_first` the plan starts by giving up a kept scroll region
    // (whose reset homes the cursor) rather than ending with that.
    template <class FirstSteps>
    void offer(int rank, FirstSteps first_steps, bool region_first = false) {
        Emitter e = start();
        if (region_first) reset_region(e);
        first_steps(e);
        offer_started(rank, std::move(e), region_first);
    }

    // A plan at its start, before its first steps.
    Emitter start() const {
        Emitter e(profile_, start_, screen_);
        // Hidden while drawing, too, so that it does not flicker across the screen.
        if (!cursor_visible_ || e.picture().cursor_visible) e.cursor_visibility(false);
        return e;
    }

    // A plan whose first steps `e` has taken, from start().
    void offer_started(int rank, Emitter e, bool region_first = false) {
        // A plan that gives the region up first ties one that gave it up
        // last, and wins: that reset homed the cursor, while this one's
        // cursor stays where the frame last wrote, near the next frame's
        // writing as a rule (the credit's flights).
        const bool homed_bonus = region_first && best_.found() && best_homed_;
        const std::ptrdiff_t most = best_.most(rank) + (homed_bonus ? 1 : 0);
        if (static_cast<std::ptrdiff_t>(e.bytes() + fewest_bytes_left(e)) > most) return;
        if (!update_cells(e, most, &rows_met_)) return;
        const std::size_t before_region = e.bytes();
        give_up_unused_region(e);
        const bool homed = e.bytes() != before_region && !cursor_visible_;
        if (cursor_visible_) {
            e.move_to(screen_.cursor_x(), screen_.cursor_y());
            e.cursor_visibility(true);
        }
        if (static_cast<std::ptrdiff_t>(e.bytes()) > most) return;
        best_.keep(e.bytes(), rank, [&](Emitter& kept) { kept = std::move(e); });
        best_homed_ = homed;
    }

    int best_rank() const { return best_.found() ? best_.rank() : -1; }

    // The winner: the terminal as it will be, and the bytes that make it so.
    Emitter& best() { return best_.kept(); }

private:
    // At least one byte for every glyph still to write, or for a row a few:
    // ICH, DCH and a glyph with REP can do more with no fewer.  Plans that
    // cannot win are given up on this count without a trial.
    std::size_t fewest_bytes_left(const Emitter& e) const {
        const bool edits = profile_.char_edit || profile_.repeat != Repeat::None;
        const Picture& p = e.picture();
        std::size_t bytes = 0;
        for (int y = 1; y <= kRows; ++y) {
            if (rows_identical(p, y, screen_, y)) continue;
            std::size_t row = 0;
            for (int x = 1; x <= kColumns && !(edits && row == kFewestRowBytesWithEdits); ++x) {
                const Cell& c = screen_.at(x, y);
                if (c.glyph != ' ' && !looks_same(p.at(x, y), c)) ++row;
            }
            bytes += row;
        }
        return bytes;
    }

    OutputProfile profile_;
    const Picture& start_;
    const Screen& screen_;
    bool cursor_visible_;
    Cheapest<Emitter> best_;
    bool best_homed_ = false;
    RowMemo rows_met_;
};

// A plan's first steps that move rows: a content-matched shift, or the
// program's own shifts replayed.
struct RowMoves {
    int rank = 0;
    Match match;
    Emitter moved{};    // the plan after the moves, bytes and all
    int rows_left = 0;  // rows that differ after the moves
};

// The distances by which the program's own shifts moved the rows they kept,
// beyond those that content matching tries anyway.  A frame that carries
// several presses moves the page by several rows; one shift of the rows by
// that distance does in a sequence or two what replaying the presses one by
// one does in a pair of them each.
std::vector<int> replayed_distances(const std::vector<LineShift>& shifts) {
    // Which row of the terminal's picture each row of the model came from:
    // 0 for a row the shifts opened.
    std::array<int, kRows + 1> from{};
    for (int r = 1; r <= kRows; ++r) from[r] = r;
    for (const LineShift& s : shifts) {
        if (s.row < 1 || s.row > kRows) continue;
        if (s.kind == LineShift::Kind::Delete) {
            for (int r = s.row; r < kRows; ++r) from[r] = from[r + 1];
            from[kRows] = 0;
        } else {
            for (int r = kRows; r > s.row; --r) from[r] = from[r - 1];
            from[s.row] = 0;
        }
    }
    std::vector<int> distances;
    for (int r = 1; r <= kRows; ++r) {
        const int d = from[r] - r;
        if (from[r] == 0 || std::abs(d) <= kFarthestMatchedShift) continue;
        if (std::find(distances.begin(), distances.end(), d) == distances.end()) distances.push_back(d);
    }
    return distances;
}

// The plans that move rows: each content-matched shift, and the program's
// own shifts.  The likeliest winner is offered first, the one that leaves
// the fewest rows to write: the others are then given up early.  The ranks
// still break ties, so the order changes only how soon that happens.
void offer_shifts(PlanSearch& search, int& rank, const Picture& shown, const Screen& screen,
                  const std::vector<LineShift>& shifts) {
    const RowFlags unchanged = unchanged_rows(shown, screen);
    std::vector<RowMoves> moves;
    std::vector<int> distances;
    for (int distance = 1; distance <= kFarthestMatchedShift; ++distance) {
        distances.push_back(distance);
        distances.push_back(-distance);
    }
    for (int d : replayed_distances(shifts)) distances.push_back(d);
    // A match that brings no row into place would only shift rows for nothing.
    for (int d : distances) {
        const Match m = best_shift(shown, screen, unchanged, d);
        if (rows_brought(m, unchanged) > 0) moves.push_back(RowMoves{rank++, m});
    }
    if (!shifts.empty()) moves.push_back(RowMoves{kReplay, {}});
    auto take = [&](Emitter& e, const RowMoves& plan) {
        if (plan.rank != kReplay) return shift_rows(e, plan.match.top, plan.match.bottom, plan.match.d);
        // A run of the same shift at the same row, as presses of one key
        // make, goes as one shift of that many lines (no more than the rows
        // it moves, the rest being blanks alike).
        for (std::size_t i = 0; i < shifts.size();) {
            std::size_t end = i + 1;
            while (end < shifts.size() && shifts[end] == shifts[i]) ++end;
            const int lines = std::min(static_cast<int>(end - i), kRows - shifts[i].row + 1);
            shift_rows(e, shifts[i].row, kRows, shifts[i].kind == LineShift::Kind::Delete ? lines : -lines);
            i = end;
        }
    };
    // Each plan's moves are made once, here, and the plan goes on from them.
    for (RowMoves& plan : moves) {
        plan.moved = search.start();
        take(plan.moved, plan);
        for (int r = 1; r <= kRows; ++r) plan.rows_left += !row_looks_same(plan.moved.picture(), r, screen, r);
    }
    // Sorted by reference: each plan carries a whole picture.
    std::vector<RowMoves*> order(moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i) order[i] = &moves[i];
    std::stable_sort(order.begin(), order.end(),
                     [](const RowMoves* a, const RowMoves* b) { return a->rows_left < b->rows_left; });
    for (RowMoves* plan : order) search.offer_started(plan->rank, std::move(plan->moved));
}

}  // namespace

// Someone else has just hidden the cursor (the console's probe), so the
// next frame need not.
void Presenter::note_cursor_hidden() {
    picture_.cursor_visible_known = true;
    picture_.cursor_visible = false;
}

// A new window or the end of a stop: the region may have been reset, or not.
void Presenter::invalidate() {
    const bool region_set = picture_.region_set;
    picture_ = Picture::unknown();
    picture_.region_known = !profile_.scroll_region;
    picture_.region_set = region_set;
}

std::string Presenter::frame(const Screen& screen, const std::vector<LineShift>& shifts, bool cursor_visible) {
    std::string prefix;
    if (!picture_.region_known) {
        seq::scroll_region(prefix, 1, kRows);
        picture_.region_was_set(1, kRows);
    }
    const bool repaint =
        std::all_of(picture_.cells.begin(), picture_.cells.end(), [](const Cell& c) { return c.glyph == 0; });
    picture_.region_used = false;
    PlanSearch search(profile_, picture_, screen, cursor_visible);
    int rank = kMatched;
    // The plans that shift no lines give a kept region up, at their end or,
    // as a variant of their own, at their start.
    const bool region_kept = !picture_.region_is_whole();
    if (!repaint) {
        if (profile_.line_edit) offer_shifts(search, rank, picture_, screen, shifts);
        search.offer(kPlain, [](Emitter&) {});
        if (region_kept)
            search.offer(
                rank++, [](Emitter&) {}, true);
    }
    const Attribute clear = clear_attribute(screen, picture_);
    search.offer(kClear, [&](Emitter& e) { e.erase_screen(clear); });
    const int clear_region_first = rank;
    if (region_kept)
        search.offer(
            rank++, [&](Emitter& e) { e.erase_screen(clear); }, true);
    // Painting by colour is a clear too, so it is tried where the clear won.
    // Not in code page 437: the program's own order ends the title on its
    // ASCII text, and a terminal that takes the bytes for UTF-8 (libvterm in
    // the tests does) lets a block glyph's byte eat the next character, even
    // across the escape sequences between them.
    int differing = 0;
    std::vector<std::vector<Attribute>> orders;
    const bool clear_leads = search.best_rank() == kClear || (region_kept && search.best_rank() == clear_region_first);
    if (clear_leads && profile_.charset == Charset::Utf8) orders = paint_orders(picture_, screen, differing);
    if (differing < kFewestCellsToGroup) orders.clear();
    for (const std::vector<Attribute>& order : orders) {
        search.offer(rank++, [&](Emitter& e) {
            e.erase_screen(clear);
            paint_by_attribute(e, order);
        });
    }
    picture_ = search.best().picture();
    return prefix + search.best().out();
}

std::string Presenter::release(int window_rows) {
    std::string out = seq::release();
    const bool whole = picture_.region_known && picture_.region_top == 1 && picture_.region_bottom == window_rows;
    if ((picture_.region_set || !picture_.region_known) && !whole) {
        seq::scroll_region(out, 1, window_rows);
        if (picture_.cursor_x != 0 && picture_.cursor_y != 0)
            seq::cursor_position(out, picture_.cursor_x, picture_.cursor_y);
        picture_.region_set = false;
        picture_.region_top = 1;
        picture_.region_bottom = kRows;
        picture_.region_known = true;
    }
    picture_.attribute_known = false;
    return out;
}

}  // namespace ahn::console
