// Code page 437 tables: every byte has a glyph that maps back.

#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ahn::console {
namespace {

// Going forward and back for one byte checks both directions at once, and the set shows that no
// two bytes in the range share a glyph.
TEST(Cp437, PrintableBytesShowDistinctGlyphsThatMapBack) {
    std::set<char32_t> seen;
    // Byte 0 has to stay out of this range: it shows as a space, as byte 32 does, so it would
    // count as a repeat.
    for (int byte = 32; byte <= 254; ++byte) {
        const char32_t cp = cp437_to_unicode(static_cast<std::uint8_t>(byte));
        // insert reports false in second when an earlier byte already gave this code point.
        EXPECT_TRUE(seen.insert(cp).second)
            << "byte " << byte << " repeats U+" << std::hex << static_cast<unsigned>(cp);
        EXPECT_EQ(unicode_to_cp437(cp), byte) << "byte " << byte;
    }
}

TEST(Cp437, AsciiIsItself) {
    // Stops at 126 because 127 shows as U+2302, not as its own code.
    for (int byte = 32; byte <= 126; ++byte) {
        EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(byte)), static_cast<char32_t>(byte));
    }
}

TEST(Cp437, KnownGlyphs) {
    struct Case {
        std::uint8_t byte;
        char32_t code_point;
    };
    const Case cases[] = {
        {0, U' '},        {1, U'\u263A'},   {2, U'\u263B'},   {15, U'\u263C'},  {16, U'\u25BA'},  {31, U'\u25BC'},
        {36, U'$'},       {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {149, U'\u00F2'}, {157, U'\u00A5'},
        {176, U'\u2591'}, {177, U'\u2592'}, {178, U'\u2593'}, {179, U'\u2502'}, {196, U'\u2500'}, {205, U'\u2550'},
        {219, U'\u2588'}, {220, U'\u2584'}, {221, U'\u258C'}, {222, U'\u2590'}, {223, U'\u2580'}, {225, U'\u00DF'},
        {228, U'\u03A3'}, {235, U'\u03B4'}, {254, U'\u25A0'}, {255, U'\u00A0'},
    };
    for (const auto& c : cases) {
        // The cast prints a number; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(cp437_to_unicode(c.byte), c.code_point) << "byte " << int(c.byte);
    }
}

// Two code points may lead to one byte: 1 and U+263A both give 1, and 127 and U+2302 both give
// 127.
TEST(Cp437, ReverseLookup) {
    struct Case {
        char32_t code_point;
        // An int, so that -1 can stand for no such character, apart from byte 255.
        int byte;
    };
    const Case cases[] = {
        // Control codes stay control codes rather than becoming their glyphs.
        {0, 0},
        {1, 1},
        {13, 13},
        {27, 27},
        {127, 127},
        // The glyphs of the control bytes are still typeable.
        {U'\u263A', 1},
        {U'\u2302', 127},
        {U'\u00A0', 255},
        {U'\u2588', 219},
        {U'\u00E9', 130},
        // Characters the code page lacks, next to ones it has.
        {U'\u00C0', -1},
        {U'\u20AC', -1},
        {U'\u03B2', -1},
        {U'\u0080', -1},
        {U'\uFFFD', -1},
        {U'\U0001F600', -1},
        {0x10FFFF, -1},
        {0xFFFFFFFF, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode_to_cp437(c.code_point), c.byte) << "U+" << std::hex << static_cast<unsigned>(c.code_point);
    }
}

TEST(Cp437, AppendUtf8) {
    struct Case {
        std::uint8_t byte;
        std::string utf8;
    };
    // The expected text runs from one to three bytes, and byte 0 gives a space, not a NUL.
    const Case cases[] = {
        {'A', "A"},
        {0, " "},
        {130, "\xC3\xA9"},      // é
        {255, "\xC2\xA0"},      // no-break space
        {219, "\xE2\x96\x88"},  // full block
        {1, "\xE2\x98\xBA"},    // smiley
        {127, "\xE2\x8C\x82"},  // house
    };
    for (const auto& c : cases) {
        // Starts non-empty so that overwriting fails the test: byte 130 must leave x followed by
        // C3 A9.
        std::string out = "x";
        append_utf8(out, c.byte);
        EXPECT_EQ(out, "x" + c.utf8) << "byte " << int(c.byte);
    }
}

}  // namespace
}  // namespace ahn::console
