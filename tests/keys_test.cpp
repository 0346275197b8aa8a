// The key decoder, as tables of terminal bytes and the PC bytes they give.

#include "console/keys.h"

#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace ahn::console {
namespace {

using namespace std::string_literals;

// The reader found no byte within the wait the decoder asked for.
struct Timeout {};
constexpr Timeout kTimeout{};

// One read from the terminal, or a wait that ran out.
using Step = std::variant<std::string, Timeout>;

// PC scan codes, as getch gives them after a 0.
constexpr int kShiftTab = 15;
constexpr int kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63;
constexpr int kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134;
constexpr int kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77;
constexpr int kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
constexpr int kAltM = 50, kAltO = 24, kAltBracket = 26;

std::vector<int> as_ints(const std::deque<std::uint8_t>& keys) { return {keys.begin(), keys.end()}; }

std::vector<int> run(KeyDecoder& decoder, const std::vector<Step>& steps) {
    std::deque<std::uint8_t> keys;
    for (const Step& step : steps) {
        if (const auto* bytes = std::get_if<std::string>(&step)) {
            decoder.feed(*bytes, keys);
        } else {
            decoder.timeout(keys);
        }
    }
    return as_ints(keys);
}

struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<int> keys;
    DecoderWait wait_after = DecoderWait::Forever;
    InputCharset charset = InputCharset::Utf8;
};

// Escape and the byte after it, as Escape and then that byte's own key
// wherever that loses no Escape; Alt with a letter or digit from a local
// terminal, as on the PC.
struct EscapeCase {
    std::string name;
    std::string after;  // the bytes after the ESC, in the same read
    std::vector<int> local;
    std::vector<int> remote;
};

// Longer than any key sends; the lengths are picked so that a small length
// counter would wrap round to a plausible value.
const std::string kOverlong = "\033[" + std::string(254, '1') + ";5A";
const std::string kVeryOverlong = "\033[" + std::string(5000, ';') + "A";

// clang-format off
const std::vector<Case> kCases = {
    // Characters and control keys.
    {"letters", {"aZ~ 0"}, {'a', 'Z', '~', ' ', '0'}},
    {"ctrl-c", {"\003"}, {3}},
    {"tab", {"\t"}, {9}},
    {"enter", {"\r"}, {13}},
    {"line feed", {"\n"}, {10}},
    {"backspace as DEL", {"\177"}, {8}},
    {"backspace as BS", {"\b"}, {8}},
    {"ctrl-@", {"\0"s}, {0, 3}},
    {"ctrl-@ between letters", {"a\0b"s}, {'a', 0, 3, 'b'}},

    // Cursor and editing keys, xterm.
    {"up", {"\033[A"}, {0, kUp}},
    {"down", {"\033[B"}, {0, kDown}},
    {"right", {"\033[C"}, {0, kRight}},
    {"left", {"\033[D"}, {0, kLeft}},
    {"home", {"\033[H"}, {0, kHome}},
    {"end", {"\033[F"}, {0, kEnd}},
    {"ctrl-up", {"\033[1;5A"}, {0, kUp}},
    {"shift-end", {"\033[1;2F"}, {0, kEnd}},
    {"keypad 5", {"\033[E"}, {}},
    {"shift-keypad 5", {"\033[1;2E"}, {}},
    {"shift-tab", {"\033[Z"}, {0, kShiftTab}},

    // SS3 cursor keys (application cursor mode).
    {"ss3 up", {"\033OA"}, {0, kUp}},
    {"ss3 down", {"\033OB"}, {0, kDown}},
    {"ss3 right", {"\033OC"}, {0, kRight}},
    {"ss3 left", {"\033OD"}, {0, kLeft}},
    {"ss3 home", {"\033OH"}, {0, kHome}},
    {"ss3 end", {"\033OF"}, {0, kEnd}},
    {"ss3 keypad 5", {"\033OE"}, {}},

    // rxvt's Shift and Ctrl cursor keys.
    {"rxvt shift-up", {"\033[a"}, {0, kUp}},
    {"rxvt shift-left", {"\033[d"}, {0, kLeft}},
    {"rxvt ctrl-down", {"\033Ob"}, {0, kDown}},
    {"rxvt ctrl-right", {"\033Oc"}, {0, kRight}},

    // VT220 numbered keys.
    {"home 1~", {"\033[1~"}, {0, kHome}},
    {"home 7~", {"\033[7~"}, {0, kHome}},
    {"end 4~", {"\033[4~"}, {0, kEnd}},
    {"end 8~", {"\033[8~"}, {0, kEnd}},
    {"insert", {"\033[2~"}, {0, kIns}},
    {"delete", {"\033[3~"}, {0, kDel}},
    {"page up", {"\033[5~"}, {0, kPgUp}},
    {"page down", {"\033[6~"}, {0, kPgDn}},
    {"ctrl-delete", {"\033[3;5~"}, {0, kDel}},
    {"rxvt ctrl-page up", {"\033[5^"}, {0, kPgUp}},
    {"rxvt ctrl-shift-f1", {"\033[11@"}, {0, kF1}},
    {"f1 11~", {"\033[11~"}, {0, kF1}},
    {"f2 12~", {"\033[12~"}, {0, kF2}},
    {"f3 13~", {"\033[13~"}, {0, kF3}},
    {"f4 14~", {"\033[14~"}, {0, kF4}},
    {"f5 15~", {"\033[15~"}, {0, kF5}},
    {"f6", {"\033[17~"}, {0, kF6}},
    {"f7", {"\033[18~"}, {0, kF7}},
    {"f8", {"\033[19~"}, {0, kF8}},
    {"f9", {"\033[20~"}, {0, kF9}},
    {"f10", {"\033[21~"}, {0, kF10}},
    {"f11", {"\033[23~"}, {0, kF11}},
    {"f12", {"\033[24~"}, {0, kF12}},
    {"shift-f5", {"\033[15;2~"}, {0, kF5}},
    {"no key between f5 and f6", {"\033[16~"}, {}},
    {"no key between f10 and f11", {"\033[22~"}, {}},

    // F1-F4 in their other forms.
    {"csi f1", {"\033[P"}, {0, kF1}},
    {"csi f2", {"\033[Q"}, {0, kF2}},
    {"csi f3", {"\033[R"}, {0, kF3}},
    {"csi f4", {"\033[S"}, {0, kF4}},
    {"csi shift-f1", {"\033[1;2P"}, {0, kF1}},
    {"csi ctrl-f4", {"\033[1;5S"}, {0, kF4}},
    {"ss3 f1", {"\033OP"}, {0, kF1}},
    {"ss3 f2", {"\033OQ"}, {0, kF2}},
    {"ss3 f3", {"\033OR"}, {0, kF3}},
    {"ss3 f4", {"\033OS"}, {0, kF4}},
    {"ss3 shift-f1", {"\033O2P"}, {0, kF1}},
    {"ss3 ctrl-f4", {"\033O5S"}, {0, kF4}},

    // The Linux console's F1-F5.
    {"linux f1", {"\033[[A"}, {0, kF1}},
    {"linux f2", {"\033[[B"}, {0, kF2}},
    {"linux f3", {"\033[[C"}, {0, kF3}},
    {"linux f4", {"\033[[D"}, {0, kF4}},
    {"linux f5", {"\033[[E"}, {0, kF5}},
    {"linux unknown", {"\033[[Zx"}, {'x'}},
    {"bracket after parameters is a final", {"\033[1[Ax"}, {'A', 'x'}},

    // The keypad in application mode gives the keypad's characters.
    {"keypad digits",
     {"\033Op\033Oq\033Or\033Os\033Ot\033Ou\033Ov\033Ow\033Ox\033Oy"},
     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
    {"keypad enter", {"\033OM"}, {13}},
    {"keypad operators", {"\033Oj\033Ok\033Om\033On\033Oo"}, {'*', '+', '-', '.', '/'}},
    {"keypad equals", {"\033OX"}, {'='}},

    // Escape and Alt.
    {"lone escape pending", {"\033"}, {}, DecoderWait::LoneEscape},
    {"lone escape", {"\033", kTimeout}, {27}},
    {"escape then a letter later", {"\033", kTimeout, "x"}, {27, 'x'}},
    {"escape escape", {"\033\033"}, {27}, DecoderWait::LoneEscape},
    {"escape escape timeout", {"\033\033", kTimeout}, {27, 27}},
    {"escape then up", {"\033\033[A"}, {27, 0, kUp}},
    {"timeout with nothing pending", {kTimeout, "a", kTimeout}, {'a'}},
    {"alt-m", {"\033M"}, {0, kAltM}},
    {"alt-m lower case", {"\033m"}, {0, kAltM}},
    {"alt-o lower case", {"\033o"}, {0, kAltO}},
    {"alt-comma dropped", {"\033,x"}, {'x'}},
    {"alt-backspace dropped", {"\033\177x"}, {'x'}},
    {"alt-e-acute dropped", {"\033\xC3\xA9x"}, {'x'}},
    {"csi opened", {"\033["}, {}, DecoderWait::Sequence},
    {"ss3 opened", {"\033O"}, {}, DecoderWait::Sequence},
    {"linux opened", {"\033[["}, {}, DecoderWait::Sequence},
    {"csi parameters pending", {"\033[1;5"}, {}, DecoderWait::Sequence},
    {"alt-[ from silence", {"\033[", kTimeout}, {0, kAltBracket}},
    {"alt-O from silence", {"\033O", kTimeout}, {0, kAltO}},
    {"alt-[ then a letter later", {"\033[", kTimeout, "A"}, {0, kAltBracket, 'A'}},
    {"csi cut short", {"\033[1;5", kTimeout, "A"}, {'A'}},
    {"ss3 cut short", {"\033O5", kTimeout, "P"}, {'P'}},
    {"linux cut short", {"\033[[", kTimeout, "A"}, {'A'}},

    // Sequences that are no key.
    {"unknown numbered key", {"\033[99~x"}, {'x'}},
    {"unknown final", {"\033[1;5Yx"}, {'x'}},
    {"unknown ss3", {"\033OZx"}, {'x'}},
    {"focus in", {"\033[I"}, {}},
    {"bracketed paste markers", {"\033[200~hi\033[201~"}, {'h', 'i'}},
    {"mouse report", {"\033[<0;10;20Mx"}, {'x'}},
    {"device attributes report", {"\033[?1;2c"}, {}},
    {"private marker on a key's final", {"\033[?1~\033[>A"}, {}},
    {"intermediate byte", {"\033[1 Ax"}, {'x'}},
    {"modified other keys", {"\033[27;5;65~"}, {}},
    {"kitty keyboard protocol", {"\033[97;5u"}, {}},
    {"overlong", {kOverlong, "x"}, {'x'}},
    {"very overlong", {kVeryOverlong, "x"}, {'x'}},
    {"huge number", {"\033[99999999999999999999~x"}, {'x'}},

    // A byte that cannot continue a sequence ends it and counts afresh.
    {"control byte in csi", {"\033[1\003"}, {3}},
    {"enter in csi", {"\033[\r"}, {13}},
    {"DEL in csi", {"\033[1;\177"}, {8}},
    {"escape in csi", {"\033[1\033[B"}, {0, kDown}},
    {"escape in ss3", {"\033O\033"}, {}, DecoderWait::LoneEscape},
    {"control byte in linux f-key", {"\033[[\001"}, {1}},
    {"line feed in ss3", {"\033O5\n"}, {10}},
    {"utf-8 in csi", {"\033[1\xC3\xA9"}, {130}},
    {"ctrl-@ in csi", {"\033[\0"s}, {0, 3}},

    // UTF-8 typed characters become their code page 437 byte.
    {"e-acute", {"\xC3\xA9"}, {130}},
    {"e-acute split", {"\xC3", "\xA9"}, {130}},
    {"utf-8 lead pending", {"\xC3"}, {}, DecoderWait::Forever},
    {"utf-8 survives a timeout", {"\xC3", kTimeout, "\xA9"}, {130}},
    {"full block split", {"\xE2", "\x96", "\x88"}, {219}},
    // The pictures of the control bytes and the blank 255 cannot be typed:
    // a pasted arrow is not Escape, a smiley not Ctrl-A.
    {"no-break space", {"\xC2\xA0"}, {}},
    {"smiley", {"\xE2\x98\xBA"}, {}},
    {"left arrow is not escape", {"\xE2\x86\x90" "x"}, {'x'}, DecoderWait::Forever},
    {"up, down and right arrows", {"\xE2\x86\x91\xE2\x86\x93\xE2\x86\x92"}, {}},
    {"house", {"\xE2\x8C\x82"}, {}},
    {"text", {"ca\xC3\xB1o\xC3\xB1"}, {'c', 'a', 164, 'o', 164}},
    {"euro has no byte", {"\xE2\x82\xAC" "x"}, {'x'}},
    {"emoji has no byte", {"\xF0\x9F\x98\x80" "x"}, {'x'}},
    {"stray continuation", {"\xA9x"}, {'x'}},
    {"bytes utf-8 never uses", {"\xC0\xC1\xF5\xFF" "x"}, {'x'}},
    {"overlong two bytes", {"\xC0\xA9" "x"}, {'x'}},
    {"overlong three bytes", {"\xE0\x83\xA9" "x"}, {'x'}},
    {"overlong four bytes", {"\xF0\x80\x83\xA9" "x"}, {'x'}},
    {"overlong escape", {"\xE0\x80\x9B" "x"}, {'x'}},
    {"overlong ascii", {"\xE0\x81\x81"}, {}},
    {"surrogate", {"\xED\xA0\x80" "x"}, {'x'}},
    {"beyond unicode", {"\xF4\x90\x80\x80" "x"}, {'x'}},
    {"truncated by ascii", {"\xC3" "a"}, {'a'}},
    {"truncated three-byte by ascii", {"\xE2\x96", "a"}, {'a'}},
    {"truncated by a new character", {"\xC3\xC3\xA9"}, {130}},
    {"truncated by escape", {"\xC3\033[A"}, {0, kUp}},
    {"truncated by DEL", {"\xE2\177"}, {8}},

    // A terminal that sends code page 437 as it is.
    {"cp437 byte", {"\x82\xDB\xFF"}, {130, 219, 255}, DecoderWait::Forever, InputCharset::Cp437},
    {"cp437 does not decode utf-8", {"\xC3\xA9"}, {0xC3, 0xA9}, DecoderWait::Forever, InputCharset::Cp437},
    {"cp437 keys", {"\033[A\177\0"s}, {0, kUp, 8, 0, 3}, DecoderWait::Forever, InputCharset::Cp437},
    {"cp437 alt-high byte", {"\033\x82x"}, {'x'}, DecoderWait::Forever, InputCharset::Cp437},
    {"cp437 high byte ends csi", {"\033[1\x82"}, {130}, DecoderWait::Forever, InputCharset::Cp437},
};
// clang-format on

TEST(KeyDecoder, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        KeyDecoder decoder(c.charset);
        EXPECT_EQ(run(decoder, c.steps), c.keys);
        EXPECT_EQ(decoder.wait(), c.wait_after);
    }
}

// clang-format off
const EscapeCase kEscapeCases[] = {
    {"enter", "\r", {27, 13}, {27, 13}},
    {"line feed", "\n", {27, 10}, {27, 10}},
    {"enter and line feed", "\r\n", {27, 13, 10}, {27, 13, 10}},
    {"telnet's enter", "\r\0"s, {27, 13, 0, 3}, {27, 13, 0, 3}},
    {"ctrl-@", "\0"s, {27, 0, 3}, {27, 0, 3}},
    {"ctrl-c", "\003", {27, 3}, {27, 3}},
    {"tab", "\t", {27, 9}, {27, 9}},
    {"escape and up", "\033[A", {27, 0, kUp}, {27, 0, kUp}},
    {"digit", "2", {0, 121}, {27, '2'}},
    {"lower-case letter", "m", {0, kAltM}, {27, 'm'}},
    {"capital letter", "M", {0, kAltM}, {27, 'M'}},
    {"punctuation", ",", {}, {27, ','}},
    {"DEL", "\177", {}, {27, 8}},
    {"utf-8 letter", "\xC3\xA9", {}, {27, 130}},
    {"arrow", "[B", {0, kDown}, {0, kDown}},
    {"keypad 8", "Ox", {'8'}, {'8'}},
    {"keypad enter", "OM", {13}, {13}},
};
// clang-format on

// Each in one read and split after the ESC (a packet boundary, no silence);
// then with the wait run out between them, where the ESC was Escape alone.
TEST(KeyDecoder, EscapeBeforeEachKindOfByte) {
    for (const EscapeCase& c : kEscapeCases) {
        for (KeySource source : {KeySource::LocalTerminal, KeySource::Remote}) {
            SCOPED_TRACE(c.name + (source == KeySource::Remote ? " from a caller" : " from a local terminal"));
            const std::vector<int>& expected = source == KeySource::Remote ? c.remote : c.local;
            KeyDecoder whole(InputCharset::Utf8, source);
            EXPECT_EQ(run(whole, {"\033" + c.after}), expected);
            EXPECT_EQ(whole.wait(), DecoderWait::Forever);
            KeyDecoder split(InputCharset::Utf8, source);
            EXPECT_EQ(run(split, {"\033", c.after}), expected);
            EXPECT_EQ(split.wait(), DecoderWait::Forever);
        }
    }
    for (KeySource source : {KeySource::LocalTerminal, KeySource::Remote}) {
        KeyDecoder late(InputCharset::Utf8, source);
        EXPECT_EQ(run(late, {"\033", kTimeout, "2"}), (std::vector<int>{27, '2'}));
        KeyDecoder twice(InputCharset::Utf8, source);
        EXPECT_EQ(run(twice, {"\033\033", kTimeout}), (std::vector<int>{27, 27}));
    }
    // A BBS terminal's code page 437 byte after an ESC from a caller.
    KeyDecoder cp437(InputCharset::Cp437, KeySource::Remote);
    EXPECT_EQ(run(cp437, {"\033\x82"}), (std::vector<int>{27, 130}));
}

// Every glyph of the code page typed as UTF-8: the printable bytes come
// back as themselves, the pictures of 1-31 and 127 and the blank 255 as
// nothing at all.
TEST(KeyDecoder, OnlyPrintableBytesCanBeTyped) {
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE("byte " + std::to_string(byte));
        std::string typed;
        append_utf8(typed, static_cast<std::uint8_t>(byte));
        if (byte < 128 && byte >= 32 && byte != 127) continue;  // ASCII is typed as itself
        KeyDecoder decoder;
        const bool printable = (byte >= 32 && byte <= 126) || (byte >= 128 && byte <= 254);
        EXPECT_EQ(run(decoder, {typed}), printable ? std::vector<int>{byte} : std::vector<int>{});
        EXPECT_EQ(decoder.wait(), DecoderWait::Forever);
    }
}

// Alt+letter gives the letter key's scan code, which runs along the rows of
// the PC keyboard.
TEST(KeyDecoder, AltLettersAndDigits) {
    struct Row {
        std::string keys;
        int first_scan;
    };
    const Row rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}, {"1234567890", 120}};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.keys.size(); ++i) {
            for (char key : {row.keys[i], static_cast<char>(std::toupper(row.keys[i]))}) {
                SCOPED_TRACE(std::string("alt-") + key);
                KeyDecoder decoder;
                const std::vector<int> expected = {0, row.first_scan + static_cast<int>(i)};
                // Alt+Shift+O sends what opens an SS3 sequence; silence settles it.
                EXPECT_EQ(run(decoder, {"\033"s + key, kTimeout}), expected);
            }
        }
    }
}

// A slow link may split a key anywhere; the result must not change, and the
// opening ESC must never be taken for Escape.
TEST(KeyDecoder, SplitAtEveryPoint) {
    const Case whole[] = {
        {"ctrl-up", {"\033[1;5A"}, {0, kUp}},    {"f5", {"\033[15~"}, {0, kF5}},
        {"ss3 f1", {"\033OP"}, {0, kF1}},        {"ss3 ctrl-f1", {"\033O5P"}, {0, kF1}},
        {"linux f5", {"\033[[E"}, {0, kF5}},     {"keypad 8", {"\033Ox"}, {'8'}},
        {"alt-m", {"\033m"}, {0, kAltM}},        {"paste marker", {"\033[200~"}, {}},
        {"full block", {"\xE2\x96\x88"}, {219}},
    };
    for (const Case& c : whole) {
        const std::string& bytes = std::get<std::string>(c.steps.front());
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(c.name + " cut at " + std::to_string(cut));
            KeyDecoder decoder;
            EXPECT_EQ(run(decoder, {bytes.substr(0, cut), bytes.substr(cut)}), c.keys);
            EXPECT_EQ(decoder.wait(), DecoderWait::Forever);
        }
        SCOPED_TRACE(c.name + " byte by byte");
        KeyDecoder decoder;
        std::deque<std::uint8_t> keys;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            decoder.feed(bytes.substr(i, 1), keys);
            if (i + 1 < bytes.size()) {
                EXPECT_TRUE(keys.empty()) << "after byte " << i;
                if (bytes[0] == '\033') {
                    EXPECT_NE(decoder.wait(), DecoderWait::Forever) << "after byte " << i;
                }
            }
        }
        EXPECT_EQ(as_ints(keys), c.keys);
    }
}

// Whatever arrives, with the reader timing out whenever asked to wait, the
// decoder keeps extended keys whole and comes back to plain typing.
TEST(KeyDecoder, RecoversFromAnyBytes) {
    const std::string alphabet = "\033\033\033[[OO0159;;~AEPZpx\x7F\0\r\xC3\xE2\xF0\x96\xA9\xFF"s;
    std::mt19937 random(20240601);
    for (InputCharset charset : {InputCharset::Utf8, InputCharset::Cp437}) {
        for (int round = 0; round < 4000; ++round) {
            KeyDecoder decoder(charset, round % 2 ? KeySource::Remote : KeySource::LocalTerminal);
            std::deque<std::uint8_t> keys;
            const int length = static_cast<int>(random() % 24);
            for (int i = 0; i < length; ++i) {
                if (decoder.wait() != DecoderWait::Forever && random() % 4 == 0) {
                    decoder.timeout(keys);
                } else {
                    decoder.feed(std::string(1, alphabet[random() % alphabet.size()]), keys);
                }
            }
            if (decoder.wait() != DecoderWait::Forever) decoder.timeout(keys);
            ASSERT_EQ(decoder.wait(), DecoderWait::Forever);

            // Read the keys as getch would: a 0 is always followed by its code.
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (keys[i] == 0) {
                    ASSERT_LT(i + 1, keys.size()) << "round " << round;
                    ++i;
                }
            }
            const std::size_t before = keys.size();
            decoder.feed("x", keys);
            ASSERT_EQ(keys.size(), before + 1) << "round " << round;
            EXPECT_EQ(keys.back(), 'x') << "round " << round;
        }
    }
}

}  // namespace
}  // namespace ahn::console
