// Cell updates, row by row.

#include "console/presenter/rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "console/presenter/cheapest.h"
#include "console/presenter/cursor_moves.h"
#include "console/presenter/cutoffs.h"
#include "console/presenter/glyphs.h"
#include "console/presenter/shifts.h"

namespace ahn::console::presenting {

namespace {

// (80, 25) with an ANSI.SYS cursor, which stands there: writing the cell
// plainly would wrap and scroll the whole screen up.  A blank is erased
// in place; a glyph is written at (79, 25) and pushed on into (80, 25)
// by an inserted character (ICH), and (79, 25) is written again.  The
// cursor ends at (80, 25) with nothing pending.  Without ICH a glyph
// there cannot be written safely at all, so it is left as it is: the
// program never puts one there.
void put_last_cell(Emitter& e, const Cell& last, const Cell& before_last) {
    const OutputProfile& profile = e.profile();
    // Without back-colour erase a blank goes the glyph's way, where ICH
    // allows: the erased cell would show the default background.
    if (last.glyph == ' ' && (profile.erase_fills_background || !profile.char_edit)) {
        e.set_attribute_for(last);
        e.erase_last_column(kRows);
        return;
    }
    if (!profile.char_edit) return;
    e.cursor_left(1);
    e.set_attribute_for(last);
    e.put_glyph(kColumns - 1, kRows, last.glyph);
    e.cursor_left(1);
    e.shift_cells_at_cursor(kColumns - 1, kRows, 1);
    e.set_attribute_for(before_last);
    e.put_glyph(kColumns - 1, kRows, before_last.glyph);
}

// ICH (n > 0) or DCH (n < 0) of |n| cells at (x, y), the cursor taken
// there.  libvterm ignores both outside the scroll region, so a row below a
// region kept for the rows above has the region reset first.
void shift_cells(Emitter& e, int x, int y, int n) {
    const Picture& p = e.picture();
    if (y < p.region_top || y > p.region_bottom) region_reaching(e, 1, kRows);
    e.move_to(x, y);
    const Cell& wanted = e.wanted().at(x, y);
    if (n > 0 && wanted.glyph == ' ') e.set_attribute_for(wanted);
    e.shift_cells_at_cursor(x, y, n);
}

// Writes the differing cell at (x, y), where the cursor stands, and the run
// of like cells after it, and returns the last column done.  When the cells
// after it want the same glyph in the same colours, REP or (for blanks) ECH
// may do the run in fewer bytes than writing it out; the cells in the run
// that already look right only make the run longer.
int write_run(Emitter& e, int x, int y, int end) {
    const Screen& screen = e.wanted();
    const Picture& p = e.picture();
    const Cell& wanted = screen.at(x, y);
    e.set_attribute_for(wanted);
    const Cell as_written{wanted.glyph, p.attribute};
    const OutputProfile& profile = e.profile();
    int last = x;
    for (int k = x + 1; k <= end; ++k) {
        const Cell& c = screen.at(k, y);
        if (c.glyph != wanted.glyph || !looks_same(as_written, c)) break;
        if (!looks_same(p.at(k, y), c)) last = k;
    }
    const int more = last - x;
    if (more == 0) {
        e.put(x, y, wanted);
        return x;
    }
    const int size = glyph_size(profile, wanted.glyph);
    const int written = (more + 1) * size;
    const int repeated = repeat_pays(profile, wanted.glyph, more, x) ? size + counted_size(more) : written;
    // ECH leaves the cursor where it was: the move past the run counts too.
    const int erased = profile.char_edit && profile.erase_fills_background && wanted.glyph == ' '
                           ? 2 * counted_size(more + 1)
                           : written;
    if (erased < std::min(written, repeated)) {
        e.erase_cells(x, y, more + 1);
        return last;
    }
    e.put(x, y, wanted);
    if (repeated < written) {
        e.repeat(x, y, more);
        return last;
    }
    // Cell by cell, so that the run is looked at once.
    for (int k = x + 1; k <= last; ++k) {
        if (looks_same(p.at(k, y), screen.at(k, y))) continue;
        e.move_to(k, y);
        e.put(k, y, screen.at(k, y));
    }
    return last;
}

// From where to the row's end it is blanks of one background: column 81
// when its last cell is a glyph.
int blank_tail(const Screen& screen, int y) {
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
    return tail_x;
}

// The first differing cell of the blank tail from `from` on, where an erase
// to the line's end would start: 0 when none differs.
int erase_start(const Emitter& e, int y, int tail_x, int from) {
    if (tail_x > kColumns) return 0;
    for (int x = std::max(tail_x, from); x <= kColumns; ++x)
        if (!looks_same(e.picture().at(x, y), e.wanted().at(x, y))) return x;
    return 0;
}

// Where update_row's erase to the line's end would start, on a row whose
// first differing cell it writes is first_diff: 0 when it would not erase,
// the row then written alike with or without asking for the erase.
int erase_column(const Emitter& e, int y, int first_diff, int to) {
    // An erase that leaves the default background does not finish the row.
    if (to < kColumns || !e.profile().erase_fills_background) return 0;
    return erase_start(e, y, blank_tail(e.wanted(), y), first_diff);
}

// The same for update_row's columns from..to of row y as it is now.
int row_erase_from(const Emitter& e, int y, int from = 1, int to = kColumns) {
    const int first_diff = first_difference(e.picture(), e.wanted(), y);
    return first_diff == 0 ? 0 : erase_column(e, y, std::max(first_diff, from), to);
}

// Brings one row up to date, cell by cell, finishing with an erase to the
// end of the line when the row's tail is blank and `try_erase` asks for it.
// Stops early, the row unfinished, once the bytes pass `limit`: the trial
// has lost by then.
// Only columns from..to are done (the erase only when `to` is column 80).
bool update_row(Emitter& e, int y, bool try_erase, std::size_t limit, int from = 1, int to = kColumns) {
    const Screen& screen = e.wanted();
    int first_diff = first_difference(e.picture(), screen, y);
    if (first_diff == 0) return true;
    first_diff = std::max(first_diff, from);
    const int erase_from = try_erase ? erase_column(e, y, first_diff, to) : 0;
    const int write_end = erase_from ? erase_from - 1 : to;
    const bool last_cell_row = y == kRows && e.profile().ansi_sys_cursor;
    for (int x = first_diff; x <= write_end; ++x) {
        const Cell& wanted = screen.at(x, y);
        if (looks_same(e.picture().at(x, y), wanted)) continue;
        if (e.bytes() > limit) return false;
        e.move_to(x, y);
        if (last_cell_row && x == kColumns) put_last_cell(e, wanted, screen.at(x - 1, y));
        else
            x = write_run(e, x, y, last_cell_row ? std::min(write_end, kColumns - 1) : write_end);
    }
    if (erase_from) e.erase_to_line_end(erase_from, y, screen.at(erase_from, y));
    return true;
}

// Whether shifting the row's cells from x on by n (ICH for n > 0, DCH for
// n < 0) would leave clearly fewer cells to write, taking the opened cells
// as right where blanks are wanted.  Only a hint for which trials to run.
bool sideways_helps(const Picture& p, const Screen& screen, int x, int y, int n) {
    // A quick look first: the first glyph wanted from x on must be there,
    // n cells away.
    int glyph_x = x;
    while (glyph_x <= kColumns && screen.at(glyph_x, y).glyph == ' ') ++glyph_x;
    const int source = glyph_x - n;
    if (glyph_x > kColumns || source < x || source > kColumns) return false;
    if (!looks_same(p.at(source, y), screen.at(glyph_x, y))) return false;
    int before = 0, after = 0;
    for (int k = x; k <= kColumns; ++k) {
        const Cell& wanted = screen.at(k, y);
        before += !looks_same(p.at(k, y), wanted);
        const int from = k - n;
        const bool opened = n > 0 ? from < x : from > kColumns;
        if (opened) after += wanted.glyph != ' ';
        else
            after += !looks_same(p.at(from, y), wanted);
    }
    return after + kFewestSidewaysBytes < before;
}

// Where the row's last stretch of differing cells begins.
int last_stretch(const Picture& p, const Screen& screen, int y) {
    int x = kColumns;
    while (x >= 1 && looks_same(p.at(x, y), screen.at(x, y))) --x;
    while (x > 1 && !looks_same(p.at(x - 1, y), screen.at(x - 1, y))) --x;
    return x;
}

// The columns a sideways shift is tried at: the start of the blanks before
// the first differing cell (tried first, so that it wins a tie), the first
// differing cell, and the cursor when it stands before that on the row; 0
// for none.  Where only blanks lie between, the shift at the cursor does
// the same and spares the move (the credit's flights then cost one ICH or
// DCH a step); the blanks' start keeps the cursor at a column that the next
// step of a flight shifts at again, with no move (a leftward flight would
// otherwise need a BS a step to follow its run).
std::array<int, 3> sideways_columns(const Picture& p, const Screen& screen, int y, int first, const RowMark& before) {
    std::array<int, 3> at = {0, first, 0};
    if (before.cursor_y == y && !before.pending_wrap && before.cursor_x >= 1 && before.cursor_x < first)
        at[2] = before.cursor_x;
    int blanks_from = first;
    while (blanks_from > 1 && screen.at(blanks_from - 1, y).glyph == ' ' &&
           looks_same(p.at(blanks_from - 1, y), screen.at(blanks_from - 1, y)))
        --blanks_from;
    if (blanks_from != first && blanks_from != at[2]) at[0] = blanks_from;
    return at;
}

// A row trial that won so far: its row state at the end, and its bytes.
struct RowTrial {
    RowMark end;
    std::string bytes;
};

// The trials of one row, each from the row as it was, the cheapest kept;
// a tie goes to the earlier.
class RowTrials {
public:
    RowTrials(Emitter& e, int y, std::size_t limit) : e_(e), before_(e.mark_row(y)), limit_(limit) {}

    const RowMark& before() const { return before_; }

    // `steps` get the byte count past which they may stop, and say whether
    // they ran to the end.
    template <class Steps>
    void trial(Steps&& steps) {
        e_.roll_back(before_);
        const std::size_t stop = cheapest_.found() ? std::min(limit_, before_.bytes + cheapest_.cost()) : limit_;
        if (!steps(stop)) return;  // stopped early
        const std::string_view bytes = e_.bytes_since(before_);
        cheapest_.offer(bytes.size(), rank_++, [&](RowTrial& kept) {
            kept.end = e_.mark_row(before_.y);
            kept.bytes.assign(bytes);
        });
    }

    // The cheapest trial taken on; none, the row untouched, when every
    // trial passed the limit and the plan has lost.
    const RowTrial* finish() {
        e_.roll_back(before_);
        if (!cheapest_.found()) return nullptr;
        e_.replay(cheapest_.kept().end, cheapest_.kept().bytes);
        return &cheapest_.kept();
    }

private:
    Emitter& e_;
    const RowMark before_;
    const std::size_t limit_;
    Cheapest<RowTrial> cheapest_;
    int rank_ = 0;
};

// Brings row y up to date in the shortest of its trials: with and without
// the erase to the line end, each also after a sideways shift of the row's
// cells.  A trial changes one row and the cursor and colours, so only those
// are saved and put back.  A trial stops once it passes the best so far or
// `limit`; when all do, the row is left unfinished and the plan has lost.
bool update_row_shortest(Emitter& e, int y, std::size_t limit, RowMemo* memo) {
    const Screen& screen = e.wanted();
    const int first = first_difference(e.picture(), screen, y);
    if (first == 0) return true;
    RowTrials trials(e, y, limit);
    const RowMark& before = trials.before();
    // The shortest update does not depend on the limit, only whether it
    // comes in under it.
    std::string_view met_bytes;
    if (const std::optional<RowMark> met_end = memo ? memo->find(before, met_bytes) : std::nullopt) {
        if (before.bytes + met_bytes.size() > limit) return false;
        e.replay(*met_end, met_bytes);
        return true;
    }
    // The trials worth making, judged on the row as it was.
    const int split = last_stretch(e.picture(), screen, y);
    std::array<bool, 2 * kFarthestSideways + 1> helps{};
    for (int n = -kFarthestSideways; n <= kFarthestSideways && e.profile().char_edit; ++n)
        helps[n + kFarthestSideways] =
            n != 0 && first + std::abs(n) <= kColumns && sideways_helps(e.picture(), screen, first, y, n);
    const bool sideways = std::any_of(helps.begin(), helps.end(), [](bool h) { return h; });
    const std::array<int, 3> at = sideways_columns(e.picture(), screen, y, first, before);

    // A trial with the erase is made only where the erase would happen:
    // elsewhere it writes the same bytes as the one before it, which wins
    // the tie.
    const bool erases = row_erase_from(e, y) != 0;
    for (bool erase : {false, true}) {
        if (erase && !erases) continue;
        trials.trial([&](std::size_t stop) { return update_row(e, y, erase, stop); });
    }
    // The last stretch of differing cells first, then the rest: shorter when
    // the cursor already stands past that stretch on this row, as after the
    // information page's scroll by line feed.
    if (split > first && before.cursor_y == y && before.cursor_x >= split) {
        const bool split_erases = row_erase_from(e, y, split) != 0;
        for (bool erase : {false, true}) {
            if (erase && !split_erases) continue;
            trials.trial([&](std::size_t stop) {
                return update_row(e, y, erase, stop, split) && update_row(e, y, false, stop, 1, split - 1);
            });
        }
    }
    for (int n = -kFarthestSideways; n <= kFarthestSideways; ++n) {
        if (!helps[n + kFarthestSideways]) continue;
        for (int x : at) {
            if (x == 0) continue;
            for (bool erase : {false, true}) {
                trials.trial([&](std::size_t stop) {
                    shift_cells(e, x, y, n);
                    if (erase && row_erase_from(e, y) == 0) return false;  // as the trial before
                    return update_row(e, y, erase, stop);
                });
            }
        }
    }
    const RowTrial* kept = trials.finish();
    // Kept for other plans only when it came in under the limit: above it,
    // trials that were stopped early may have been shorter.
    if (kept && memo && before.bytes + kept->bytes.size() <= limit)
        memo->keep(before, sideways, kept->end, kept->bytes);
    return kept != nullptr;
}

bool region_changed(const RowMark& start, const RowMark& end) {
    return start.region_top != end.region_top || start.region_bottom != end.region_bottom ||
           start.region_known != end.region_known || start.region_set != end.region_set;
}

// Whether the move into the row from the cursor's row is a relative one:
// all that a row's trials read of the scroll region, but for a sideways
// shift of its cells (below).
bool entry_relative(const RowMark& m) { return vertical_move_is_safe(m.region_top, m.region_bottom, m.cursor_y, m.y); }

// Whether a sideways shift of the row's cells must reset the region first.
bool outside_region(const RowMark& m) { return m.y < m.region_top || m.y > m.region_bottom; }

// The bits of a word of cells that show: each cell's glyph and background
// (a blank's foreground shows nothing; see rows_look_alike).
constexpr std::uint64_t kLookBits = 0x70FF70FF70FF70FFULL;
static_assert(sizeof(Cell) == 2 && offsetof(Cell, glyph) == 0 && make_attribute(0, 7) == 0x70);

// The row's state as a trial starts from it, the bytes so far aside.
std::uint64_t key_of(const RowMark& m) {
    std::uint64_t h = 14695981039346656037ULL;
    auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    // The row's cells, eight bytes at a time.
    constexpr std::size_t kCellsPerWord = sizeof(std::uint64_t) / sizeof(Cell);
    static_assert(kColumns % static_cast<int>(kCellsPerWord) == 0);
    for (std::size_t at = 0; at < m.cells.size(); at += kCellsPerWord) {
        std::uint64_t word = 0;
        std::memcpy(&word, m.cells.data() + at, sizeof word);
        mix(word & kLookBits);
    }
    mix(static_cast<std::uint64_t>(m.y));
    mix(static_cast<std::uint64_t>(m.cursor_x) << 8 | static_cast<std::uint64_t>(m.cursor_y));
    mix(std::uint64_t{m.attribute} << 8 | std::uint64_t{m.attribute_known} << 1 | std::uint64_t{m.pending_wrap});
    mix(std::uint64_t{entry_relative(m)});
    return h;
}

// Whether two rows look alike cell for cell.  The trials read a row only as
// it looks, so rows whose blanks differ in their foreground alone make the
// same trials: a clear and lines opened by a shift leave blanks in
// different foregrounds, and the rows written over them are the same.
bool rows_look_alike(const std::array<Cell, kColumns>& a, const std::array<Cell, kColumns>& b) {
    if (std::memcmp(a.data(), b.data(), sizeof a) == 0) return true;
    for (std::size_t x = 0; x < a.size(); ++x)
        if (a[x] != b[x] && (a[x].glyph != ' ' || !looks_same(a[x], b[x]))) return false;
    return true;
}

bool same_start(const RowMark& a, const RowMark& b) {
    return a.y == b.y && a.cursor_x == b.cursor_x && a.cursor_y == b.cursor_y && a.pending_wrap == b.pending_wrap &&
           a.attribute_known == b.attribute_known && a.attribute == b.attribute &&
           entry_relative(a) == entry_relative(b) && rows_look_alike(a.cells, b.cells);
}

}  // namespace

std::optional<RowMark> RowMemo::find(const RowMark& start, std::string_view& bytes) const {
    const std::uint64_t key = key_of(start);
    for (const Entry& entry : rows_[static_cast<std::size_t>(start.y)]) {
        if (entry.key != key || !same_start(entry.start, start)) continue;
        // The same cells make the same trials, the sideways ones among them.
        if (entry.sideways && outside_region(entry.start) != outside_region(start)) continue;
        bytes = entry.bytes;
        RowMark end = entry.end;
        if (!region_changed(entry.start, entry.end)) {
            // Left as this plan has it, which the trials did not touch.
            end.region_top = start.region_top;
            end.region_bottom = start.region_bottom;
            end.region_known = start.region_known;
            end.region_set = start.region_set;
        }
        return end;
    }
    return std::nullopt;
}

void RowMemo::keep(const RowMark& start, bool sideways, const RowMark& end, std::string_view bytes) {
    rows_[static_cast<std::size_t>(start.y)].push_back(Entry{key_of(start), sideways, start, end, std::string(bytes)});
}

bool update_cells(Emitter& e, std::ptrdiff_t budget, RowMemo* memo) {
    for (int y = 1; y <= kRows; ++y) {
        if (static_cast<std::ptrdiff_t>(e.bytes()) > budget) return false;
        const std::size_t limit = budget == PTRDIFF_MAX ? SIZE_MAX - 1 : static_cast<std::size_t>(budget);
        if (!update_row_shortest(e, y, limit, memo)) return false;
    }
    return static_cast<std::ptrdiff_t>(e.bytes()) <= budget;
}

}  // namespace ahn::console::presenting
