// The title page's logo: the layers it is drawn in, the rules that let them
// overlap, the colours it leaves, and what a terminal shows of it.
//
// The layers are read back from the recorded calls: a layer is a run of
// strings written in one colour pair.  What each layer may hold is stated
// here once, as the rules the picture was drawn to.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ahn.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "expected_screens.h"
#include "model_console.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

using console::background_of;
using console::kColumns;
using console::kRows;
using console::make_attribute;
using Op = Call::Op;
using Glyphs = std::set<std::uint8_t>;
using Place = std::pair<int, int>;  // (column, row)

constexpr std::uint8_t kBlank = ' ';
const Glyphs kBlocks = {219, 220, 221, 222, 223};
constexpr std::uint8_t kLight = 176, kMedium = 177, kDark = 178, kSquare = 254;

Glyphs with(Glyphs set, std::initializer_list<std::uint8_t> more) {
    set.insert(more);
    return set;
}

bool is_shade(std::uint8_t g) { return g == kLight || g == kMedium || g == kDark; }

// One string as it was written, and where.
struct Fragment {
    int x = 0;
    int y = 0;
    std::string text;

    std::uint8_t glyph(std::size_t i) const { return static_cast<std::uint8_t>(text[i]); }
    Glyphs glyphs() const { return Glyphs(text.begin(), text.end()); }
};

// A run of strings in one colour pair.
struct Layer {
    int fg = 0;
    int bg = 0;
    std::vector<Fragment> fragments;
};

struct Drawing {
    std::vector<Call> calls;
    console::Screen screen;
    std::vector<Layer> layers;  // the seven of the logo, then the prompt's pieces
};

// Draws the title page on a model whose colours are the given ones, and
// reads the strings and their layers back from the calls.
Drawing draw(int entry_fg = 7, int entry_bg = 0) {
    ModelConsole model;
    model.screen.textcolor(entry_fg);
    model.screen.textbackground(entry_bg);
    {
        ScopedDevice scoped(model);
        draw_ahn();
    }
    Drawing d{model.calls, model.screen, {}};
    int x = 1, y = 1, fg = entry_fg, bg = entry_bg;
    for (const Call& c : model.calls) {
        switch (c.op) {
            case Op::Clrscr: x = y = 1; break;
            case Op::Gotoxy:
                x = c.a;
                y = c.b;
                break;
            case Op::Textcolor: fg = c.a; break;
            case Op::Textbackground: bg = c.a; break;
            case Op::Cprintf:
                if (d.layers.empty() || d.layers.back().fg != fg || d.layers.back().bg != bg)
                    d.layers.push_back(Layer{fg, bg, {}});
                d.layers.back().fragments.push_back(Fragment{x, y, c.text});
                x += static_cast<int>(c.text.size());
                break;
            default: break;
        }
    }
    return d;
}

// What each layer of the logo is made of.
struct LayerRule {
    const char* name;
    int fg;
    int bg;
    std::map<int, int> strings_per_row;
    Glyphs glyphs;                        // the layer uses exactly these, each somewhere ...
    std::map<int, Glyphs> glyphs_of_row;  // ... or each row uses exactly these
};

const std::vector<LayerRule>& layer_rules() {
    // clang-format off
    static const std::vector<LayerRule> rules = {
        {"outline", 8, 0, {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1},
                           {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}},
         with(kBlocks, {kBlank}), {}},
        {"upper fill", 3, 0, {{3, 2}, {4, 4}, {5, 6}, {6, 9}, {7, 8}}, with(kBlocks, {kBlank, kSquare}), {}},
        {"upper shading", 15, 3, {{6, 8}, {7, 7}, {8, 7}}, {}, {{6, {kLight}}, {7, {kMedium}}, {8, {kDark}}}},
        {"upper base", 15, 0, {{8, 8}, {9, 8}}, with(kBlocks, {kSquare}), {}},
        {"lower fill", 6, 0, {{10, 6}, {11, 6}, {12, 4}, {13, 1}}, with(kBlocks, {kBlank, kSquare}), {}},
        {"lower shading", 14, 6, {{11, 6}, {12, 5}, {13, 4}, {14, 1}}, {},
         {{11, {kLight}}, {12, {kMedium, kLight}}, {13, {kDark, kMedium, kBlank}}, {14, {kDark}}}},
        {"lower base", 14, 0, {{12, 1}, {13, 9}, {14, 3}, {15, 3}, {16, 1}}, with(kBlocks, {kBlank, kSquare}), {}},
    };
    // clang-format on
    return rules;
}

// First column and length of the outline on each row.
// clang-format off
const std::map<int, std::pair<int, int>> kOutline = {
    {2, {64, 15}}, {3, {14, 66}}, {4, {7, 73}},  {5, {5, 73}},   {6, {4, 72}},   {7, {3, 74}},
    {8, {3, 74}},  {9, {2, 73}},  {10, {2, 69}}, {11, {2, 69}},  {12, {2, 69}},  {13, {3, 68}},
    {14, {4, 66}}, {15, {6, 63}}, {16, {10, 56}}, {17, {58, 3}},
};
// clang-format on

std::set<Place> footprint() {
    std::set<Place> cells;
    for (const auto& [row, extent] : kOutline)
        for (int x = extent.first; x < extent.first + extent.second; ++x) cells.insert({x, row});
    return cells;
}

std::set<Place> prompt_cells() {
    std::set<Place> cells;
    for (int x = 33; x <= 44; ++x) cells.insert({x, 20});
    return cells;
}

// ---------------------------------------------------------------------------
// The drawing's structure
// ---------------------------------------------------------------------------

// The page drawn once in the colours the console starts with.
const Drawing& d() {
    static const Drawing drawing = draw();
    return drawing;
}

TEST(TitlePageDrawing, MakesItsCallsInOneStraightSequence) {
    std::map<Op, int> count;
    std::string shape;  // one letter a call
    std::vector<std::pair<char, int>> colours;
    for (const Call& c : d().calls) {
        ++count[c.op];
        switch (c.op) {
            case Op::Clrscr: shape += 'C'; break;
            case Op::Gotoxy: shape += 'G'; break;
            case Op::Textcolor:
                shape += 'F';
                colours.push_back({'F', c.a});
                break;
            case Op::Textbackground:
                shape += 'B';
                colours.push_back({'B', c.a});
                break;
            case Op::Cprintf: shape += 'P'; break;
            default: shape += '?'; break;
        }
    }
    EXPECT_EQ(count[Op::Clrscr], 1);
    EXPECT_EQ(count[Op::Gotoxy], 134);
    EXPECT_EQ(count[Op::Textcolor], 8);
    EXPECT_EQ(count[Op::Textbackground], 5);
    EXPECT_EQ(count[Op::Cprintf], 136);
    EXPECT_EQ(count.size(), 5u) << "no call but those five";

    // The first string takes the position set before the outline's colours;
    // every other string of the logo has a gotoxy of its own just before it.
    EXPECT_TRUE(std::regex_match(shape, std::regex("CGBFP(GP)*F(GP)*FB(GP)*B(GP)*F(GP)*BF(GP)*B(GP)*GFPFPFP")))
        << shape;
    const std::vector<std::pair<char, int>> want = {{'B', 0}, {'F', 8}, {'F', 3}, {'F', 15}, {'B', 3},
                                                    {'B', 0}, {'F', 6}, {'B', 6}, {'F', 14}, {'B', 0},
                                                    {'F', 1}, {'F', 9}, {'F', 11}};
    EXPECT_EQ(colours, want);
    ASSERT_GE(d().calls.size(), 2u);
    EXPECT_EQ(d().calls[1].a, 64);
    EXPECT_EQ(d().calls[1].b, 2);
}

TEST(TitlePageDrawing, EachLayerHasItsColoursRowsAndGlyphs) {
    const auto& rules = layer_rules();
    ASSERT_EQ(d().layers.size(), rules.size() + 3) << "seven layers, then the prompt in three colours";
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const LayerRule& rule = rules[i];
        const Layer& layer = d().layers[i];
        SCOPED_TRACE(rule.name);
        EXPECT_EQ(layer.fg, rule.fg);
        EXPECT_EQ(layer.bg, rule.bg);

        std::map<int, int> per_row;
        std::map<int, Glyphs> row_glyphs;
        Glyphs all_glyphs;
        for (const Fragment& f : layer.fragments) {
            ++per_row[f.y];
            const Glyphs g = f.glyphs();
            row_glyphs[f.y].insert(g.begin(), g.end());
            all_glyphs.insert(g.begin(), g.end());
        }
        EXPECT_EQ(per_row, rule.strings_per_row);
        if (rule.glyphs_of_row.empty()) {
            // Every glyph of the set, and nothing else: none left unused.
            EXPECT_EQ(all_glyphs, rule.glyphs);
        }
        for (const auto& [row, glyphs] : row_glyphs) {
            SCOPED_TRACE("row " + std::to_string(row));
            if (rule.glyphs_of_row.empty()) {
                EXPECT_TRUE(std::includes(rule.glyphs.begin(), rule.glyphs.end(), glyphs.begin(), glyphs.end()));
            } else {
                const auto want = rule.glyphs_of_row.find(row);
                ASSERT_NE(want, rule.glyphs_of_row.end());
                EXPECT_EQ(glyphs, want->second);
            }
        }
    }

    // The lower shading's blanks lie inside one string of row 13.
    int with_blanks = 0;
    for (const Fragment& f : d().layers[5].fragments) {
        if (f.text.find(' ') == std::string::npos) continue;
        ++with_blanks;
        EXPECT_EQ(f.y, 13);
        EXPECT_NE(f.text.front(), ' ');
        EXPECT_NE(f.text.back(), ' ');
    }
    EXPECT_EQ(with_blanks, 1);
}

TEST(TitlePageDrawing, OutlineCoversTheFootprintOneRowAString) {
    const Layer& outline = d().layers.at(0);
    ASSERT_EQ(outline.fragments.size(), kOutline.size());
    auto extent = kOutline.begin();
    for (const Fragment& f : outline.fragments) {
        const int row = extent->first;
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(f.y, row);
        EXPECT_EQ(f.x, extent->second.first);
        EXPECT_EQ(static_cast<int>(f.text.size()), extent->second.second);
        EXPECT_NE(f.text.front(), ' ');
        EXPECT_NE(f.text.back(), ' ');
        EXPECT_EQ(f.text.find(' ') != std::string::npos, row != 17) << "blanks inside every row but the last";
        ++extent;
    }
}

TEST(TitlePageDrawing, StringsStayInsideTheLogoAndHoldOnlyGlyphs) {
    for (std::size_t i = 0; i < 7; ++i) {
        for (const Fragment& f : d().layers.at(i).fragments) {
            SCOPED_TRACE("string at (" + std::to_string(f.x) + ", " + std::to_string(f.y) + ")");
            EXPECT_GE(f.text.size(), 1u);
            EXPECT_LE(f.text.size(), 74u);
            EXPECT_GE(f.x, 2);
            EXPECT_LE(f.x + static_cast<int>(f.text.size()) - 1, 79) << "never column 80";
            EXPECT_GE(f.y, 2);
            EXPECT_LE(f.y, 17);
            for (std::size_t k = 0; k < f.text.size(); ++k) {
                const std::uint8_t g = f.glyph(k);
                EXPECT_TRUE(g >= 32 && g != 127 && g != '%') << "byte " << int(g);
            }
        }
    }
}

// Replays the logo cell by cell: every cell lies in the footprint, a layer
// writes a cell once, a later layer writes blanks only over blanks, and no
// blank is left on a coloured background.
TEST(TitlePageDrawing, LayersOverlapOnlyAsTheRulesAllow) {
    const std::set<Place> foot = footprint();
    std::map<Place, std::uint8_t> shown;
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(layer_rules()[i].name);
        std::set<Place> written;
        for (const Fragment& f : d().layers.at(i).fragments) {
            for (std::size_t k = 0; k < f.text.size(); ++k) {
                const Place cell{f.x + static_cast<int>(k), f.y};
                std::string where = "(";  // appended, not "(" + ...: a false -Wrestrict in g++ 12 -O2
                where.append(std::to_string(cell.first)).append(", ").append(std::to_string(cell.second)).append(")");
                EXPECT_TRUE(foot.count(cell)) << where << " lies outside the footprint";
                EXPECT_TRUE(written.insert(cell).second) << where << " written twice";
                if (i > 0 && f.glyph(k) == kBlank && shown.count(cell)) {
                    EXPECT_EQ(shown[cell], kBlank) << "a blank over the glyph at " << where;
                }
                shown[cell] = f.glyph(k);
            }
        }
    }
    EXPECT_EQ(shown.size(), foot.size()) << "the outline writes every cell of the footprint";
    for (const Place& cell : foot) {
        const console::Cell& c = d().screen.at(cell.first, cell.second);
        if (c.glyph == kBlank) {
            EXPECT_EQ(background_of(c.attribute), 0)
                << "a blank on colour at (" << cell.first << ", " << cell.second << ")";
        }
    }
}

TEST(TitlePageDrawing, EndsInLightCyanOnBlackAfterThePrompt) {
    EXPECT_EQ(d().screen.attribute(), make_attribute(11, 0));
    EXPECT_EQ(d().screen.cursor_x(), 45);
    EXPECT_EQ(d().screen.cursor_y(), 20);
}

// ---------------------------------------------------------------------------
// The picture
// ---------------------------------------------------------------------------

// The rows of one of the design grids, decoded from UTF-8; comment lines
// (starting with '#') left out.
std::vector<std::u32string> design_grid(const char* name) {
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path().parent_path() / "design" / name;
    std::ifstream in(path);
    std::vector<std::u32string> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '#') continue;
        std::u32string row;
        for (std::size_t i = 0; i < line.size();) {
            const unsigned char b = static_cast<unsigned char>(line[i]);
            const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t cp = n == 1 ? b : b & (0x7F >> n);
            for (int k = 1; k < n && i + k < line.size(); ++k) cp = (cp << 6) | (line[i + k] & 0x3F);
            row += cp;
            i += n;
        }
        rows.push_back(row);
    }
    return rows;
}

// The program holds the steps; design/logo.txt and design/logo-layers.txt
// hold the picture they were made from.  Both must show the same thing.
TEST(TitlePagePicture, DrawsTheDesign) {
    const auto glyphs = design_grid("logo.txt");
    const auto layers = design_grid("logo-layers.txt");
    ASSERT_EQ(glyphs.size(), 16u) << "rows 2-17";
    ASSERT_EQ(layers.size(), 16u) << "rows 2-17";
    const Drawing d = draw();
    int wrong = 0;
    std::string first;
    for (int y = 2; y <= 17; ++y) {
        const std::u32string& g = glyphs[y - 2];
        const std::u32string& l = layers[y - 2];
        for (int x = 1; x <= kColumns; ++x) {
            const std::size_t i = static_cast<std::size_t>(x - 1);
            const char32_t want_glyph = i < g.size() ? g[i] : U' ';
            const char32_t mark = i < l.size() ? l[i] : U'.';
            const int layer = mark == U'+' ? 7 : (mark >= U'1' && mark <= U'7') ? static_cast<int>(mark - U'0') : 0;
            const console::Attribute want_attribute =
                layer == 0 ? console::kStartAttribute
                           : make_attribute(layer_rules()[static_cast<std::size_t>(layer - 1)].fg,
                                            layer_rules()[static_cast<std::size_t>(layer - 1)].bg);
            const console::Cell& c = d.screen.at(x, y);
            const char32_t shown = c.glyph == ' ' ? U' ' : console::cp437_to_unicode(c.glyph);
            if (shown != want_glyph || c.attribute != want_attribute) {
                if (++wrong <= 5) first += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "cells unlike the design, the first at" << first;
}

// ---------------------------------------------------------------------------
// Colours it starts with and leaves
// ---------------------------------------------------------------------------

// The page clears to whatever colours are current, then paints its own
// black behind the logo and the prompt; only the shading keeps a coloured
// background, and the rest of the screen keeps the colours it started in.
TEST(TitlePageColours, LogoAndPromptPaintTheirOwnBackground) {
    struct Entry {
        int fg;
        int bg;
    };
    const Entry entries[] = {{7, 4}, {14, 1}, {0, 7}, {15, 3}};
    const std::set<Place> foot = footprint();
    const std::set<Place> prompt = prompt_cells();
    for (const Entry& e : entries) {
        SCOPED_TRACE("entry colours " + std::to_string(e.fg) + " on " + std::to_string(e.bg));
        const Drawing d = draw(e.fg, e.bg);
        for (int y = 1; y <= kRows; ++y) {
            for (int x = 1; x <= kColumns; ++x) {
                const console::Cell& c = d.screen.at(x, y);
                const int bg = background_of(c.attribute);
                if (foot.count({x, y}) || prompt.count({x, y})) {
                    if (is_shade(c.glyph)) {
                        EXPECT_TRUE(bg == 3 || bg == 6) << "shading at (" << x << ", " << y << ") on " << bg;
                    } else {
                        EXPECT_EQ(bg, 0) << "(" << x << ", " << y << ")";
                    }
                } else {
                    EXPECT_EQ(c.glyph, kBlank) << "(" << x << ", " << y << ")";
                    EXPECT_EQ(bg, e.bg) << "(" << x << ", " << y << ")";
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Order within a layer
// ---------------------------------------------------------------------------

// Draws the recorded layers on a fresh screen, each string at its own
// position, with one layer's strings in the order given.
console::Screen replay(const std::vector<Layer>& layers, std::size_t permuted, const std::vector<std::size_t>& order) {
    console::Screen s;
    s.clrscr();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        s.textcolor(layer.fg);
        s.textbackground(layer.bg);
        for (std::size_t k = 0; k < layer.fragments.size(); ++k) {
            const Fragment& f = layer.fragments[i == permuted ? order[k] : k];
            s.gotoxy(f.x, f.y);
            s.cprintf(f.text);
        }
    }
    return s;
}

::testing::AssertionResult same_cells(const console::Screen& a, const console::Screen& b) {
    for (int y = 1; y <= kRows; ++y)
        for (int x = 1; x <= kColumns; ++x)
            if (!(a.at(x, y) == b.at(x, y)))
                return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

TEST(TitlePageOrder, AnyOrderWithinALayerDrawsTheSamePicture) {
    const Drawing d = draw();
    ASSERT_TRUE(same_cells(replay(d.layers, d.layers.size(), {}), d.screen)) << "the replay draws the page as it is";
    std::mt19937 random(20);
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(layer_rules()[i].name);
        std::vector<std::size_t> order(d.layers[i].fragments.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::reverse(order.begin(), order.end());
        EXPECT_TRUE(same_cells(replay(d.layers, i, order), d.screen)) << "reversed";
        for (int round = 0; round < 3; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            EXPECT_TRUE(same_cells(replay(d.layers, i, order), d.screen)) << "shuffled";
        }
    }
}

// ---------------------------------------------------------------------------
// On a terminal
// ---------------------------------------------------------------------------

// The logo leans on what a terminal does least often: bright text on the
// cyan and brown shading, and blocks of every shape.  In each kind of output
// the page reads back the same as the model.
TEST(TitlePageTerminal, ShowsTheModelsPageInEachOutputProfile) {
    using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* name;
        Env env;
        bool bright_as_bold;
    };
    const std::vector<Case> cases = {
        {"xterm", {}, false},
        {"COLORTERM=truecolor", {{"COLORTERM", "truecolor"}}, false},
        {"TERM=linux", {{"TERM", "linux"}}, true},
        {"TERM=ansi-bbs, AHN_CHARSET=utf8", {{"TERM", "ansi-bbs"}, {"AHN_CHARSET", "utf8"}}, true},
    };
    const console::Screen model = title_page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession session(PtyOptions{.argv = {AHN_BINARY}, .env = c.env});
        EXPECT_TRUE(shows(session, model, c.bright_as_bold));
    }
}

}  // namespace
}  // namespace ahn::test
