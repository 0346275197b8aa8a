// The reference encoder: the yardstick the presenter's bytes are measured against.

#include "reference_encoder.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "console/cp437.h"
#include "console/sequences.h"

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

std::uint32_t palette256_rgb(int n) {
    if (n < 16) return test::vga_rgb(n);
    if (n >= 232) {
        const std::uint32_t g = static_cast<std::uint32_t>(8 + 10 * (n - 232));
        return g << 16 | g << 8 | g;
    }
    constexpr std::uint32_t kLevel[6] = {0, 95, 135, 175, 215, 255};
    const int i = n - 16;
    return kLevel[i / 36] << 16 | kLevel[i / 6 % 6] << 8 | kLevel[i % 6];
}

// The palette entry a 256-colour profile uses for one of the 16 (by ANSI
// index): the console's own choice.
int palette256_for_vga(int c) {
    const int pc = console::seq::ansi_color(c & 7) + (c & 8);
    return console::seq::palette256_index(pc);
}

std::string rgb_param(std::uint32_t rgb, bool background) {
    return std::string(background ? "48;2;" : "38;2;") + std::to_string((rgb >> 16) & 0xFF) + ";" +
           std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
}

std::string colour_param(int c, bool background, ColourSpelling spelling) {
    if (c < 0) return background ? "49" : "39";
    if (c < 16 && spelling == ColourSpelling::Palette256)
        return std::string(background ? "48;5;" : "38;5;") + std::to_string(palette256_for_vga(c));
    if (c < 16 && spelling == ColourSpelling::TrueColor) return rgb_param(test::vga_rgb(c), background);
    if (c < 8) return std::to_string((background ? 40 : 30) + c);
    if (c < 16) return std::to_string((background ? 100 : 90) + c - 8);
    if (!test::is_rgb_colour(c)) return std::string(background ? "48;5;" : "38;5;") + std::to_string(c);
    return rgb_param(test::rgb_of(c), background);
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
Move vertical(int from_y, int y, Margins margins) {
    if (from_y == y) return Move{};
    const int d = y - from_y;
    // LF on the region's last row and RI on its first would scroll it, and
    // CUD and CUU stop there; from the region's side of a margin to the far
    // side only an absolute move goes.
    Move m = Move{}.then({Op::Vpa, y});
    if (d > 0) {
        if (from_y <= margins.bottom && y > margins.bottom) return m;
        return cheaper(cheaper(m, Move{}.then({Op::Lf, d})), Move{}.then({Op::Cud, d}));
    }
    if (from_y >= margins.top && y < margins.top) return m;
    return cheaper(cheaper(m, Move{}.then({Op::Ri, -d})), Move{}.then({Op::Cuu, -d}));
}

// from_x 0: the column is unknown.
Move horizontal(int from_x, int x) {
    if (from_x == x) return Move{};
    Move m = Move{}.then({Op::Cha, x});
    if (x == 1) m = cheaper(m, Move{}.then({Op::Cr}));
    else
        m = cheaper(m, Move{}.then({Op::Cr}).then({Op::Cuf, x - 1}));
    if (from_x > 0 && x > from_x) m = cheaper(m, Move{}.then({Op::Cuf, x - from_x}));
    if (from_x > 0 && x < from_x) {
        m = cheaper(m, Move{}.then({Op::Cub, from_x - x}));
        m = cheaper(m, Move{}.then({Op::Bs, from_x - x}));
    }
    return m;
}

Move best_move(const Cursor& from, int x, int y, bool for_write, Margins margins) {
    Move best = Move{}.then({Op::Cup, x, y});
    if (from.x > 0 && from.y > 0 && !from.pending && from.x == x && from.y == y) return Move{};
    // The wrap a glyph in column 80 left pending takes the next glyph to
    // column 1 of the next row, unless that would scroll the screen or the
    // region.
    if (for_write && from.pending && from.y > 0 && from.y < kRows && from.y != margins.bottom && y == from.y + 1 &&
        x == 1)
        return Move{};
    if (from.y == 0) return best;
    const Move v = vertical(from.y, y, margins);
    if (from.pending) {
        // With a wrap pending only a carriage return or an absolute column
        // is safe: terminals differ on what else does from there.
        best = cheaper(best, Move{}.then({Op::Cr}).then(v).then(horizontal(1, x)));
        if (x != 1) best = cheaper(best, Move{}.then({Op::Cha, x}).then(v));
        return best;
    }
    return cheaper(best, Move{}.then(v).then(horizontal(from.x, x)));
}

int move_cost(const Cursor& from, int x, int y, bool for_write, Margins margins) {
    return best_move(from, x, y, for_write, margins).cost;
}

// The glyph a REP may repeat under each capability.
bool repeatable(char32_t c, Repeat repeat) {
    if (repeat == Repeat::Any) return true;
    return repeat == Repeat::AsciiOnly && c >= 0x20 && c < 0x7F;
}

// A cell as writing glyph c with pen p leaves it.
VtCell written(char32_t c, const Pen& p) {
    VtCell v;
    v.ch = c;
    v.fg = p.fg;
    v.bg = p.bg;
    v.bold = p.bold;
    v.blink = p.blink;
    v.reverse = p.reverse;
    v.underline = p.underline;
    return v;
}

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
// ECH, or the rest of the row with EL; where the terminal has REP, a glyph
// is written and repeated over the cells after it that want the same.
class RowPainter {
public:
    RowPainter(int y, const VtCell* shown, const VtCell* want, const std::vector<Entry>& entries, Capabilities caps,
               Margins margins)
        : y_(y), shown_(shown), want_(want), entries_(entries), caps_(caps), margins_(margins) {}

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
        rep_memo_.assign(static_cast<std::size_t>((kCols + 2) * n_p_), -1);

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
                const int reach =
                    at.pending ? (from == at ? 0 : 1 << 20) : move_cost(from, at.x, at.y, false, margins_);
                if (kc + reach + sgr_cost(kcp.second, cp.second) <= cost) {
                    dominated = true;
                    break;
                }
            }
            if (!dominated) kept.push_back({cost, cp});
        }
        for (const auto& [cost, cp] : kept) {
            Entry e{cursor_of(cp.first), pens_[static_cast<std::size_t>(cp.second)], cost,
                    reconstruct(cp.first, cp.second)};
            if (static_cast<int>(e.bytes.size()) != e.cost)
                throw std::logic_error("reference encoder: cost and bytes disagree");
            out.push_back(std::move(e));
        }
        return out;
    }

private:
    enum Kind : std::uint8_t { kNone, kInit, kSkip, kWrite, kEch, kEl, kRep };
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
                if (std::find(blank_bgs_.begin(), blank_bgs_.end(), w.bg) == blank_bgs_.end())
                    blank_bgs_.push_back(w.bg);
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
            for (std::size_t b = 0; b < n_b; ++b) blank_of_[k * n_b + b] = pen_id(for_blank(pens_[k], blank_bgs_[b]));
        changed_.assign(kCols + 2, false);
        for (int x = 1; x <= kCols; ++x)
            changed_[static_cast<std::size_t>(x)] = !looks_same(shown_[x - 1], want_[x - 1]);
        next_glyph_pen_.assign(kCols + 2, -1);
        for (int x = kCols; x >= 1; --x)
            next_glyph_pen_[static_cast<std::size_t>(x)] = cell_pen_[static_cast<std::size_t>(x)] >= 0
                                                               ? cell_pen_[static_cast<std::size_t>(x)]
                                                               : next_glyph_pen_[static_cast<std::size_t>(x + 1)];
        max_sgr_ = 0;
        for (const Pen& pen : pens_)
            max_sgr_ = std::max(max_sgr_, static_cast<int>(sgr(pen, false, pen, caps_.colours).size()));
    }

    // The pens worth writing or erasing a blank of background bg with, from
    // pen p: p itself turned to that background, or already the pen the
    // row's next glyph needs (so one SGR serves both).  Any other
    // foreground on a blank only costs a change that nothing uses.
    int blank_pens(int p, int bg, int i, std::array<int, 2>& out) {
        const std::size_t n_b = blank_bgs_.size();
        const std::size_t b =
            static_cast<std::size_t>(std::find(blank_bgs_.begin(), blank_bgs_.end(), bg) - blank_bgs_.begin());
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
        std::int16_t& m =
            move_memo_[static_cast<std::size_t>((for_write ? n_c_ : 0) * (kCols + 1) + c * (kCols + 1) + x)];
        if (m < 0) m = static_cast<std::int16_t>(move_cost(cursor_of(c), x, y_, for_write, margins_));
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
            if (v > best_of_pen_[static_cast<std::size_t>(p)] + kDearestMove || v > best + kDearestMove + max_sgr_)
                continue;
            const auto ui = static_cast<std::uint8_t>(i);
            const Back from{static_cast<std::int16_t>(c), static_cast<std::int16_t>(p), ui, kNone};
            if (same) relax(i + 1, c, p, v, with(from, kSkip));
            const int mw = moves(c, i, true);
            if (!blank) {
                const int q = cell_pen_[static_cast<std::size_t>(i)];
                relax(i + 1, after_write, q, v + mw + sgr_cost(p, q) + glyph, with(from, kWrite));
                repeat(i, q, v + mw + sgr_cost(p, q) + glyph, from);
                continue;
            }
            std::array<int, 2> qs{};
            const int n_q = blank_pens(p, w.bg, i, qs);
            const int m = moves(c, i, false);
            for (int j = 0; j < n_q; ++j) {
                const int q = qs[static_cast<std::size_t>(j)];
                relax(i + 1, after_write, q, v + mw + sgr_cost(p, q) + glyph, with(from, kWrite));
                repeat(i, q, v + mw + sgr_cost(p, q) + glyph, from);
                const int base = v + m + sgr_cost(p, q);
                // An ECH that ends on a cell already right could stop
                // earlier for no more bytes, so only ends of changed stretches
                // are tried.
                for (int n = 2; n <= run; ++n)
                    if (changed_[static_cast<std::size_t>(i + n - 1)] &&
                        (n == run || !changed_[static_cast<std::size_t>(i + n)]))
                        relax(i + n, column_state(i), q, base + csi_n_cost(n), with(from, kEch));
                if (i + run == kCols + 1) relax(kCols + 1, column_state(i), q, base + 3, with(from, kEl));
            }
        }
    }

    // How many cells after column i the glyph wanted there, written with
    // pen q, also makes look right.
    int repeat_run(int i, int q) {
        int& r = rep_memo_[static_cast<std::size_t>(i * n_p_ + q)];
        if (r < 0) {
            const VtCell cell = written(want_[i - 1].ch, pens_[static_cast<std::size_t>(q)]);
            r = 0;
            while (i + r + 1 <= kCols && looks_same(cell, want_[i + r])) ++r;
        }
        return r;
    }

    // The glyph of column i just written with pen q for `cost`, then REP over
    // the next n - 1 cells.  As with ECH only ends of changed stretches are
    // tried.  REP follows its glyph at once: terminals differ on what it
    // repeats after anything else.  Nor does it end in column 79: libvterm
    // (0.1.4) then takes the cursor, in column 80, as waiting to wrap.
    void repeat(int i, int q, int cost, Back from) {
        if (!repeatable(want_[i - 1].ch, caps_.repeat)) return;
        const int run = repeat_run(i, q);
        for (int n = 2; n <= run + 1; ++n) {
            const int last = i + n - 1;
            if (last == kCols - 1) continue;
            if (!changed_[static_cast<std::size_t>(last)] || (n <= run && changed_[static_cast<std::size_t>(last + 1)]))
                continue;
            const int at = last == kCols ? pending_state() : column_state(last + 1);
            relax(i + n, at, q, cost + rep_cost(n - 1), with(from, kRep));
        }
    }
    static int rep_cost(int n) { return csi_n_cost(n); }

    static Back with(Back b, Kind k) {
        b.kind = k;
        return b;
    }

    int sgr_cost(int p, int q) {
        int& m = sgr_memo_[static_cast<std::size_t>(p * n_p_ + q)];
        if (m < 0)
            m = static_cast<int>(
                sgr(pens_[static_cast<std::size_t>(p)], true, pens_[static_cast<std::size_t>(q)], caps_.colours)
                    .size());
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
                const bool glyph = b.kind == kWrite || b.kind == kRep;
                s += cursor_move(at, b.pi, y_, glyph, margins_);
                s +=
                    sgr(pens_[static_cast<std::size_t>(b.pp)], true, pens_[static_cast<std::size_t>(p)], caps_.colours);
                if (glyph) append_utf8(s, want_[b.pi - 1].ch);
                if (b.kind == kRep) csi_n(s, i - b.pi - 1, 'b');
                else if (b.kind == kEch)
                    csi_n(s, i - b.pi, 'X');
                else if (b.kind == kEl)
                    s += "\x1b[K";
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
    Capabilities caps_;
    Margins margins_;
    std::vector<Pen> pens_;
    std::vector<int> cell_pen_;        // the pen of the glyph wanted in each column, -1 for a blank
    std::vector<int> next_glyph_pen_;  // the pen of the first glyph from each column on
    std::vector<bool> changed_;        // columns that do not look right yet
    std::vector<int> blank_bgs_;
    std::vector<int> blank_of_;  // pen id turned to each blank background
    int max_sgr_ = 0;
    std::vector<int> best_of_pen_;
    static constexpr int kDearestMove = 8;
    int n_entries_ = 0, n_c_ = 0, n_p_ = 0;
    std::vector<std::int16_t> move_memo_;
    std::vector<int> sgr_memo_;
    std::vector<int> rep_memo_;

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
    Margins margins;
    ColourSpelling spelling = ColourSpelling::Ansi16;
    std::string bytes;

    void move(int x, int y) {
        bytes += cursor_move(cur, x, y, false, margins);
        cur = Cursor{x, y, false};
    }
    void set_pen(const Pen& p) {
        bytes += sgr(pen, pen_known, p, spelling);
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

// ------------------------------------------------------------ cells shifted within a row

// ICH (insert) or DCH at column x of a row, n cells.
struct CellEdit {
    int x;
    int n;
    bool insert;
};
using RowEdit = std::vector<CellEdit>;

// Sideways shifts tried per row: as far as the credit's fragments fly in
// one step, with room to spare; each costs a move and a CSI, so a long
// distance rarely pays.
constexpr int kMaxCellShift = 16;
// The best few shifts by the glyphs they put right are painted out.
constexpr std::size_t kTriedRowEdits = 3;

// The row as the terminal leaves it after the edit: the cells from x on move
// within the row, those that open are blank in the pen's background, those
// pushed past column 80 are gone.
void apply_edit(VtCell* row, const CellEdit& e, const Pen& pen) {
    const VtCell fill = blank_in(pen);
    const std::vector<VtCell> old(row, row + kCols);
    for (int x = e.x; x <= kCols; ++x) {
        const int from = e.insert ? x - e.n : x + e.n;
        row[x - 1] = (e.insert ? from >= e.x : from <= kCols) ? old[static_cast<std::size_t>(from - 1)] : fill;
    }
}

// Shifts that content matching suggests: for each distance, the run of
// cells the terminal shows that far from where they are wanted which puts
// the most wanted glyphs right; each as one edit (ICH or DCH at its near
// end) and as two (the cells after it put back by the other).
std::vector<RowEdit> row_edits(const VtCell* shown, const VtCell* want) {
    struct Candidate {
        int gain;
        int d, a, b;  // shown cells a..b belong d columns further on
    };
    std::vector<Candidate> found;
    for (int d = -kMaxCellShift; d <= kMaxCellShift; ++d) {
        if (d == 0) continue;
        Candidate best{0, d, 0, 0};
        int start = 0, gain = 0;
        for (int x = 1; x <= kCols + 1; ++x) {
            const int to = x + d;
            const bool ok = x <= kCols && to >= 1 && to <= kCols && looks_same(shown[x - 1], want[to - 1]);
            if (ok) {
                if (!start) start = x, gain = 0;
                if (!plain_blank(want[to - 1]) && !looks_same(shown[to - 1], want[to - 1])) ++gain;
                continue;
            }
            if (start && gain > best.gain) best = Candidate{gain, d, start, x - 1};
            start = 0;
        }
        if (best.gain >= 2) found.push_back(best);
    }
    std::sort(found.begin(), found.end(), [](const Candidate& l, const Candidate& r) { return l.gain > r.gain; });
    if (found.size() > kTriedRowEdits) found.resize(kTriedRowEdits);
    std::vector<RowEdit> edits;
    for (const Candidate& c : found) {
        const int k = c.d > 0 ? c.d : -c.d;
        if (c.d > 0) {
            edits.push_back({{c.a, k, true}});
            if (c.b + k + 1 <= kCols) edits.push_back({{c.a, k, true}, {c.b + k + 1, k, false}});
        } else {
            edits.push_back({{c.a - k, k, false}});
            if (c.b - k + 1 <= kCols) edits.push_back({{c.a - k, k, false}, {c.b - k + 1, k, true}});
        }
    }
    return edits;
}

// The cheapest few ways out of a row, each (cursor, pen) once.
std::vector<Entry> keep_best(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) { return l.cost < r.cost; });
    std::vector<Entry> kept;
    for (Entry& e : entries) {
        if (kept.size() >= kKeptStates || e.cost > entries.front().cost + kKeptSlack) break;
        const bool seen =
            std::any_of(kept.begin(), kept.end(), [&](const Entry& k) { return k.cur == e.cur && k.pen == e.pen; });
        if (!seen) kept.push_back(std::move(e));
    }
    return kept;
}

// One row from each of the ways the frame may stand: painted as it is, and
// where the terminal has ICH and DCH, after each suggested shift of its
// cells.  The cells a shift opens take the pen's background, so the ways
// are painted in groups of one pen.
std::vector<Entry> paint_row(int y, const VtCell* shown, const VtCell* want, const std::vector<Entry>& entries,
                             Capabilities caps, Margins margins) {
    std::vector<Entry> out = RowPainter(y, shown, want, entries, caps, margins).run();
    // Outside the scroll region libvterm ignores ICH and DCH.
    if (!caps.char_edit || y < margins.top || y > margins.bottom) return out;
    for (const RowEdit& edit : row_edits(shown, want)) {
        std::vector<Pen> pens;
        for (const Entry& e : entries)
            if (std::find(pens.begin(), pens.end(), e.pen) == pens.end()) pens.push_back(e.pen);
        for (const Pen& pen : pens) {
            std::vector<Entry> moved;
            for (const Entry& e : entries) {
                if (!(e.pen == pen)) continue;
                Entry m = e;
                for (const CellEdit& ce : edit) {
                    m.bytes += cursor_move(m.cur, ce.x, y, false, margins);
                    csi_n(m.bytes, ce.n, ce.insert ? '@' : 'P');
                    m.cur = Cursor{ce.x, y, false};
                }
                m.cost = static_cast<int>(m.bytes.size());
                moved.push_back(std::move(m));
            }
            std::vector<VtCell> edited(shown, shown + kCols);
            for (const CellEdit& ce : edit) apply_edit(edited.data(), ce, pen);
            std::vector<Entry> got = RowPainter(y, edited.data(), want, moved, caps, margins).run();
            for (Entry& e : got) out.push_back(std::move(e));
        }
    }
    return keep_best(std::move(out));
}

// Paints every changed row.  Row order matters to the cursor's path, so with
// few changed rows every order is tried, with more top-down and bottom-up.
Ctx paint(const Ctx& start, const VtScreen& want, Capabilities caps) {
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
        for (int y : order)
            entries = paint_row(y, start.cells.data() + cell_index(1, y), want_cells.data() + cell_index(1, y), entries,
                                caps, start.margins);
        for (Entry& e : entries) {
            if (want.cursor_visible) {
                e.bytes += cursor_move(e.cur, want.cursor_col, want.cursor_row, false, start.margins);
                e.cost = static_cast<int>(e.bytes.size());
                e.cur = Cursor{want.cursor_col, want.cursor_row, false};
            }
            if (best.cost < 0 || e.cost < best.cost) best = e;
        }
    }
    Ctx done = start;
    done.cells = want_cells;
    done.cur = best.cur;
    done.pen_known = true;
    done.pen = best.pen;
    done.bytes = std::move(best.bytes);
    return done;
}

std::string scroll_region(int top, int bottom) {
    if (top == 1 && bottom == kRows) return "\x1b[r";
    std::string s = "\x1b[";
    if (top != 1) s += std::to_string(top);
    s += ';';
    s += std::to_string(bottom);
    s += 'r';
    return s;
}

// Every way to move rows top..bottom by n (n > 0 up) that xterm and its
// kin share, from the scroll region the terminal has: SU or SD when that
// region is the one; DL or IL at the top when it ends where the rows do; DL
// at one end and IL at the other within it; or a region of their own with SU
// or SD, kept (keep) or reset at once.
std::vector<Ctx> shift_ways(const Ctx& base, int top, int bottom, int n, bool keep) {
    std::vector<Ctx> ways;
    const int k = n > 0 ? n : -n;
    const bool up = n > 0;
    const Margins m = base.margins;
    const Margins region{top, bottom};
    if (region == m) {
        Ctx c = base;
        csi_n(c.bytes, k, up ? 'S' : 'T');
        c.shift(top, bottom, n);
        ways.push_back(std::move(c));
    }
    if (bottom == m.bottom && top >= m.top) {
        Ctx c = base;
        c.move(1, top);
        csi_n(c.bytes, k, up ? 'M' : 'L');
        c.shift(top, bottom, n);
        ways.push_back(std::move(c));
    }
    if (top >= m.top && bottom < m.bottom) {
        Ctx d = base;
        const int far = bottom - k + 1;  // the first row that opens at the far end
        if (up) {
            d.move(1, top);
            csi_n(d.bytes, k, 'M');
            d.shift(top, m.bottom, k);
            d.move(1, far);
            csi_n(d.bytes, k, 'L');
            d.shift(far, m.bottom, -k);
        } else {
            d.move(1, far);
            csi_n(d.bytes, k, 'M');
            d.shift(far, m.bottom, k);
            d.move(1, top);
            csi_n(d.bytes, k, 'L');
            d.shift(top, m.bottom, -k);
        }
        ways.push_back(std::move(d));
    }
    if (region != m) {
        Ctx r = base;
        r.bytes += scroll_region(top, bottom);
        csi_n(r.bytes, k, up ? 'S' : 'T');
        r.margins = region;
        if (!keep && region != Margins{}) {
            r.bytes += scroll_region(1, kRows);
            r.margins = Margins{};
        }
        r.cur = Cursor{1, 1, false};  // every DECSTBM homes the cursor
        r.shift(top, bottom, n);
        ways.push_back(std::move(r));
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
std::vector<Ctx> shift_plans(const Ctx& base, const VtScreen& want, bool keep) {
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
            for (Ctx& way : shift_ways(c, g.top, g.bottom, g.n, keep)) plans.push_back(std::move(way));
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
    for (std::size_t i = 0; i < ranked.size() && i < 2; ++i)
        pens.push_back(seen[static_cast<std::size_t>(ranked[i].second)]);
    std::vector<Ctx> plans;
    for (std::size_t i = 0; i < pens.size(); ++i) {
        if (std::find(pens.begin(), pens.begin() + static_cast<std::ptrdiff_t>(i), pens[i]) !=
            pens.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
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

VtScreen in_vga_colours(VtScreen s) {
    auto nearest = [](int colour) {
        if (colour < 16) return colour;
        const std::uint32_t rgb = test::is_rgb_colour(colour) ? test::rgb_of(colour) : palette256_rgb(colour);
        int best = 0;
        long best_d = -1;
        for (int n = 0; n < 16; ++n) {
            long d = 0;
            for (int shift : {16, 8, 0}) {
                const long e =
                    static_cast<long>((test::vga_rgb(n) >> shift) & 0xFF) - static_cast<long>((rgb >> shift) & 0xFF);
                d += e * e;
            }
            if (best_d < 0 || d < best_d) best = n, best_d = d;
        }
        return best;
    };
    for (VtCell& c : s.cells) {
        c.fg = nearest(c.fg);
        c.bg = nearest(c.bg);
    }
    return s;
}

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

std::string sgr(const Pen& from, bool from_known, const Pen& to, ColourSpelling spelling) {
    if (from_known && from == to) return "";
    std::string reset = "0";
    if (to.bold) add_param(reset, "1");
    if (to.underline) add_param(reset, "4");
    if (to.blink) add_param(reset, "5");
    if (to.reverse) add_param(reset, "7");
    if (to.fg != -1) add_param(reset, colour_param(to.fg, false, spelling));
    if (to.bg != -1) add_param(reset, colour_param(to.bg, true, spelling));
    std::string best = reset == "0" ? "\x1b[m" : "\x1b[" + reset + "m";
    if (!from_known) return best;
    std::string change;
    if (from.bold != to.bold) add_param(change, to.bold ? "1" : "22");
    if (from.underline != to.underline) add_param(change, to.underline ? "4" : "24");
    if (from.blink != to.blink) add_param(change, to.blink ? "5" : "25");
    if (from.reverse != to.reverse) add_param(change, to.reverse ? "7" : "27");
    if (from.fg != to.fg) add_param(change, colour_param(to.fg, false, spelling));
    if (from.bg != to.bg) add_param(change, colour_param(to.bg, true, spelling));
    const std::string incremental = "\x1b[" + change + "m";
    return incremental.size() <= best.size() ? incremental : best;
}

std::string cursor_move(const Cursor& from, int x, int y, bool for_write, Margins margins) {
    const Move m = best_move(from, x, y, for_write, margins);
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
    base.margins = margins_;
    base.spelling = caps_.colours;

    // A region is kept while the frames shift rows in it: a frame that does
    // not resets it first, since it is in the way of ICH and DCH outside it
    // and of relative moves across it, and a coder that does not look ahead
    // cannot tell whether it will be used again.
    Ctx plain = base;
    if (margins_ != Margins{}) {
        plain.bytes += scroll_region(1, kRows);
        plain.margins = Margins{};
        plain.cur = Cursor{1, 1, false};
    }
    std::vector<Ctx> starts = clear_plans(plain, target);
    if (cells_known_) {
        starts.push_back(plain);
        std::vector<Ctx> shifts = shift_plans(base, target, caps_.keep_region);
        std::vector<std::pair<int, std::size_t>> ranked;
        for (std::size_t i = 0; i < shifts.size(); ++i) ranked.push_back({estimate(shifts[i], target), i});
        std::sort(ranked.begin(), ranked.end());
        for (std::size_t i = 0; i < ranked.size() && i < kPaintedShifts; ++i)
            starts.push_back(std::move(shifts[ranked[i].second]));
    }
    Ctx best;
    bool have = false;
    for (const Ctx& s : starts) {
        Ctx done = paint(s, target, caps_);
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
    margins_ = best.margins;
    pen_known_ = true;
    pen_ = best.pen;
    visibility_known_ = true;
    visible_ = target.cursor_visible;
    return out;
}

std::string ReferenceEncoder::release() {
    std::string out;
    if (margins_ != Margins{}) {
        // The reset homes the cursor; a cursor that shows goes back.
        const Cursor at = cursor_;
        out += scroll_region(1, kRows);
        margins_ = Margins{};
        cursor_ = Cursor{1, 1, false};
        if (visibility_known_ && visible_ && at.y > 0) {
            out += cursor_move(cursor_, at.x, at.y, false);
            cursor_ = Cursor{at.x, at.y, false};
        }
    }
    if (!(pen_known_ && pen_ == Pen{})) out += "\x1b[m";
    pen_known_ = true;
    pen_ = Pen{};
    return out;
}

}  // namespace ahn::bench
