// The pictures and the recording: glyphs drawn as the right shapes in the
// right colours, and a cast that is valid JSON line by line with no
// character cut in two.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "pictures_render.h"
#include "pty_session.h"

namespace ahn::pictures {
namespace {

std::string svg_for(const std::string& bytes) { return svg_of(test::render(bytes, 10, 2), "t"); }

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// Case names for ctest's list: escapes, control bytes and non-ASCII bytes
// spelled out, so that a name says what the case feeds in.
std::string readable(const std::string& bytes) {
    std::string out;
    char buffer[16];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (c == 0x1b) {
            out += "\\e";
        } else if (length > 1 && i + static_cast<std::size_t>(length) <= bytes.size() && c >= 0xC2 &&
                   (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) == 0x80) {
            char32_t cp = c & (0x7F >> length);
            for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
            out += buffer;
            i += static_cast<std::size_t>(length - 1);
        } else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == ';' || c == '#') {
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? "empty" : out;
}

struct ShapeCase {
    const char* bytes;     // fed to a 10x2 terminal
    const char* expected;  // an element the SVG must contain
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << readable(c.bytes); }

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, DrawsTheGlyphAsItsRectangle) {
    const std::string svg = svg_for(GetParam().bytes);
    EXPECT_TRUE(has(svg, GetParam().expected)) << svg;
}

INSTANTIATE_TEST_SUITE_P(
    Glyphs, Shapes,
    ::testing::Values(
        ShapeCase{"\x1b[31m\u2588", "<rect x=\"0\" y=\"0\" width=\"8\" height=\"16\" fill=\"#AA0000\"/>"},
        ShapeCase{"\x1b[32m\u2580", "<rect x=\"0\" y=\"0\" width=\"8\" height=\"8\" fill=\"#00AA00\"/>"},
        ShapeCase{"\x1b[33m\u2584", "<rect x=\"0\" y=\"8\" width=\"8\" height=\"8\" fill=\"#AA5500\"/>"},
        ShapeCase{"\x1b[34m\u258C", "<rect x=\"0\" y=\"0\" width=\"4\" height=\"16\" fill=\"#0000AA\"/>"},
        ShapeCase{"\x1b[35m\u2590", "<rect x=\"4\" y=\"0\" width=\"4\" height=\"16\" fill=\"#AA00AA\"/>"},
        ShapeCase{"\x1b[36m\u25A0", "<rect x=\"1\" y=\"4\" width=\"6\" height=\"7\" fill=\"#00AAAA\"/>"},
        // Second column, second row: the offsets are the cell's.
        ShapeCase{"\r\n \x1b[37m\u2588", "<rect x=\"8\" y=\"16\" width=\"8\" height=\"16\" fill=\"#AAAAAA\"/>"},
        // A run of one glyph in one colour is one rectangle.
        ShapeCase{"\x1b[92m\u2588\u2588\u2588", "<rect x=\"0\" y=\"0\" width=\"24\" height=\"16\" fill=\"#55FF55\"/>"},
        ShapeCase{"\x1b[93m\u2580\u2580", "<rect x=\"0\" y=\"0\" width=\"16\" height=\"8\" fill=\"#FFFF55\"/>"},
        // Shades fill the cell with their colour's pattern.
        ShapeCase{"\x1b[94m\u2591", "<rect x=\"0\" y=\"0\" width=\"8\" height=\"16\" fill=\"url(#light-5555FF)\"/>"},
        ShapeCase{"\x1b[94m\u2591", "<pattern id=\"light-5555FF\""},
        ShapeCase{"\x1b[95m\u2592", "<pattern id=\"medium-FF55FF\""},
        ShapeCase{"\x1b[96m\u2593\u2593",
                  "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"url(#dark-55FFFF)\"/>"},
        // Bold with 30-37, as ANSI-BBS terminals are sent bright colours.
        ShapeCase{"\x1b[1;33m\u2588", "fill=\"#FFFF55\"/>"},
        // 24-bit VGA colours read back as their palette colour.
        ShapeCase{"\x1b[38;2;170;85;0m\u2588", "fill=\"#AA5500\"/>"},
        // Backgrounds, and reverse video swapping the two colours.
        ShapeCase{"\x1b[44m  \x1b[0m", "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"#0000AA\"/>"},
        ShapeCase{"\x1b[7mA", "<rect x=\"0\" y=\"0\" width=\"8\" height=\"16\" fill=\"#AAAAAA\"/>"},
        ShapeCase{"\x1b[7mA", "<g fill=\"#000000\"><text x=\"4\" y=\"12\">A</text></g>"},
        // Text sits at its cells' centres, one group per colour and row, in
        // the terminal's default light grey.
        ShapeCase{"A B", "<g fill=\"#AAAAAA\"><text x=\"4\" y=\"12\">A</text><text x=\"20\" y=\"12\">B</text></g>"},
        ShapeCase{"\r\nA", "<text x=\"4\" y=\"28\">A</text>"},
        ShapeCase{"\x1b[91m<&>",
                  "<g fill=\"#FF5555\"><text x=\"4\" y=\"12\">&lt;</text><text x=\"12\" y=\"12\">&amp;</text>"
                  "<text x=\"20\" y=\"12\">&gt;</text></g>"},
        ShapeCase{"\x1b[93m\u00F1", "<g fill=\"#FFFF55\"><text x=\"4\" y=\"12\">\u00F1</text></g>"},
        // A wide character is centred on both its cells.
        ShapeCase{"\u4E2D", "<text x=\"8\" y=\"12\">\u4E2D</text>"},
        // The cursor, when shown, as an underline in the cell's colour.
        ShapeCase{"\r\n\x1b[?25h",
                  "<g class=\"cursor\">\n<rect x=\"0\" y=\"29\" width=\"8\" height=\"2\" fill=\"#AAAAAA\"/>"}));

struct AbsentCase {
    const char* bytes;
    const char* absent;
};
void PrintTo(const AbsentCase& c, std::ostream* os) { *os << readable(c.bytes) << " without " << readable(c.absent); }

class Absent : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(Absent, LeavesOutWhatIsNotThere) {
    const std::string svg = svg_for(GetParam().bytes);
    EXPECT_FALSE(has(svg, GetParam().absent)) << svg;
}

INSTANTIATE_TEST_SUITE_P(Nothing, Absent,
                         ::testing::Values(
                             // Block glyphs never go through a font.
                             AbsentCase{"\u2588\u2580\u2584\u258C\u2590\u2591\u2592\u2593\u25A0", "<text"},
                             // Blanks draw nothing; a black background is the page.
                             AbsentCase{"   ", "<text"}, AbsentCase{"\x1b[40m   ", "width=\"24\""},
                             // Different colours do not join.
                             AbsentCase{"\x1b[31m\u2588\x1b[32m\u2588", "width=\"16\""},
                             // Half blocks beside each other leave their gaps.
                             AbsentCase{"\u258C\u258C", "width=\"12\""}, AbsentCase{"\x1b[?25l", "cursor"}));

struct JsonCase {
    const char* in;
    const char* out;
};
void PrintTo(const JsonCase& c, std::ostream* os) { *os << readable(c.in); }

class Json : public ::testing::TestWithParam<JsonCase> {};

TEST_P(Json, EscapesTheString) { EXPECT_EQ(json_string(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Strings, Json,
    ::testing::Values(JsonCase{"", "\"\""}, JsonCase{"abc", "\"abc\""}, JsonCase{"\x1b[0m", "\"\\u001b[0m\""},
                      JsonCase{"\r\n\t", "\"\\u000d\\u000a\\u0009\""}, JsonCase{"\x7f", "\"\\u007f\""},
                      JsonCase{"\"\\", "\"\\\"\\\\\""}, JsonCase{"/", "\"/\""},
                      JsonCase{"\u2588\u00F1\U0001F600", "\"\u2588\u00F1\U0001F600\""},
                      // Not UTF-8: each bad byte becomes U+FFFD.
                      JsonCase{"a\xff"
                               "b",
                               "\"a\uFFFDb\""},
                      JsonCase{"\xe2\x96", "\"\uFFFD\uFFFD\""}, JsonCase{"\xc0\xaf", "\"\uFFFD\uFFFD\""},
                      JsonCase{"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""}));

struct BoundaryCase {
    std::string s;
    std::size_t pos;
    std::size_t expected;
};
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << readable(c.s) << " at " << c.pos; }

class Boundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(Boundary, BacksUpToTheCharactersStart) {
    EXPECT_EQ(utf8_boundary(GetParam().s, GetParam().pos), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cuts, Boundary,
                         ::testing::Values(BoundaryCase{"abc", 1, 1}, BoundaryCase{"abc", 3, 3},
                                           BoundaryCase{"abc", 9, 3}, BoundaryCase{"a\u00F1b", 2, 1},
                                           BoundaryCase{"a\u00F1b", 3, 3}, BoundaryCase{"\u2588\u2588", 1, 0},
                                           BoundaryCase{"\u2588\u2588", 2, 0}, BoundaryCase{"\u2588\u2588", 3, 3},
                                           BoundaryCase{"\u2588\u2588", 5, 3}, BoundaryCase{"x\U0001F600", 4, 1},
                                           // Stray continuation bytes are not a character to keep whole.
                                           BoundaryCase{"a\x80\x80", 2, 2}, BoundaryCase{"\u00F1\x80", 2, 2}));

TEST(Cast, HasTheHeaderThenOneEventPerReadWithCharactersKeptWhole) {
    CastHeader header;
    header.timestamp = 1700000000;
    header.command = "ahn";
    header.title = "T";
    // "A█B" read as "A\xE2", "\x96\x88B": the block goes with the second read.
    const std::string output = "A\u2588B\x1b[0m";
    const std::vector<std::pair<std::int64_t, std::size_t>> chunks = {{1500, 0}, {1330000, 2}, {2000000, 5}};
    EXPECT_EQ(cast_of(header, output, chunks),
              "{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": 1700000000, \"command\": \"ahn\", "
              "\"title\": \"T\", \"env\": {\"SHELL\": \"/bin/sh\", \"TERM\": \"xterm-256color\"}}\n"
              "[0.001500, \"o\", \"A\"]\n"
              "[1.330000, \"o\", \"\u2588B\"]\n"
              "[2.000000, \"o\", \"\\u001b[0m\"]\n");
}

TEST(Cast, AReadHoldingOnlyPartOfACharacterGivesNoEvent) {
    const std::string output = "\u2588";
    const std::vector<std::pair<std::int64_t, std::size_t>> chunks = {{10, 0}, {20, 1}, {30, 2}};
    const std::string cast = cast_of(CastHeader{}, output, chunks);
    EXPECT_EQ(cast.substr(cast.find('\n') + 1), "[0.000030, \"o\", \"\u2588\"]\n");
}

TEST(Cast, LeavesOutTheProgramsQuestionsToItsTerminal) {
    // The start asks for a cursor report; a player's terminal would answer it.
    const std::string output = std::string("\x1b[?25lx\x1b[b\x1b[6n\r\x1b[K") + "A\x1b[6n";
    // The second read begins inside the last question.
    const std::vector<std::pair<std::int64_t, std::size_t>> chunks = {{10, 0}, {20, 18}, {30, 21}};
    const std::string cast = cast_of(CastHeader{}, output, chunks);
    EXPECT_EQ(cast.substr(cast.find('\n') + 1),
              "[0.000010, \"o\", \"\\u001b[?25lx\\u001b[b\\u000d\\u001b[K\"]\n"
              "[0.000020, \"o\", \"A\"]\n");
}

}  // namespace
}  // namespace ahn::pictures
