// The reference encoder: the yardstick the presenter's bytes are measured against.

#include "reference_encoder.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "console/cp437.h"

namespace ahn::bench {

namespace {

constexpr int kCols = 80;
constexpr int kRows = 25;

// How many ways of leaving a row are carried on to the next one, and how far
// above the cheapest they may be.  A later move or colour change costs at
// most the dearest CUP and SGR more from one state than from another, so a
// wider margin changes nothing but the running time.
constexpr std::size_t kKeptStates = 48;
constexpr int kKeptSlack = 20;
// Shifts are ranked by a quick estimate; only the best few are painted out.
constexpr std::size_t kPaintedShifts = 6;

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
int csi_n_cost(int n) { return 3 + (n != 1 ? digits(n) : 0); }

void csi_n(std::string& s, int n, char final_byte) {
    s += "\x1b[";
    if (n != 1) s += std::to_string(n);
    s += final_byte;
}

void append_utf8(std::string& out, char32_t c) { ahn::console::append_code_point_utf8(out, c); }

int utf8_size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

int cell_index(int x, int y) { return (y - 1) * kCols + (x - 1); }

Pen pen_of(const VtCell& c) { return Pen{c.fg, c.bg, c.bold, c.blink, c.reverse, c.underline}; }

// A cell as an erase leaves it (ED, EL, ECH, IL, DL, SU, SD fill in the
// current background).
VtCell blank_in(const Pen& p) {
    VtCell c;
    c.ch = U' ';
    c.fg = p.fg;
    c.bg = p.bg;
    c.bold = p.bold;
    c.blink = p.blink;
    return c;
}

// Pens that write or erase a plain blank of background bg.
bool serves_blank(const Pen& p, int bg) { return p.bg == bg && !p.reverse && !p.underline; }
Pen for_blank(Pen p, int bg) {
    p.bg = bg;
    p.reverse = false;
    p.underline = false;
    return p;
}

void add_param(std::string& params, const std::string& v) {
    if (!params.empty()) params += ';';
    params += v;
}

std::string colour_param(int c, bool background) {
    if (c < 0) return background ? "49" : "39";
    if (c < 8) return std::to_string((background ? 40 : 30) + c);
    if (c < 16) return std::to_string((background ? 100 : 90) + c - 8);
    if (!test::is_rgb_colour(c)) return std::string(background ? "48;5;" : "38;5;") + std::to_string(c);
    const std::uint32_t rgb = test::rgb_of(c);
    return std::string(background ? "48;2;" : "38;2;") + std::to_string((rgb >> 16) & 0xFF) + ";" +
           std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
}

// ------------------------------------------------------------ cursor moves

enum class Op : std::uint8_t { Cup, Cr, Lf, Ri, Cud, Cuu, Cuf, Cub, Bs, Cha, Vpa };
struct Step {
    Op op;
    int a = 0;  // count, column (CUP, CHA) or row (VPA)
    int b = 0;  // CUP's row
};

int step_cost(const Step& s) {
    switch (s.op) {
        case Op::Cup: return 3 + (s.b != 1 ? digits(s.b) : 0) + (s.a != 1 ? 1 + digits(s.a) : 0);
        case Op::Cr: return 1;
        case Op::Lf: return s.a;
        case Op::Ri: return 2 * s.a;
        case Op::Bs: return s.a;
        case Op::Cud:
        case Op::Cuu:
        case Op::Cuf:
        case Op::Cub:
        case Op::Cha:
        case Op::Vpa: return csi_n_cost(s.a);
    }
    return 0;
}

void render_step(std::string& out, const Step& s) {
    switch (s.op) {
        case Op::Cup:
            out += "\x1b[";
            if (s.b != 1) out += std::to_string(s.b);
            if (s.a != 1) out += ";" + std::to_string(s.a);
            out += 'H';
            break;
        case Op::Cr: out += '\r'; break;
        case Op::Lf: out.append(static_cast<std::size_t>(s.a), '\n'); break;
        case Op::Ri:
            for (int i = 0; i < s.a; ++i) out += "\x1bM";
            break;
        case Op::Bs: out.append(static_cast<std::size_t>(s.a), '\b'); break;
        case Op::Cud: csi_n(out, s.a, 'B'); break;
        case Op::Cuu: csi_n(out, s.a, 'A'); break;
        case Op::Cuf: csi_n(out, s.a, 'C'); break;
        case Op::Cub: csi_n(out, s.a, 'D'); break;
        case Op::Cha: csi_n(out, s.a, 'G'); break;
        case Op::Vpa: csi_n(out, s.a, 'd'); break;
    }
}

struct Move {
    int cost = 0;
    int n = 0;
    std::array<Step, 4> steps{};
    Move& then(const Step& s) {
        steps[static_cast<std::size_t>(n++)] = s;
        cost += step_cost(s);
        return *this;
    }
    Move& then(const Move& m) {
        for (int i = 0; i < m.n; ++i) then(m.steps[static_cast<std::size_t>(i)]);
        return *this;
    }
};

Move cheaper(const Move& a, const Move& b) { return b.cost < a.cost ? b : a; }

// Vertical and horizontal parts add up independently, so each is chosen on
// its own.
Move vertical(int from_y, int y) {
    if (from_y == y) return Move{};
    const int d = y - from_y;
    // LF below the bottom row and RI above the top one would scroll; moving
    // within the screen they never reach either.
    Move m = Move{}.then({Op::Vpa, y});
    if (d > 0) return cheaper(cheaper(m, Move{}.then({Op::Lf, d})), Move{}.then({Op::Cud, d}));
    return cheaper(cheaper(m, Move{}.then({Op::Ri, -d})), Move{}.then({Op::Cuu, -d}));
}

// from_x 0: the column is unknown.
Move horizontal(int from_x, int x) {
    if (from_x == x) return Move{};
    Move m = Move{}.then({Op::Cha, x});
    if (x == 1) m = cheaper(m, Move{}.then({Op::Cr}));
    else m = cheaper(m, Move{}.then({Op::Cr}).then({Op::Cuf, x - 1}));
    if (from_x > 0 && x > from_x) m = cheaper(m, Move{}.then({Op::Cuf, x - from_x}));
    if (from_x > 0 && x < from_x) {
        m = cheaper(m, Move{}.then({Op::Cub, from_x - x}));
        m = cheaper(m, Move{}.then({Op::Bs, from_x - x}));
    }
    return m;
}

Move best_move(const Cursor& from, int x, int y, bool for_write) {
    Move best = Move{}.then({Op::Cup, x, y});
    if (from.x > 0 && from.y > 0 && !from.pending && from.x == x && from.y == y) return Move{};
    // The wrap a glyph in column 80 left pending takes the next glyph to
    // column 1 of the next row, unless that would scroll the screen.
    if (for_write && from.pending && from.y > 0 && from.y < kRows && y == from.y + 1 && x == 1) return Move{};
    if (from.y == 0) return best;
    const Move v = vertical(from.y, y);
    if (from.pending) {
        // With a wrap pending only a carriage return or an absolute column
        // is safe: terminals differ on what else does from there.
        best = cheaper(best, Move{}.then({Op::Cr}).then(v).then(horizontal(1, x)));
        if (x != 1) best = cheaper(best, Move{}.then({Op::Cha, x}).then(v));
        return best;
    }
    return cheaper(best, Move{}.then(v).then(horizontal(from.x, x)));
}

int move_cost(const Cursor& from, int x, int y, bool for_write) { return best_move(from, x, y, for_write).cost; }

// ------------------------------------------------------------ one row

struct Entry {
    Cursor cur;
    Pen pen;
    int cost = 0;  // == bytes.size()
    std::string bytes;
};

// Brings one row up to date from each of a few ways the terminal may stand
// when it gets there, as a shortest path left to right over the row's
// columns.  At column i everything left of i is done; the state is where the
// cursor is and which pen is set.  From there a cell is skipped (when it
// already looks right), written (any cell, so unchanged ones can be written
// through instead of moved over), or a run of plain blanks is erased with
// ECH, or the rest of the row with EL.
class RowPainter {
public:
    RowPainter(int y, const VtCell* shown, const VtCell* want, const std::vector<Entry>& entries)
        : y_(y), shown_(shown), want_(want), entries_(entries) {}

    std::vector<Entry> run() {
        collect_pens();
        n_entries_ = static_cast<int>(entries_.size());
        n_c_ = n_entries_ + kCols + 1;
        n_p_ = static_cast<int>(pens_.size());
        // Most of the (column, cursor, pen) space is never reached, so the
        // tables are stamped per run instead of cleared, and each column
        // keeps the list of states that reached it.
        const std::size_t n = static_cast<std::size_t>((kCols + 2) * n_c_ * n_p_);
        if (cost_.size() < n) {
            cost_.resize(n);
            back_.resize(n);
            stamp_.resize(n, 0);
        }
        ++generation_;
        for (auto& a : active_) a.clear();
        move_memo_.assign(static_cast<std::size_t>(2 * n_c_ * (kCols + 1)), -1);
        sgr_memo_.assign(static_cast<std::size_t>(n_p_ * n_p_), -1);

        for (int k = 0; k < n_entries_; ++k) {
            const Entry& e = entries_[static_cast<std::size_t>(k)];
            int c = k;
            if (e.cur.y == y_ && e.cur.x > 0) c = e.cur.pending ? pending_state() : column_state(e.cur.x);
            relax(1, c, pen_id(e.pen), e.cost, Back{static_cast<std::int16_t>(k), -1, 0, kInit});
        }

        for (int i = 1; i <= kCols; ++i) step(i);

        std::vector<Entry> out;
        std::vector<std::pair<int, std::pair<int, int>>> finals;
        for (int key : active_[kCols + 1]) {
            const int c = key / n_p_, p = key % n_p_;
            finals.push_back({cost_[idx(kCols + 1, c, p)], {c, p}});
        }
        std::sort(finals.begin(), finals.end());
        std::vector<std::pair<int, std::pair<int, int>>> kept;
        for (const auto& [cost, cp] : finals) {
            if (kept.size() >= kKeptStates || cost > finals.front().first + kKeptSlack) break;
            // A way out that a cheaper one reaches with a move and an SGR,
            // for no more than it costs, adds nothing.
            const Cursor at = cursor_of(cp.first);
            bool dominated = false;
            for (const auto& [kc, kcp] : kept) {
                const Cursor from = cursor_of(kcp.first);
                const int reach = at.pending ? (from == at ? 0 : 1 << 20) : move_cost(from, at.x, at.y, false);
                if (kc + reach + sgr_cost(kcp.second, cp.second) <= cost) {
                    dominated = true;
                    break;
                }
            }
            if (!dominated) kept.push_back({cost, cp});
        }
        for (const auto& [cost, cp] : kept) {
            Entry e{cursor_of(cp.first), pens_[static_cast<std::size_t>(cp.second)], cost, reconstruct(cp.first, cp.second)};
            if (static_cast<int>(e.bytes.size()) != e.cost) throw std::logic_error("reference encoder: cost and bytes disagree");
            out.push_back(std::move(e));
        }
        return out;
    }

private:
    enum Kind : std::uint8_t { kNone, kInit, kSkip, kWrite, kEch, kEl };
    struct Back {
        std::int16_t pc = -1;  // previous cursor state, or the entry for kInit
        std::int16_t pp = -1;  // previous pen
        std::uint8_t pi = 0;   // previous column
        Kind kind = kNone;
    };

    int column_state(int x) const { return n_entries_ + x - 1; }
    int pending_state() const { return n_entries_ + kCols; }
    Cursor cursor_of(int c) const {
        if (c < n_entries_) return entries_[static_cast<std::size_t>(c)].cur;
        if (c == pending_state()) return Cursor{kCols, y_, true};
        return Cursor{c - n_entries_ + 1, y_, false};
    }
    std::size_t idx(int i, int c, int p) const { return static_cast<std::size_t>((i * n_c_ + c) * n_p_ + p); }

    int pen_id(const Pen& p) {
        for (std::size_t i = 0; i < pens_.size(); ++i)
            if (pens_[i] == p) return static_cast<int>(i);
        pens_.push_back(p);
        return static_cast<int>(pens_.size() - 1);
    }

    void collect_pens() {
        for (const Entry& e : entries_) pen_id(e.pen);
        cell_pen_.assign(kCols + 2, -1);
        for (int x = 1; x <= kCols; ++x) {
            const VtCell& w = want_[x - 1];
            if (w.width != 1) throw std::runtime_error("reference encoder: wide characters are not handled");
            if (plain_blank(w)) {
                if (std::find(blank_bgs_.begin(), blank_bgs_.end(), w.bg) == blank_bgs_.end()) blank_bgs_.push_back(w.bg);
            } else {
                cell_pen_[static_cast<std::size_t>(x)] = pen_id(pen_of(w));
            }
        }
        // Every pen, and each of them turned to each blank background.
        const std::size_t base = pens_.size();
        for (std::size_t k = 0; k < base; ++k)
            for (int bg : blank_bgs_) pen_id(for_blank(pens_[k], bg));
        const std::size_t n_b = blank_bgs_.size();
        blank_of_.assign(pens_.size() * n_b, -1);
        for (std::size_t k = 0; k < pens_.size(); ++k)
            for (std::size_t b = 0; b < n_b; ++b)
                blank_of_[k * n_b + b] = pen_id(for_blank(pens_[k], blank_bgs_[b]));
        changed_.assign(kCols + 2, false);
        for (int x = 1; x <= kCols; ++x) changed_[static_cast<std::size_t>(x)] = !looks_same(shown_[x - 1], want_[x - 1]);
        next_glyph_pen_.assign(kCols + 2, -1);
        for (int x = kCols; x >= 1; --x)
            next_glyph_pen_[static_cast<std::size_t>(x)] =
                cell_pen_[static_cast<std::size_t>(x)] >= 0 ? cell_pen_[static_cast<std::size_t>(x)] : next_glyph_pen_[static_cast<std::size_t>(x + 1)];
        max_sgr_ = 0;
        for (const Pen& pen : pens_) max_sgr_ = std::max(max_sgr_, static_cast<int>(sgr(pen, false, pen).size()));
    }

    // The pens worth writing or erasing a blank of background bg with, from
    // pen p: p itself turned to that background, or already the pen the
    // row's next glyph needs (so one SGR serves both).  Any other
    // foreground on a blank only costs a change that nothing uses.
    int blank_pens(int p, int bg, int i, std::array<int, 2>& out) {
        const std::size_t n_b = blank_bgs_.size();
        const std::size_t b = static_cast<std::size_t>(std::find(blank_bgs_.begin(), blank_bgs_.end(), bg) - blank_bgs_.begin());
        int n = 0;
        out[static_cast<std::size_t>(n++)] = blank_of_[static_cast<std::size_t>(p) * n_b + b];
        const int next = next_glyph_pen_[static_cast<std::size_t>(i)];
        if (next >= 0) {
            const int q = blank_of_[static_cast<std::size_t>(next) * n_b + b];
            if (q != out[0]) out[static_cast<std::size_t>(n++)] = q;
        }
        return n;
    }

    int moves(int c, int x, bool for_write) {
        std::int16_t& m = move_memo_[static_cast<std::size_t>((for_write ? n_c_ : 0) * (kCols + 1) + c * (kCols + 1) + x)];
        if (m < 0) m = static_cast<std::int16_t>(move_cost(cursor_of(c), x, y_, for_write));
        return m;
    }

    void relax(int i, int c, int p, int cost, Back b) {
        const std::size_t at = idx(i, c, p);
        if (stamp_[at] != generation_) {
            stamp_[at] = generation_;
            active_[static_cast<std::size_t>(i)].push_back(c * n_p_ + p);
        } else if (cost >= cost_[at]) {
            return;
        }
        cost_[at] = cost;
        back_[at] = b;
    }

    void step(int i) {
        const VtCell& w = want_[i - 1];
        const bool same = looks_same(shown_[i - 1], w);
        const bool blank = plain_blank(w);
        const int glyph = utf8_size(w.ch);
        const int after_write = i == kCols ? pending_state() : column_state(i + 1);
        int run = 0;  // plain blanks of w's background from column i on
        if (blank)
            while (i + run <= kCols && plain_blank(want_[i + run - 1]) && want_[i + run - 1].bg == w.bg) ++run;

        // relax() only adds to later columns, so this list stays put.
        const std::vector<int>& here = active_[static_cast<std::size_t>(i)];
        // A state costing more than another with the same pen plus the
        // dearest move (a CUP, 8 bytes) can do nothing the other cannot do as
        // cheaply; with another pen, plus the dearest SGR.
        best_of_pen_.assign(static_cast<std::size_t>(n_p_), 1 << 30);
        int best = 1 << 30;
        for (int key : here) {
            const int v = cost_[idx(i, key / n_p_, key % n_p_)];
            int& b = best_of_pen_[static_cast<std::size_t>(key % n_p_)];
            b = std::min(b, v);
            best = std::min(best, v);
        }
        for (std::size_t k = 0; k < here.size(); ++k) {
            const int c = here[k] / n_p_, p = here[k] % n_p_;
            const int v = cost_[idx(i, c, p)];
            if (v > best_of_pen_[static_cast<std::size_t>(p)] + kDearestMove || v > best + kDearestMove + max_sgr_) continue;
            const auto ui = static_cast<std::uint8_t>(i);
            const Back from{static_cast<std::int16_t>(c), static_cast<std::int16_t>(p), ui, kNone};
            if (same) relax(i + 1, c, p, v, with(from, kSkip));
            const int mw = moves(c, i, true);
            if (!blank) {
                const int q = cell_pen_[static_cast<std::size_t>(i)];
                relax(i + 1, after_write, q, v + mw + sgr_cost(p, q) + glyph, with(from, kWrite));
                continue;
            }
            std::array<int, 2> qs{};
            const int n_q = blank_pens(p, w.bg, i, qs);
            const int m = moves(c, i, false);
            for (int j = 0; j < n_q; ++j) {
                const int q = qs[static_cast<std::size_t>(j)];
                relax(i + 1, after_write, q, v + mw + sgr_cost(p, q) + glyph, with(from, kWrite));
                const int base = v + m + sgr_cost(p, q);
                // An ECH that ends on a cell already right could stop
                // earlier for no more bytes, so only ends of changed stretches
                // are tried.
                for (int n = 2; n <= run; ++n)
                    if (changed_[static_cast<std::size_t>(i + n - 1)] && (n == run || !changed_[static_cast<std::size_t>(i + n)]))
                        relax(i + n, column_state(i), q, base + csi_n_cost(n), with(from, kEch));
                if (i + run == kCols + 1) relax(kCols + 1, column_state(i), q, base + 3, with(from, kEl));
            }
        }
    }

    static Back with(Back b, Kind k) {
        b.kind = k;
        return b;
    }

    int sgr_cost(int p, int q) {
        int& m = sgr_memo_[static_cast<std::size_t>(p * n_p_ + q)];
        if (m < 0) m = static_cast<int>(sgr(pens_[static_cast<std::size_t>(p)], true, pens_[static_cast<std::size_t>(q)]).size());
        return m;
    }

    std::string reconstruct(int c, int p) const {
        std::vector<std::string> parts;
        int i = kCols + 1;
        std::string prefix;
        for (;;) {
            const Back b = back_[idx(i, c, p)];
            if (b.kind == kInit) {
                prefix = entries_[static_cast<std::size_t>(b.pc)].bytes;
                break;
            }
            if (b.kind == kNone) throw std::logic_error("reference encoder: broken path");
            std::string s;
            if (b.kind != kSkip) {
                const Cursor at = cursor_of(b.pc);
                s += cursor_move(at, b.pi, y_, b.kind == kWrite);
                s += sgr(pens_[static_cast<std::size_t>(b.pp)], true, pens_[static_cast<std::size_t>(p)]);
                if (b.kind == kWrite) append_utf8(s, want_[b.pi - 1].ch);
                else if (b.kind == kEch) csi_n(s, i - b.pi, 'X');
                else s += "\x1b[K";
            }
            parts.push_back(std::move(s));
            i = b.pi;
            c = b.pc;
            p = b.pp;
        }
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) prefix += *it;
        return prefix;
    }

    int y_;
    const VtCell* shown_;
    const VtCell* want_;
    const std::vector<Entry>& entries_;
    std::vector<Pen> pens_;
    std::vector<int> cell_pen_;        // the pen of the glyph wanted in each column, -1 for a blank
    std::vector<int> next_glyph_pen_;  // the pen of the first glyph from each column on
    std::vector<bool> changed_;        // columns that do not look right yet
    std::vector<int> blank_bgs_;
    std::vector<int> blank_of_;        // pen id turned to each blank background
    int max_sgr_ = 0;
    std::vector<int> best_of_pen_;
    static constexpr int kDearestMove = 8;
    int n_entries_ = 0, n_c_ = 0, n_p_ = 0;
    std::vector<std::int16_t> move_memo_;
    std::vector<int> sgr_memo_;

    // Shared by every row painted on this thread; see run().
    static thread_local std::vector<int> cost_;
    static thread_local std::vector<Back> back_;
    static thread_local std::vector<std::uint32_t> stamp_;
    static thread_local std::uint32_t generation_;
    static thread_local std::array<std::vector<int>, kCols + 2> active_;
};

thread_local std::vector<int> RowPainter::cost_;
thread_local std::vector<RowPainter::Back> RowPainter::back_;
thread_local std::vector<std::uint32_t> RowPainter::stamp_;
thread_local std::uint32_t RowPainter::generation_ = 0;
thread_local std::array<std::vector<int>, kCols + 2> RowPainter::active_;

// ------------------------------------------------------------ whole frames

// The terminal as one way of drawing a frame leaves it.
struct Ctx {
    std::vector<VtCell> cells;
    Cursor cur;
    bool pen_known = false;
    Pen pen;
    std::string bytes;

    void move(int x, int y) {
        bytes += cursor_move(cur, x, y, false);
        cur = Cursor{x, y, false};
    }
    void set_pen(const Pen& p) {
        bytes += sgr(pen, pen_known, p);
        pen = p;
        pen_known = true;
    }
    VtCell* row(int y) { return cells.data() + cell_index(1, y); }
    // Rows top..bottom move up by n (n > 0) or down; the rows that open are
    // blank in the current background.
    void shift(int top, int bottom, int n) {
        const VtCell fill = blank_in(pen);
        std::vector<VtCell> old(cells);
        for (int y = top; y <= bottom; ++y) {
            const int from = y + n;
            for (int x = 1; x <= kCols; ++x)
                cells[static_cast<std::size_t>(cell_index(x, y))] =
                    from >= top && from <= bottom ? old[static_cast<std::size_t>(cell_index(x, from))] : fill;
        }
    }
};

bool row_same(const std::vector<VtCell>& shown, int shown_row, const VtScreen& want, int want_row) {
    for (int x = 1; x <= kCols; ++x)
        if (!looks_same(shown[static_cast<std::size_t>(cell_index(x, shown_row))], want.at(x, want_row))) return false;
    return true;
}

std::vector<int> changed_rows(const std::vector<VtCell>& shown, const VtScreen& want) {
    std::vector<int> rows;
    for (int y = 1; y <= kRows; ++y)
        if (!row_same(shown, y, want, y)) rows.push_back(y);
    return rows;
}

// A quick lower-bound-like figure for ranking ways of starting a frame: what
// was sent so far and the glyph bytes still to go.
int estimate(const Ctx& c, const VtScreen& want) {
    int n = static_cast<int>(c.bytes.size());
    for (int y = 1; y <= kRows; ++y)
        for (int x = 1; x <= kCols; ++x) {
            const VtCell& w = want.at(x, y);
            if (!looks_same(c.cells[static_cast<std::size_t>(cell_index(x, y))], w)) n += utf8_size(w.ch);
        }
    return n;
}

// Paints every changed row.  Row order matters to the cursor's path, so with
// few changed rows every order is tried, with more top-down and bottom-up.
Ctx paint(const Ctx& start, const VtScreen& want) {
    if (!start.pen_known) throw std::logic_error("reference encoder: painting with an unknown pen");
    std::vector<int> rows = changed_rows(start.cells, want);
    std::vector<std::vector<int>> orders;
    if (rows.size() <= 4) {
        std::vector<int> order = rows;
        do orders.push_back(order);
        while (std::next_permutation(order.begin(), order.end()));
    } else {
        orders.push_back(rows);
        orders.emplace_back(rows.rbegin(), rows.rend());
    }
    Entry best;
    best.cost = -1;
    std::vector<VtCell> want_cells(want.cells.begin(), want.cells.end());
    for (const auto& order : orders) {
        std::vector<Entry> entries = {Entry{start.cur, start.pen, static_cast<int>(start.bytes.size()), start.bytes}};
        for (int y : order) {
            RowPainter painter(y, start.cells.data() + cell_index(1, y), want_cells.data() + cell_index(1, y), entries);
            entries = painter.run();
        }
        for (Entry& e : entries) {
            if (want.cursor_visible) {
                e.bytes += cursor_move(e.cur, want.cursor_col, want.cursor_row, false);
                e.cost = static_cast<int>(e.bytes.size());
                e.cur = Cursor{want.cursor_col, want.cursor_row, false};
            }
            if (best.cost < 0 || e.cost < best.cost) best = e;
        }
    }
    Ctx done;
    done.cells = want_cells;
    done.cur = best.cur;
    done.pen_known = true;
    done.pen = best.pen;
    done.bytes = std::move(best.bytes);
    return done;
}

std::string scroll_region(int top, int bottom) {
    std::string s = "\x1b[";
    if (top != 1) s += std::to_string(top);
    s += ';';
    s += std::to_string(bottom);
    s += 'r';
    return s;
}

// Every way to move rows top..bottom by n (n > 0 up) that xterm and its
// kin share: DL or IL when the region reaches the bottom row, SU or SD for
// the whole screen, a scroll region with SU or SD and its reset, or DL and IL
// at both ends of the region without one.
std::vector<Ctx> shift_ways(const Ctx& base, int top, int bottom, int n) {
    std::vector<Ctx> ways;
    const int k = n > 0 ? n : -n;
    const bool up = n > 0;
    if (top == 1 && bottom == kRows) {
        Ctx c = base;
        csi_n(c.bytes, k, up ? 'S' : 'T');
        c.shift(top, bottom, n);
        ways.push_back(std::move(c));
    }
    if (bottom == kRows) {
        Ctx c = base;
        c.move(1, top);
        csi_n(c.bytes, k, up ? 'M' : 'L');
        c.shift(top, bottom, n);
        ways.push_back(std::move(c));
    } else {
        Ctx r = base;
        r.bytes += scroll_region(top, bottom);
        csi_n(r.bytes, k, up ? 'S' : 'T');
        r.bytes += "\x1b[r";  // both DECSTBMs home the cursor
        r.cur = Cursor{1, 1, false};
        r.shift(top, bottom, n);
        ways.push_back(std::move(r));

        Ctx d = base;
        const int far = bottom - k + 1;  // the first row that opens at the far end
        if (up) {
            d.move(1, top);
            csi_n(d.bytes, k, 'M');
            d.shift(top, kRows, k);
            d.move(1, far);
            csi_n(d.bytes, k, 'L');
            d.shift(far, kRows, -k);
        } else {
            d.move(1, far);
            csi_n(d.bytes, k, 'M');
            d.shift(far, kRows, k);
            d.move(1, top);
            csi_n(d.bytes, k, 'L');
            d.shift(top, kRows, -k);
        }
        ways.push_back(std::move(d));
    }
    return ways;
}

// The background most blanks among the given rows of `want` have.
int common_blank_bg(const VtScreen& want, int first_row, int last_row, int fallback) {
    std::map<int, int> counts;
    for (int y = first_row; y <= last_row; ++y)
        for (int x = 1; x <= kCols; ++x)
            if (plain_blank(want.at(x, y))) ++counts[want.at(x, y).bg];
    int best = fallback, most = 0;
    for (auto [bg, count] : counts)
        if (count > most) most = count, best = bg;
    return best;
}

// Row shifts that content matching suggests: for each distance, the longest
// runs of rows the terminal shows that far away from where they are wanted.
std::vector<Ctx> shift_plans(const Ctx& base, const VtScreen& want) {
    struct Region {
        int top, bottom, n;
        auto operator<=>(const Region&) const = default;
    };
    std::vector<Region> regions;
    for (int d = -(kRows - 1); d <= kRows - 1; ++d) {
        if (d == 0) continue;
        struct Run {
            int moved, a, b;
        };
        std::vector<Run> runs;
        int start = 0, moved = 0;
        for (int r = 1; r <= kRows + 1; ++r) {
            const int from = r + d;
            const bool ok = r <= kRows && from >= 1 && from <= kRows && row_same(base.cells, from, want, r);
            if (ok) {
                if (!start) start = r, moved = 0;
                if (!row_same(base.cells, r, want, r)) ++moved;
                continue;
            }
            if (start && moved > 0) runs.push_back({moved, start, r - 1});
            start = 0;
        }
        std::sort(runs.begin(), runs.end(), [](const Run& x, const Run& y) { return x.moved > y.moved; });
        if (runs.size() > 3) runs.resize(3);
        for (const Run& run : runs) {
            const int top = d > 0 ? run.a : run.a + d;
            const int bottom = d > 0 ? run.b + d : run.b;
            for (Region g : {Region{top, bottom, d}, Region{top, kRows, d}, Region{1, bottom, d}, Region{1, kRows, d}})
                if ((g.n > 0 ? g.n : -g.n) <= g.bottom - g.top) regions.push_back(g);
        }
    }
    std::sort(regions.begin(), regions.end());
    regions.erase(std::unique(regions.begin(), regions.end()), regions.end());

    std::vector<Ctx> plans;
    for (const Region& g : regions) {
        const int k = g.n > 0 ? g.n : -g.n;
        const int first_open = g.n > 0 ? g.bottom - k + 1 : g.top;
        const int bg = common_blank_bg(want, first_open, first_open + k - 1, base.pen.bg);
        std::vector<Pen> fills;
        if (serves_blank(base.pen, base.pen.bg)) fills.push_back(base.pen);
        if (!serves_blank(base.pen, bg)) fills.push_back(for_blank(base.pen, bg));
        for (const Pen& fill : fills) {
            Ctx c = base;
            c.set_pen(fill);
            for (Ctx& way : shift_ways(c, g.top, g.bottom, g.n)) plans.push_back(std::move(way));
        }
    }
    return plans;
}

// Clearing first, in the background most blanks want and with the pen the
// first glyphs may need anyway.
std::vector<Ctx> clear_plans(const Ctx& base, const VtScreen& want) {
    const int bg = common_blank_bg(want, 1, kRows, base.pen_known ? base.pen.bg : -1);
    std::map<int, int> pen_counts;
    std::vector<Pen> seen;
    for (const VtCell& c : want.cells) {
        if (plain_blank(c)) continue;
        const Pen p = for_blank(pen_of(c), bg);
        auto it = std::find(seen.begin(), seen.end(), p);
        if (it == seen.end()) {
            seen.push_back(p);
            it = seen.end() - 1;
        }
        ++pen_counts[static_cast<int>(it - seen.begin())];
    }
    std::vector<std::pair<int, int>> ranked;
    for (auto [i, n] : pen_counts) ranked.push_back({-n, i});
    std::sort(ranked.begin(), ranked.end());
    std::vector<Pen> pens;
    if (base.pen_known) pens.push_back(for_blank(base.pen, bg));
    pens.push_back(Pen{-1, bg});
    for (std::size_t i = 0; i < ranked.size() && i < 2; ++i) pens.push_back(seen[static_cast<std::size_t>(ranked[i].second)]);
    std::vector<Ctx> plans;
    for (std::size_t i = 0; i < pens.size(); ++i) {
        if (std::find(pens.begin(), pens.begin() + static_cast<std::ptrdiff_t>(i), pens[i]) != pens.begin() + static_cast<std::ptrdiff_t>(i)) continue;
        Ctx c = base;
        c.set_pen(pens[i]);
        c.bytes += "\x1b[2J";  // the cursor stays where it is
        std::fill(c.cells.begin(), c.cells.end(), blank_in(c.pen));
        plans.push_back(std::move(c));
    }
    return plans;
}

}  // namespace

// ------------------------------------------------------------ public helpers

bool plain_blank(const VtCell& c) { return c.ch == U' ' && !c.reverse && !c.underline; }

bool looks_same(const VtCell& shown, const VtCell& wanted) {
    if (plain_blank(wanted)) return plain_blank(shown) && shown.bg == wanted.bg;
    return shown.ch == wanted.ch && shown.fg == wanted.fg && shown.bg == wanted.bg && shown.bold == wanted.bold &&
           shown.blink == wanted.blink && shown.reverse == wanted.reverse && shown.underline == wanted.underline &&
           shown.width == wanted.width;
}

bool screens_look_same(const VtScreen& shown, const VtScreen& wanted, bool with_cursor) {
    if (shown.cols != wanted.cols || shown.rows != wanted.rows) return false;
    for (std::size_t i = 0; i < wanted.cells.size(); ++i)
        if (!looks_same(shown.cells[i], wanted.cells[i])) return false;
    if (!with_cursor) return true;
    if (shown.cursor_visible != wanted.cursor_visible) return false;
    return !wanted.cursor_visible || (shown.cursor_col == wanted.cursor_col && shown.cursor_row == wanted.cursor_row);
}

std::string sgr(const Pen& from, bool from_known, const Pen& to) {
    if (from_known && from == to) return "";
    std::string reset = "0";
    if (to.bold) add_param(reset, "1");
    if (to.underline) add_param(reset, "4");
    if (to.blink) add_param(reset, "5");
    if (to.reverse) add_param(reset, "7");
    if (to.fg != -1) add_param(reset, colour_param(to.fg, false));
    if (to.bg != -1) add_param(reset, colour_param(to.bg, true));
    std::string best = reset == "0" ? "\x1b[m" : "\x1b[" + reset + "m";
    if (!from_known) return best;
    std::string change;
    if (from.bold != to.bold) add_param(change, to.bold ? "1" : "22");
    if (from.underline != to.underline) add_param(change, to.underline ? "4" : "24");
    if (from.blink != to.blink) add_param(change, to.blink ? "5" : "25");
    if (from.reverse != to.reverse) add_param(change, to.reverse ? "7" : "27");
    if (from.fg != to.fg) add_param(change, colour_param(to.fg, false));
    if (from.bg != to.bg) add_param(change, colour_param(to.bg, true));
    const std::string incremental = "\x1b[" + change + "m";
    return incremental.size() <= best.size() ? incremental : best;
}

std::string cursor_move(const Cursor& from, int x, int y, bool for_write) {
    const Move m = best_move(from, x, y, for_write);
    std::string s;
    for (int i = 0; i < m.n; ++i) render_step(s, m.steps[static_cast<std::size_t>(i)]);
    return s;
}

// ------------------------------------------------------------ the encoder

void ReferenceEncoder::assume(const VtScreen& shown, Cursor cursor, Pen pen, bool cursor_visible) {
    cells_known_ = true;
    cells_ = shown.cells;
    cursor_ = cursor;
    pen_known_ = true;
    pen_ = pen;
    visibility_known_ = true;
    visible_ = cursor_visible;
}

std::string ReferenceEncoder::frame(const VtScreen& target) {
    if (target.cols != kCols || target.rows != kRows) throw std::invalid_argument("reference encoder: 80x25 only");
    std::string out;
    if (!target.cursor_visible && (!visibility_known_ || visible_)) out += "\x1b[?25l";

    Ctx base;
    base.cells = cells_known_ ? cells_ : std::vector<VtCell>(static_cast<std::size_t>(kCols * kRows));
    if (!cells_known_) {
        // Whatever the terminal showed before: nothing looks like anything.
        for (VtCell& c : base.cells) c.ch = U'\uFFFF';
    }
    base.cur = cursor_;
    base.pen_known = pen_known_;
    base.pen = pen_;

    std::vector<Ctx> starts = clear_plans(base, target);
    if (cells_known_) {
        starts.push_back(base);
        std::vector<Ctx> shifts = shift_plans(base, target);
        std::vector<std::pair<int, std::size_t>> ranked;
        for (std::size_t i = 0; i < shifts.size(); ++i) ranked.push_back({estimate(shifts[i], target), i});
        std::sort(ranked.begin(), ranked.end());
        for (std::size_t i = 0; i < ranked.size() && i < kPaintedShifts; ++i) starts.push_back(std::move(shifts[ranked[i].second]));
    }
    Ctx best;
    bool have = false;
    for (const Ctx& s : starts) {
        Ctx done = paint(s, target);
        if (!have || done.bytes.size() < best.bytes.size()) {
            best = std::move(done);
            have = true;
        }
    }
    out += best.bytes;
    if (target.cursor_visible && (!visibility_known_ || !visible_)) out += "\x1b[?25h";

    cells_known_ = true;
    cells_ = std::move(best.cells);
    cursor_ = best.cur;
    pen_known_ = true;
    pen_ = best.pen;
    visibility_known_ = true;
    visible_ = target.cursor_visible;
    return out;
}

std::string ReferenceEncoder::release() {
    if (pen_known_ && pen_ == Pen{}) return "";
    pen_known_ = true;
    pen_ = Pen{};
    return "\x1b[m";
}

}  // namespace ahn::bench
