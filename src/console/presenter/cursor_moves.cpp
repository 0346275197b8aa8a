// The shortest cursor move, among the ways the profile has.

#include "console/presenter/cursor_moves.h"

#include <array>
#include <utility>

#include "console/presenter/cutoffs.h"
#include "console/presenter/glyphs.h"
#include "console/sequences.h"

namespace ahn::console::presenting {

namespace {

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

class Moves {
public:
    Moves(const Picture& from, const Screen& screen, const OutputProfile& profile)
        : p_(from), screen_(screen), profile_(profile) {}

    // Replaces `best` with the shortest relative way from the known cursor
    // to (x, y), when there is a shorter one.
    void relative_move(std::string& best, int x, int y) const {
        // A CR LF pair is a new line everywhere, also where a lone CR or LF
        // is not taken as a move.
        if (x == 1 && y == p_.cursor_y + 1 && profile_.bare_line_feed && vertical_is_safe(p_.cursor_y, y) &&
            best.size() > 2) {
            best = {seq::kCarriageReturn, seq::kLineFeed};
        }
        if (!vertical_is_safe(p_.cursor_y, y)) return;
        int from_x = p_.cursor_x;
        std::string prefix;
        if (p_.pending_wrap) {
            // From a pending wrap only a carriage return is sure to land
            // where it says on every terminal.
            if (!profile_.lone_cr_lf) return;
            prefix = std::string(1, seq::kCarriageReturn);
            from_x = 1;
        }
        const Ways hs = horizontals(from_x, x, y);
        for (const std::string& v : verticals(p_.cursor_y, y)) {
            for (const std::string& h : hs) {
                if (prefix.size() + v.size() + h.size() < best.size()) best = prefix + v + h;
            }
        }
    }

private:
    const Picture& p_;
    const Screen& screen_;
    const OutputProfile& profile_;

    // Writing through cells that already show the wanted glyph in the current
    // attributes is often shorter than a cursor move.
    bool overwrite_through(std::string& s, int from, int to, int y) const {
        if (!p_.attribute_known) return false;
        for (int x = from; x < to; ++x) {
            const Cell& wanted = screen_.at(x, y);
            if (!looks_same(p_.at(x, y), wanted)) return false;
            if (!looks_same(Cell{wanted.glyph, p_.attribute}, wanted)) return false;
            append_glyph(s, profile_, wanted.glyph);
            if (s.size() > kLongestColumnMove) return false;
        }
        return true;
    }

    // The ways of getting from column from_x to to_x on row y, once the
    // cursor is on that row.
    Ways horizontals(int from_x, int to_x, int y) const {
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
            if (overwrite_through(through, from_x, to_x, y)) ways.add(std::move(through));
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
            if (overwrite_through(cr_through, 1, to_x, y)) ways.add(std::move(cr_through));
        }
        if (profile_.line_moves) {
            std::string cha;
            seq::cursor_column(cha, to_x);
            ways.add(std::move(cha));
        }
        return ways;
    }

    bool vertical_is_safe(int from_y, int to_y) const {
        return vertical_move_is_safe(p_.region_top, p_.region_bottom, from_y, to_y);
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
};

}  // namespace

std::string cursor_move(const Picture& from, int x, int y, const Screen& screen, const OutputProfile& profile) {
    std::string best;
    if (from.cursor_x == x && from.cursor_y == y && !from.pending_wrap) return best;
    seq::cursor_position(best, x, y);
    if (from.cursor_y != 0 && from.cursor_x != 0) Moves(from, screen, profile).relative_move(best, x, y);
    return best;
}

}  // namespace ahn::console::presenting
