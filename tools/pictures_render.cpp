// Renders a libvterm screen as an SVG picture and a run as an asciinema cast.

#include "pictures_render.h"

#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "console/cp437.h"
#include "console/sequences.h"

namespace ahn::pictures {

namespace {

// The 16 text-mode colours in ANSI order, the order libvterm reports them in.
constexpr std::array<std::uint32_t, 16> kVga = [] {
    std::array<std::uint32_t, 16> ansi{};
    for (int pc = 0; pc < 16; ++pc)
        ansi[static_cast<std::size_t>(ahn::console::seq::ansi_color(pc & 7) + (pc >= 8 ? 8 : 0))] =
            ahn::console::seq::kVgaPalette[pc];
    return ansi;
}();

// The 256-colour cube and grey ramp, for the odd cell that uses them.
std::uint32_t xterm_256(int i) {
    if (i < 16) return kVga[static_cast<std::size_t>(i)];
    if (i < 232) {
        const int levels[6] = {0, 95, 135, 175, 215, 255};
        const int n = i - 16;
        return static_cast<std::uint32_t>(levels[n / 36] << 16 | levels[n / 6 % 6] << 8 | levels[n % 6]);
    }
    const int grey = 8 + 10 * (i - 232);
    return static_cast<std::uint32_t>(grey << 16 | grey << 8 | grey);
}

std::string hex(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

// "#RRGGBB".  (Built in one buffer: g++ 12 at -O2 takes "#" + a temporary
// string for an overlapping memcpy, a false -Wrestrict.)
std::string colour(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

void append_utf8(std::string& out, char32_t c) { ahn::console::append_code_point_utf8(out, c); }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence starting at s[i], or 0.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t min = 0;
    char32_t c = 0;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        min = 0x80;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        min = 0x800;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        min = 0x10000;
        c = b & 0x07;
    } else
        return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(t)) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return n;
}

// How a cell's glyph is drawn: as one of these shapes in its foreground
// colour, or as text.
enum class Shape { None, Full, Upper, Lower, Left, Right, Light, Medium, Dark, Square, Text };

Shape shape_of(char32_t ch) {
    switch (ch) {
        case U' ':
        case U'\0':
        case U'\u00A0': return Shape::None;
        case U'\u2588': return Shape::Full;    // full block
        case U'\u2580': return Shape::Upper;   // upper half block
        case U'\u2584': return Shape::Lower;   // lower half block
        case U'\u258C': return Shape::Left;    // left half block
        case U'\u2590': return Shape::Right;   // right half block
        case U'\u2591': return Shape::Light;   // light shade
        case U'\u2592': return Shape::Medium;  // medium shade
        case U'\u2593': return Shape::Dark;    // dark shade
        case U'\u25A0': return Shape::Square;  // black square, code page 437's 254
        default: return ch < 0x20 || ch == 0x7F ? Shape::None : Shape::Text;
    }
}

// A rectangle within the cell, in pixels.
struct Box {
    int x, y, w, h;
};

Box box_of(Shape s) {
    switch (s) {
        case Shape::Upper: return {0, 0, 8, 8};
        case Shape::Lower: return {0, 8, 8, 8};
        case Shape::Left: return {0, 0, 4, 16};
        case Shape::Right: return {4, 0, 4, 16};
        case Shape::Square: return {1, 4, 6, 7};  // the VGA font's rows 4-10, columns 1-6
        default: return {0, 0, 8, 16};
    }
}

// Shapes that fill their box edge to edge across the cell, so that runs of
// them in one colour join into a single rectangle.
bool joins(Shape s) {
    return s == Shape::Full || s == Shape::Upper || s == Shape::Lower || s == Shape::Light || s == Shape::Medium ||
           s == Shape::Dark;
}

bool is_shade(Shape s) { return s == Shape::Light || s == Shape::Medium || s == Shape::Dark; }

const char* shade_name(Shape s) { return s == Shape::Light ? "light" : s == Shape::Medium ? "medium" : "dark"; }

// The shades' pixels as the VGA font has them: two rows that repeat, as a
// tile of four columns.
std::string shade_pattern(Shape s, std::uint32_t rgb) {
    static const char* const light =
        "<rect x=\"2\" y=\"0\" width=\"1\" height=\"1\"/><rect x=\"0\" y=\"1\" width=\"1\" height=\"1\"/>";
    static const char* const medium =
        "<rect x=\"1\" y=\"0\" width=\"1\" height=\"1\"/><rect x=\"3\" y=\"0\" width=\"1\" height=\"1\"/>"
        "<rect x=\"0\" y=\"1\" width=\"1\" height=\"1\"/><rect x=\"2\" y=\"1\" width=\"1\" height=\"1\"/>";
    static const char* const dark =
        "<rect x=\"0\" y=\"0\" width=\"2\" height=\"1\"/><rect x=\"3\" y=\"0\" width=\"1\" height=\"1\"/>"
        "<rect x=\"1\" y=\"1\" width=\"3\" height=\"1\"/>";
    std::string out = "<pattern id=\"";
    out += shade_name(s);
    out +=
        '-' + hex(rgb) + "\" patternUnits=\"userSpaceOnUse\" width=\"4\" height=\"2\"><g fill=\"#" + hex(rgb) + "\">";
    out += s == Shape::Light ? light : s == Shape::Medium ? medium : dark;
    out += "</g></pattern>\n";
    return out;
}

std::string rect(int x, int y, int w, int h, const std::string& fill) {
    return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" fill=\"" + fill + "\"/>\n";
}

void append_xml_char(std::string& out, char32_t ch) {
    switch (ch) {
        case U'&': out += "&amp;"; break;
        case U'<': out += "&lt;"; break;
        case U'>': out += "&gt;"; break;
        case U'"': out += "&quot;"; break;
        default: append_utf8(out, ch);
    }
}

std::string xml_text(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequence_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n == 1) append_xml_char(out, static_cast<unsigned char>(s[i]));
        else
            out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

struct Colours {
    std::uint32_t fg, bg;
};

Colours colours_of(const test::VtCell& cell) {
    // effective_fg: a terminal fed bold plus 30-37 shows the bright colours,
    // as the PC did.
    Colours c{rgb_for(test::effective_fg(cell), true), rgb_for(cell.bg, false)};
    if (cell.reverse) std::swap(c.fg, c.bg);
    return c;
}

}  // namespace

std::uint32_t rgb_for(int colour, bool foreground) {
    if (colour == test::kDefaultColour) return foreground ? kVga[7] : kVga[0];
    if (test::is_rgb_colour(colour)) return test::rgb_of(colour);
    if (colour >= 0 && colour < 256) return xterm_256(colour);
    return foreground ? kVga[7] : kVga[0];
}

std::string svg_of(const test::VtScreen& screen, std::string_view title) {
    const int width = screen.cols * kCellWidth;
    const int height = screen.rows * kCellHeight;
    std::string backgrounds, shapes, defs;
    std::set<std::pair<Shape, std::uint32_t>> patterns;
    // Per row, per colour: the text characters and the centres of their cells.
    std::string texts;

    for (int row = 1; row <= screen.rows; ++row) {
        const int y = (row - 1) * kCellHeight;
        // Background runs; the page itself is black.
        for (int col = 1; col <= screen.cols;) {
            const std::uint32_t bg = colours_of(screen.at(col, row)).bg;
            int end = col + 1;
            while (end <= screen.cols && colours_of(screen.at(end, row)).bg == bg) ++end;
            if (bg != kVga[0])
                backgrounds += rect((col - 1) * kCellWidth, y, (end - col) * kCellWidth, kCellHeight, colour(bg));
            col = end;
        }
        // Glyphs drawn as shapes.
        for (int col = 1; col <= screen.cols;) {
            const test::VtCell& cell = screen.at(col, row);
            const Shape s = shape_of(cell.ch);
            if (s == Shape::None || s == Shape::Text) {
                ++col;
                continue;
            }
            const std::uint32_t fg = colours_of(cell).fg;
            int end = col + 1;
            if (joins(s))
                while (end <= screen.cols && shape_of(screen.at(end, row).ch) == s &&
                       colours_of(screen.at(end, row)).fg == fg)
                    ++end;
            const Box b = box_of(s);
            const int x = (col - 1) * kCellWidth + b.x;
            const int w = joins(s) ? (end - col) * kCellWidth : b.w;
            std::string fill = colour(fg);
            if (is_shade(s)) {
                if (patterns.insert({s, fg}).second) defs += shade_pattern(s, fg);
                fill = std::string("url(#") + shade_name(s) + "-" + hex(fg) + ")";
            }
            shapes += rect(x, y + b.y, w, b.h, fill);
            col = end;
        }
        // Text, one group per colour on the row and one element per
        // character, centred on its cell: the font's width does not matter,
        // and viewers that ignore a list of x positions still place it right.
        std::map<std::uint32_t, std::string> by_colour;  // fg -> its <text> elements
        for (int col = 1; col <= screen.cols; ++col) {
            const test::VtCell& cell = screen.at(col, row);
            if (shape_of(cell.ch) != Shape::Text) continue;
            const int span = cell.width == 2 ? 2 : 1;
            std::string& texts_of = by_colour[colours_of(cell).fg];
            texts_of += "<text x=\"" + std::to_string((col - 1) * kCellWidth + span * kCellWidth / 2) + "\" y=\"" +
                        std::to_string(y + 12) + "\">";
            append_xml_char(texts_of, cell.ch);
            texts_of += "</text>";
        }
        for (const auto& [fg, elements] : by_colour) texts += "<g fill=\"#" + hex(fg) + "\">" + elements + "</g>\n";
    }

    std::string cursor;
    if (screen.cursor_visible && screen.cursor_col >= 1 && screen.cursor_col <= screen.cols && screen.cursor_row >= 1 &&
        screen.cursor_row <= screen.rows) {
        const std::uint32_t fg = colours_of(screen.at(screen.cursor_col, screen.cursor_row)).fg;
        cursor = "<g class=\"cursor\">\n" +
                 rect((screen.cursor_col - 1) * kCellWidth, (screen.cursor_row - 1) * kCellHeight + 13, kCellWidth, 2,
                      colour(fg)) +
                 "</g>\n";
    }

    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" shape-rendering=\"crispEdges\">\n";
    out += "<title>" + xml_text(title) + "</title>\n";
    if (!defs.empty()) out += "<defs>\n" + defs + "</defs>\n";
    out += rect(0, 0, width, height, "#000000");
    out += backgrounds;
    out += shapes;
    if (!texts.empty())
        out +=
            "<g font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace\" "
            "font-size=\"14\" text-anchor=\"middle\">\n" +
            texts + "</g>\n";
    out += cursor;
    out += "</svg>\n";
    return out;
}

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = sequence_length(utf8, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (n > 1) {
            out.append(utf8.substr(i, n));
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += static_cast<char>(b);
        }
        i += n;
    }
    out += '"';
    return out;
}

std::size_t utf8_boundary(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return s.size();
    if (!is_continuation(static_cast<unsigned char>(s[pos]))) return pos;
    for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
        const std::size_t start = pos - back;
        if (is_continuation(static_cast<unsigned char>(s[start]))) continue;
        const std::size_t n = sequence_length(s, start);
        return n > back ? start : pos;
    }
    return pos;
}

namespace {

// A recording is played back to a terminal nobody types at: the program's
// questions to its terminal (cursor position reports, DSR 6) are left out,
// or the player's terminal would answer them into the player's keys.  The
// chunks' offsets move with what is left out, also for a question that a
// read cut in two.
std::string without_queries(std::string_view output, std::vector<std::pair<std::int64_t, std::size_t>>& chunks) {
    constexpr std::string_view kCursorReportQuery = "\x1b[6n";
    std::string kept;
    std::vector<std::size_t> moved(output.size() + 1);  // an offset in `output` -> in `kept`
    for (std::size_t i = 0; i < output.size();) {
        if (output.substr(i, kCursorReportQuery.size()) == kCursorReportQuery) {
            for (std::size_t k = 0; k < kCursorReportQuery.size(); ++k) moved[i + k] = kept.size();
            i += kCursorReportQuery.size();
            continue;
        }
        moved[i++] = kept.size();
        kept += output[i - 1];
    }
    moved[output.size()] = kept.size();
    for (auto& chunk : chunks) chunk.second = moved[std::min(chunk.second, output.size())];
    return kept;
}

}  // namespace

std::string cast_of(const CastHeader& header, std::string_view recorded,
                    std::vector<std::pair<std::int64_t, std::size_t>> chunks) {
    const std::string kept = without_queries(recorded, chunks);
    const std::string_view output = kept;
    std::string out = "{\"version\": 2, \"width\": " + std::to_string(header.width) +
                      ", \"height\": " + std::to_string(header.height) +
                      ", \"timestamp\": " + std::to_string(header.timestamp);
    if (!header.command.empty()) out += ", \"command\": " + json_string(header.command);
    if (!header.title.empty()) out += ", \"title\": " + json_string(header.title);
    out += ", \"env\": {\"SHELL\": \"/bin/sh\", \"TERM\": " + json_string(header.term) + "}}\n";

    std::size_t from = 0;  // start of what has not been written yet
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::size_t next = i + 1 < chunks.size() ? chunks[i + 1].second : output.size();
        // A character split by a read goes out whole with the later read.
        const std::size_t to = utf8_boundary(output, std::min(next, output.size()));
        if (to <= from) continue;
        char time[32];
        std::snprintf(time, sizeof time, "%.6f", static_cast<double>(chunks[i].first) / 1e6);
        out += "[";
        out += time;
        out += ", \"o\", " + json_string(output.substr(from, to - from)) + "]\n";
        from = to;
    }
    return out;
}

}  // namespace ahn::pictures
