// Painting colour by colour.

#include "console/presenter/paint.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/presenter/cutoffs.h"
#include "console/presenter/glyphs.h"

namespace ahn::console::presenting {

namespace {

// For each cell the pass that paints it, -1 for none.
using PassMap = std::array<int, kColumns * kRows>;

// The first pass that fits a cell: its attribute, or for a blank its
// background; -1 for none.  Looked up, not searched, for each of the
// screen's cells.
class FirstFittingPass {
public:
    explicit FirstFittingPass(const std::vector<Attribute>& passes) {
        by_attribute_.fill(-1);
        by_background_.fill(-1);
        for (std::size_t i = passes.size(); i-- > 0;) {
            by_attribute_[passes[i]] = static_cast<int>(i);
            by_background_[static_cast<std::size_t>(background_of(passes[i]))] = static_cast<int>(i);
        }
    }
    int operator()(const Cell& c) const {
        return c.glyph == ' ' ? by_background_[static_cast<std::size_t>(background_of(c.attribute))]
                              : by_attribute_[c.attribute];
    }

private:
    std::array<int, 256> by_attribute_;
    std::array<int, 256> by_background_;
};

PassMap passes_of_cells(const Emitter& e, const std::vector<Attribute>& passes) {
    const FirstFittingPass first_fitting(passes);
    PassMap pass_of{};
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = e.wanted().at(x, y);
            int& p = pass_of[Picture::index(x, y)];
            p = -1;
            if (looks_same(e.picture().at(x, y), c)) continue;
            if (y == kRows && x == kColumns && e.profile().ansi_sys_cursor) continue;  // left to the row updates
            p = first_fitting(c);
        }
    }
    return pass_of;
}

// A span of one pass on a row, from its first cell: this pass's cells and
// the gaps between them, while a gap costs less than a move over it.
class Span {
public:
    Span(const OutputProfile& profile, std::vector<std::uint8_t>& glyphs, int x, std::uint8_t first)
        : profile_(profile), glyphs_(glyphs), end_(x) {
        glyphs_.assign(1, first);
    }

    int end() const { return end_; }

    // Column k, of this pass: taken on, or false when the gap before it
    // costs more than CUF over it.  A run of repeats that goes on into this
    // cell is one REP with the run after it, paid for there.
    bool take_own(int k, std::uint8_t glyph) {
        const bool run_goes_on = repeats_ > 0 && glyph == glyphs_.back();
        const int through = run_goes_on ? gap_bytes_ : gap_cost();
        if (k - end_ > 1 && through >= counted_size(k - end_ - 1)) return false;
        glyphs_.push_back(glyph);
        end_ = k;
        gap_bytes_ = 0;
        repeats_ = 0;
        return true;
    }

    // A cell in a gap, which the span writes `glyph` through: false once
    // the gap costs more than any column move.
    bool pass_through(std::uint8_t glyph) {
        if (glyph == glyphs_.back() && can_repeat(profile_, glyph)) {
            ++repeats_;
        } else {
            gap_bytes_ = gap_cost() + glyph_size(profile_, glyph);
            repeats_ = 0;
        }
        if (gap_bytes_ > static_cast<int>(kLongestColumnMove)) return false;
        glyphs_.push_back(glyph);
        return true;
    }

    std::uint8_t last_glyph() const { return glyphs_.back(); }

private:
    const OutputProfile& profile_;
    std::vector<std::uint8_t>& glyphs_;
    int end_;
    int gap_bytes_ = 0;
    // Repeats of the span's last glyph in the gap, not yet paid for: REP
    // or the glyphs themselves, whichever is shorter.
    int repeats_ = 0;

    int gap_cost() const {
        if (repeats_ == 0) return gap_bytes_;
        return gap_bytes_ + std::min(repeats_ * glyph_size(profile_, glyphs_.back()), counted_size(repeats_));
    }
};

class Painter {
public:
    Painter(Emitter& e, const std::vector<Attribute>& passes)
        : e_(e), screen_(e.wanted()), passes_(passes), pass_of_(passes_of_cells(e, passes)) {}

    // Pass by pass, each row by row from the left, as the cells of the
    // pass lie; a span takes the pass's later cells up to its end with it.
    void paint() {
        std::vector<std::vector<int>> cells_of(passes_.size());
        for (int i = 0; i < kColumns * kRows; ++i)
            if (pass_of_[static_cast<std::size_t>(i)] >= 0)
                cells_of[static_cast<std::size_t>(pass_of_[static_cast<std::size_t>(i)])].push_back(i);
        for (int p = 0; p < static_cast<int>(passes_.size()); ++p) {
            int done_y = 0, done_x = 0;
            for (const int i : cells_of[static_cast<std::size_t>(p)]) {
                const int y = i / kColumns + 1, x = i % kColumns + 1;
                if (y == done_y && x <= done_x) continue;
                done_y = y;
                done_x = paint_span(p, x, y);
            }
        }
    }

private:
    Emitter& e_;
    const Screen& screen_;
    const std::vector<Attribute>& passes_;
    const PassMap pass_of_;
    std::vector<std::uint8_t> glyphs_;

    int pass_at(int x, int y) const { return pass_of_[Picture::index(x, y)]; }

    // The span of pass p from its cell (x, y), written; returns its end.
    int paint_span(int p, int x, int y) {
        const Attribute pen = passes_[p];
        const int end = span_end(p, x, y);
        const Picture& picture = e_.picture();
        if (!picture.attribute_known || picture.attribute != pen) e_.set_attribute(pen);
        e_.move_to(x, y);
        e_.write_span(x, y, glyphs_.data(), static_cast<int>(glyphs_.size()));
        return end;
    }

    // The span of pass p from (x, y), its glyphs left in glyphs_.
    int span_end(int p, int x, int y) {
        const Attribute pen = passes_[p];
        Span span(e_.profile(), glyphs_, x, screen_.at(x, y).glyph);
        for (int k = x + 1; k <= kColumns; ++k) {
            const int q = pass_at(k, y);
            const Cell& c = screen_.at(k, y);
            if (q == p) {
                if (!span.take_own(k, c.glyph)) break;
                continue;
            }
            const bool later = q > p;
            if (!later && !looks_same(Cell{c.glyph, pen}, c)) break;
            if (!span.pass_through(gap_glyph(later, c, span.last_glyph()))) break;
        }
        glyphs_.resize(static_cast<std::size_t>(span.end() - x + 1));
        return span.end();
    }

    // What a gap's cell is written through with: its own glyph where it
    // stays; where a later pass paints it, the glyph before (REP may take
    // the run on) or else the cheapest, a blank.
    std::uint8_t gap_glyph(bool later, const Cell& c, std::uint8_t before) const {
        if (!later) return c.glyph;
        return can_repeat(e_.profile(), before) ? before : ' ';
    }
};

}  // namespace

void paint_by_attribute(Emitter& e, const std::vector<Attribute>& passes) { Painter(e, passes).paint(); }

std::vector<std::vector<Attribute>> paint_orders(const Picture& p, const Screen& screen, int& differing) {
    std::array<int, 256> count{};
    std::vector<Attribute> seen;
    differing = 0;
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = screen.at(x, y);
            if (looks_same(p.at(x, y), c)) continue;
            ++differing;
            if (count[c.attribute]++ == 0) seen.push_back(c.attribute);
        }
    }
    std::vector<Attribute> most = seen;
    std::stable_sort(most.begin(), most.end(), [&](Attribute a, Attribute b) { return count[a] > count[b]; });
    std::vector<Attribute> fewest(most.rbegin(), most.rend());
    return {most, fewest, seen};
}

Attribute clear_attribute(const Screen& screen, const Picture& p) {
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
    if (p.attribute_known) return make_attribute(foreground_of(p.attribute), bg, blink_of(p.attribute));
    return make_attribute(first_fg < 0 ? 7 : first_fg, bg);
}

}  // namespace ahn::console::presenting
