// The shortest cursor move, among the ways the profile has.

#include "console/presenter/cursor_moves.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "console/presenter/cutoffs.h"
#include "console/presenter/glyphs.h"
#include "console/sequences.h"

namespace ahn::console::presenting {

namespace {

// One way of making part of a move, spelled out only once it has won: the
// search weighs thousands of them a frame, most of them counted sequences.
struct Way {
    enum Kind : std::uint8_t {
        kStay,
        kReturn,          // CR
        kForward,         // CUF n
        kBackward,        // CUB n
        kBackspaces,      // n BS
        kReturnForward,   // CR, CUF n
        kColumn,          // CHA n
        kWrittenThrough,  // the glyphs in `text`, with a CR first where it starts at column 1
        kDown,            // CUD n
        kUp,              // CUU n
        kLineFeeds,       // n LF
        kRow,             // VPA n
    };
    Kind kind = kStay;
    int n = 0;
    std::size_t size = 0;
    // Written through: no more than a column move's bytes.
    std::array<char, kLongestColumnMove> text{};

    void spell(std::string& out) const {
        switch (kind) {
            case kStay: break;
            case kReturn: out += seq::kCarriageReturn; break;
            case kForward: seq::cursor_forward(out, n); break;
            case kBackward: seq::cursor_backward(out, n); break;
            case kBackspaces: out.append(static_cast<std::size_t>(n), seq::kBackspace); break;
            case kReturnForward:
                out += seq::kCarriageReturn;
                seq::cursor_forward(out, n);
                break;
            case kColumn: seq::cursor_column(out, n); break;
            case kWrittenThrough: out.append(text.data(), size); break;
            case kDown: seq::cursor_down(out, n); break;
            case kUp: seq::cursor_up(out, n); break;
            case kLineFeeds: out.append(static_cast<std::size_t>(n), seq::kLineFeed); break;
            case kRow: seq::cursor_row(out, n); break;
        }
    }
};

// The bytes of CSI n <final>, n left out when it is 1.
std::size_t counted(int n) { return static_cast<std::size_t>(counted_size(n)); }

// A few candidate ways, in the order they are weighed (the first of the
// shortest wins).
class Ways {
public:
    void add(Way::Kind kind, int n, std::size_t size) {
        if (count_ < ways_.size()) ways_[count_++] = Way{kind, n, size, {}};
    }
    void add_written(const std::string& text) {
        if (count_ >= ways_.size() || text.size() > kLongestColumnMove) return;
        Way& way = ways_[count_++];
        way = Way{Way::kWrittenThrough, 0, text.size(), {}};
        std::copy(text.begin(), text.end(), way.text.begin());
    }
    const Way* begin() const { return ways_.data(); }
    const Way* end() const { return ways_.data() + count_; }

private:
    std::array<Way, 6> ways_;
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
        std::size_t prefix = 0;
        if (p_.pending_wrap) {
            // From a pending wrap only a carriage return is sure to land
            // where it says on every terminal.
            if (!profile_.lone_cr_lf) return;
            prefix = 1;
            from_x = 1;
        }
        const Ways hs = horizontals(from_x, x, y);
        const Ways vs = verticals(p_.cursor_y, y);
        const Way *best_v = nullptr, *best_h = nullptr;
        std::size_t shortest = best.size();
        for (const Way& v : vs) {
            for (const Way& h : hs) {
                const std::size_t size = prefix + v.size + h.size;
                if (size < shortest) shortest = size, best_v = &v, best_h = &h;
            }
        }
        if (!best_v) return;
        best.clear();
        if (prefix) best += seq::kCarriageReturn;
        best_v->spell(best);
        best_h->spell(best);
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
            ways.add(Way::kStay, 0, 0);
            return ways;
        }
        if (to_x == 1 && cr) {
            ways.add(Way::kReturn, 0, 1);
            return ways;
        }
        if (to_x > from_x) {
            std::string through;
            if (overwrite_through(through, from_x, to_x, y)) ways.add_written(through);
            ways.add(Way::kForward, to_x - from_x, counted(to_x - from_x));
        } else {
            const std::size_t cub = counted(from_x - to_x);
            // Backspaces while they are shorter than CUB.
            if (static_cast<std::size_t>(from_x - to_x) < cub)
                ways.add(Way::kBackspaces, from_x - to_x, static_cast<std::size_t>(from_x - to_x));
            ways.add(Way::kBackward, from_x - to_x, cub);
        }
        if (cr) {
            ways.add(Way::kReturnForward, to_x - 1, 1 + counted(to_x - 1));
            std::string cr_through(1, seq::kCarriageReturn);
            if (overwrite_through(cr_through, 1, to_x, y)) ways.add_written(cr_through);
        }
        if (profile_.line_moves) ways.add(Way::kColumn, to_x, counted(to_x));
        return ways;
    }

    bool vertical_is_safe(int from_y, int to_y) const {
        return vertical_move_is_safe(p_.region_top, p_.region_bottom, from_y, to_y);
    }

    Ways verticals(int from_y, int to_y) const {
        Ways ways;
        if (to_y == from_y) {
            ways.add(Way::kStay, 0, 0);
            return ways;
        }
        if (to_y > from_y) {
            const std::size_t cud = counted(to_y - from_y);
            // Line feeds while they are no longer than CUD.
            if (profile_.bare_line_feed && profile_.lone_cr_lf && static_cast<std::size_t>(to_y - from_y) <= cud)
                ways.add(Way::kLineFeeds, to_y - from_y, static_cast<std::size_t>(to_y - from_y));
            ways.add(Way::kDown, to_y - from_y, cud);
        } else {
            ways.add(Way::kUp, from_y - to_y, counted(from_y - to_y));
        }
        if (profile_.line_moves) ways.add(Way::kRow, to_y, counted(to_y));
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
