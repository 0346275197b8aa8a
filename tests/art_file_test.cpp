// The title page as an ANSI art file (docs/ahn-title.ans, written by make
// art): what make art writes today, a SAUCE record as the format has it,
// bytes that an ANSI.SYS-era reader takes as the title page, and a picture
// Debian's ansilove renders.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "art_file.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "console/sequences.h"
#include "expected_screens.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

namespace off = tools::sauce_offset;
using console::Cell;
using console::kColumns;
using console::kRows;

// Found from the place of this source file, two levels up and into docs. If the compiler was given
// a relative path, the result depends on the directory the test runs in.
const std::filesystem::path kArtFile =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "docs" / "ahn-title.ans";

// A file that cannot be opened gives an empty string, not an error, so callers must check for
// emptiness or size.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Read once, on the first call, and shared by the tests, which therefore look at the same bytes.
const std::string& art_file() {
    static const std::string file = read_file(kArtFile);
    return file;
}

// The tail is 129 bytes: one end-of-file byte and a record of 128. A shorter file gives an empty
// string here and in art_of, which keeps the subtraction from wrapping round.
std::string sauce_of(const std::string& file) { return file.size() < 129 ? "" : file.substr(file.size() - 128); }

// The art before the end-of-file byte that leads the SAUCE record.
std::string art_of(const std::string& file) { return file.size() < 129 ? "" : file.substr(0, file.size() - 129); }

// Goes from the highest byte down, so the first byte ends up lowest: the bytes 50 00 give 0 and
// then 0x50, which is 80. The cast to an unsigned byte keeps values from 0x80 up from being
// sign-extended into the result.
std::uint32_t little_endian(const std::string& s, int at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[static_cast<std::size_t>(at + i)]);
    return v;
}

// ---------------------------------------------------------------------------
// A reader with the rules of ANSI art files
// ---------------------------------------------------------------------------

// Reads the bytes as an ANSI.SYS-era art viewer does: code page 437 glyphs,
// writing column 80 moves on to the next row at once, a CR LF pair is a new
// line, the end-of-file byte ends the art.  Takes only CUP, CUU, CUD, CUF,
// CUB, ED 2, EL, SGR 0/1/5/7/30-37/40-47 and save/restore; anything else
// (a lone CR or LF among it, which viewers take each their own way) is
// noted as a fault.
struct ArtReader {
    // Rows one after another, 80 cells each. Positions elsewhere count from 1, so column 1 of row
    // 2 is index 80.
    std::vector<Cell> cells = std::vector<Cell>(kColumns * kRows, Cell{});
    // Reading goes on after a fault, so one pass collects the whole list and a test can count it.
    std::vector<std::string> faults;
    // x stays within 1 to 80, but y may pass 25 through a wrap or a new line, since this reader
    // does not scroll.
    int x = 1, y = 1, saved_x = 1, saved_y = 1;
    int fg = 7, bg = 0;
    bool bold = false, blink = false;

    const Cell& at(int cx, int cy) const { return cells[static_cast<std::size_t>((cy - 1) * kColumns + cx - 1)]; }

    void fault(const std::string& what, std::size_t at) { faults.push_back(what + " at byte " + std::to_string(at)); }

    // Bold is kept apart from fg and adds 8 only here, so a later SGR 30-37 changes the colour and
    // leaves the brightness on.
    console::Attribute attribute() const { return console::make_attribute(fg + (bold ? 8 : 0), bg, blink); }

    void put(std::uint8_t glyph, std::size_t i) {
        // Without this check a glyph after the last row would be written past the end of cells.
        if (y > kRows) return fault("a glyph below row 25", i);
        cells[static_cast<std::size_t>((y - 1) * kColumns + x - 1)] = Cell{glyph, attribute()};
        // No pending wrap as on a VT terminal: the glyph in column 80 leaves the cursor at column
        // 1 of the next row, so a CR LF after a full row would skip a line.
        if (++x > kColumns) x = 1, ++y;
    }

    // Parameters act from left to right, so 0;1 resets and then turns bold on, while 1;0 ends
    // plain. An unknown one is noted and the rest still apply.
    void sgr(const std::vector<int>& params, std::size_t i) {
        for (int p : params) {
            if (p == 0) fg = 7, bg = 0, bold = blink = false;
            else if (p == 1)
                bold = true;
            else if (p == 5)
                blink = true;
            else if (p >= 30 && p <= 37)
                fg = console::seq::ansi_color(p - 30);  // the map is its own inverse
            else if (p >= 40 && p <= 47)
                bg = console::seq::ansi_color(p - 40);
            else
                fault("SGR " + std::to_string(p), i);
        }
    }

    void csi(const std::vector<int>& params, bool empty_param, char final_byte, std::size_t i) {
        // Noted as a fault, yet the sequence is still carried out with the empty place read as 0.
        if (empty_param) fault("an empty parameter", i);
        // A parameter of 0 counts as missing and takes the fallback, so CSI 0 A moves up one row,
        // as CSI A does.
        auto param = [&](std::size_t k, int fallback) { return k < params.size() && params[k] ? params[k] : fallback; };
        switch (final_byte) {
            // Rows and columns beyond the screen are held at its edge, as in the relative moves
            // below.
            case 'H': y = std::min(param(0, 1), kRows), x = std::min(param(1, 1), kColumns); break;
            case 'A': y = std::max(1, y - param(0, 1)); break;
            case 'B': y = std::min(kRows, y + param(0, 1)); break;
            case 'C': x = std::min(kColumns, x + param(0, 1)); break;
            case 'D': x = std::max(1, x - param(0, 1)); break;
            case 'J':
                if (param(0, 0) != 2) return fault("ED other than 2", i);
                // Blanks take the current colours, so a background set before the erase fills the
                // screen.
                for (Cell& c : cells) c = Cell{' ', attribute()};
                x = y = 1;  // ANSI.SYS homes the cursor
                break;
            case 'K':
                if (param(0, 0) != 0) return fault("EL other than 0", i);
                for (int cx = x; cx <= kColumns; ++cx)
                    cells[static_cast<std::size_t>((y - 1) * kColumns + cx - 1)] = Cell{' ', attribute()};
                break;
            // A bare CSI m has no parameters and means reset, so it is passed on as a single 0.
            case 'm': sgr(params.empty() ? std::vector<int>{0} : params, i); break;
            // There is one saved place, and it starts at (1, 1), so a restore with no save before
            // it goes home.
            case 's': saved_x = x, saved_y = y; break;
            case 'u': x = saved_x, y = saved_y; break;
            default: fault(std::string("CSI ") + final_byte, i);
        }
    }

    void read(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            // Nothing after this byte is looked at, so a SAUCE record behind it could not add
            // faults or glyphs.
            if (b == 0x1A) return;
            if (b == '\r') {
                if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                    // Steps over the LF as well, which would otherwise be taken for a lone one on
                    // the next turn.
                    x = 1, ++y, ++i;
                } else {
                    // The cursor stays where it is; a lone LF below is a fault too but does start
                    // a new line.
                    fault("a lone CR", i);
                }
            } else if (b == '\n') {
                fault("a lone LF", i);
                x = 1, ++y;
            } else if (b == 0x1B) {
                if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                    // Only the ESC is dropped; the byte after it is then read in its own right.
                    fault("ESC without [", i);
                    continue;
                }
                std::vector<int> params;
                // digits tells whether the current parameter has a digit yet, open whether one has
                // begun and must still be pushed. CSI J leaves both false and pushes nothing; CSI
                // 5; leaves open true and digits false, which is an empty last parameter.
                bool empty_param = false, digits = false, open = false, private_mode = false;
                std::size_t k = i + 2;
                int value = 0;
                for (; k < bytes.size(); ++k) {
                    const char c = bytes[k];
                    if (c >= '0' && c <= '9') {
                        value = value * 10 + (c - '0'), digits = open = true;
                    } else if (c >= '<' && c <= '?') {
                        private_mode = true;
                    } else if (c == ';') {
                        if (!digits) empty_param = true;
                        params.push_back(value), value = 0, digits = false, open = true;
                    } else {
                        break;
                    }
                }
                if (open) {
                    if (!digits) empty_param = true;
                    params.push_back(value);
                }
                // The byte that stopped the loop must be a final byte, 0x40 to 0x7E. An
                // intermediate byte such as a space, a control byte or the end of the input makes
                // the sequence a fault, and it has no effect.
                if (k >= bytes.size() || bytes[k] < 0x40 || bytes[k] > 0x7E) {
                    fault("a sequence that does not end plainly", i);
                    i = k;
                    continue;
                }
                // A private sequence is noted once and not carried out, whatever its final byte.
                if (private_mode) fault("a private sequence", i);
                else
                    csi(params, empty_param, bytes[k], i);
                // Rests on the final byte; the loop's own step then moves past it.
                i = k;
            } else if (b < 0x20 || b == 0x7F) {
                fault("control byte " + std::to_string(b), i);
            } else {
                // Bytes from 0x80 up come here too, as code page 437 glyphs.
                put(b, i);
            }
        }
    }
};

// Each cell as the title page has it; a blank's foreground cannot be seen.
::testing::AssertionResult shows_title_page(const ArtReader& r) {
    const console::Screen model = title_page();
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& want = model.at(x, y);
            const Cell& got = r.at(x, y);
            bool ok = got.glyph == want.glyph &&
                      console::background_of(got.attribute) == console::background_of(want.attribute);
            // For a visible glyph the whole attribute must agree, blink and brightness included.
            if (want.glyph != ' ') ok = ok && got.attribute == want.attribute;
            if (!ok)
                return ::testing::AssertionFailure() << "cell (" << x << ", " << y << "): glyph " << int(got.glyph)
                                                     << " attribute " << int(got.attribute) << ", the title page "
                                                     << int(want.glyph) << " attribute " << int(want.attribute);
        }
    }
    return ::testing::AssertionSuccess();
}

// Lists at most eight faults and counts the rest: eleven give eight lines and "... 3 more". An
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size() && i < 8; ++i) s += "\n  " + v[i];
    if (v.size() > 8) s += "\n  ... " + std::to_string(v.size() - 8) + " more";
    return s;
}

// Tests the reader itself, since the check of the art file is worth no more than the reader's
// rules. Each case fixes the number of faults and where the cursor ends, which shows whether a
// faulty sequence still had an effect.
TEST(ArtReader, TakesTheRulesOfArtFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        int faults;
        int x, y;  // where the cursor ends
    };
    // The 256-colour case counts two faults, not three: 38 and 63 are refused, but the 5 between
    // them is a valid blink.
    const std::vector<Case> cases = {
        {"CR LF is a new line", "ab\r\ncd", 0, 3, 2},
        {"a lone CR is a fault", "ab\rcd", 1, 5, 1},
        {"a lone LF is a fault", "ab\ncd", 1, 3, 2},
        {"column 80 moves on at once", std::string(80, 'x') + "\x1b[2C", 0, 3, 2},
        {"ED 2 homes", "\x1b[5;5H\x1b[2J", 0, 1, 1},
        {"no scroll region", "\x1b[1;24r", 1, 1, 1},
        {"no CHA", "\x1b[5G", 1, 1, 1},
        {"no empty parameter", "\x1b[;5H", 1, 5, 1},
        {"no private mode", "\x1b[?25l", 1, 1, 1},
        {"no 256 colours", "\x1b[38;5;63m", 2, 1, 1},
        {"the end-of-file byte ends it", "ab\x1a\r", 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArtReader r;
        r.read(c.bytes);
        EXPECT_EQ(static_cast<int>(r.faults.size()), c.faults) << joined(r.faults);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
    }
    ArtReader r;
    r.read("\x1b[0;1;5;34;43mA\x1b[0mB");
    // SGR numbers colours in another order than the attribute: 34 becomes 1, and bold makes it 9;
    // 43 becomes 6.
    EXPECT_EQ(r.at(1, 1), (Cell{'A', console::make_attribute(9, 6, true)}));
    EXPECT_EQ(r.at(2, 1), (Cell{'B', console::kStartAttribute}));
}

// ---------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------

TEST(ArtFile, IsWhatMakeArtWritesToday) {
    ASSERT_FALSE(art_file().empty()) << kArtFile << " is missing";
    // The date is taken from the file and handed to the generator, so the comparison does not fail
    // merely because the day has changed.
    const std::string date = sauce_of(art_file()).substr(off::kDate, 8);
    EXPECT_TRUE(art_file() == tools::title_page_file(date)) << kArtFile << " is out of date: run make art";
}

TEST(ArtFile, EndsWithASauceRecord) {
    const std::string& file = art_file();
    // Must stop the test here, because the lines below index back from the end of the file.
    ASSERT_GT(file.size(), 129u);
    const std::string sauce = sauce_of(file);
    EXPECT_EQ(file[file.size() - 129], '\x1a') << "the end-of-file byte before the record";
    EXPECT_EQ(art_of(file).find('\x1a'), std::string::npos) << "the art itself has none";
    EXPECT_EQ(sauce.substr(off::kId, 5), "SAUCE");
    EXPECT_EQ(sauce.substr(off::kVersion, 2), "00");
    EXPECT_EQ(sauce.substr(off::kTitle, 35), "Amber Harbour Nodes" + std::string(16, ' '));
    EXPECT_EQ(sauce.substr(off::kAuthor, 20), std::string(20, ' '));
    EXPECT_EQ(sauce.substr(off::kGroup, 20), "AHN" + std::string(17, ' '));
    const std::string date = sauce.substr(off::kDate, 8);
    EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << date;
    // Eight digits with the year first sort as text in the order of the dates, so a string
    // comparison is enough.
    EXPECT_GE(date, "20260101");
    // The recorded size counts the art alone, without the end-of-file byte or the record.
    EXPECT_EQ(little_endian(sauce, off::kFileSize, 4), art_of(file).size());
    EXPECT_EQ(little_endian(sauce, off::kDataType, 1), 1u) << "character";
    EXPECT_EQ(little_endian(sauce, off::kFileType, 1), 1u) << "ANSi";
    EXPECT_EQ(little_endian(sauce, off::kTInfo1, 2), 80u) << "columns";
    EXPECT_EQ(little_endian(sauce, off::kTInfo2, 2), 25u) << "lines";
    EXPECT_EQ(little_endian(sauce, off::kTInfo3, 2), 0u);
    EXPECT_EQ(little_endian(sauce, off::kTInfo4, 2), 0u);
    EXPECT_EQ(little_endian(sauce, off::kComments, 1), 0u);
    // The fields are bit 0, bits 1-2 and bits 3-4, with the rest zero, so the checks below
    // together allow just one value, 2 + 8 = 10.
    const std::uint32_t flags = little_endian(sauce, off::kTFlags, 1);
    EXPECT_EQ(flags & 1u, 0u) << "blinking, not iCE colours";
    EXPECT_EQ((flags >> 1) & 3u, 1u) << "8-pixel letters";
    EXPECT_EQ((flags >> 3) & 3u, 1u) << "legacy aspect ratio";
    EXPECT_EQ(flags >> 5, 0u);
    // This field is filled up with zero bytes, 7 + 15 = 22, where the title, author and group
    // above are filled with spaces.
    EXPECT_EQ(sauce.substr(off::kTInfoS, 22), std::string("IBM VGA") + std::string(15, '\0'));
}

TEST(ArtFile, ReadWithArtFileRulesShowsTheTitlePage) {
    ArtReader r;
    r.read(art_of(art_file()));
    EXPECT_TRUE(r.faults.empty()) << "not for an ANSI.SYS-era reader:" << joined(r.faults);
    EXPECT_TRUE(shows_title_page(r));
    EXPECT_EQ(r.y, 21) << "the cursor under the prompt, for a shell's next line";
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.attribute(), console::kStartAttribute) << "the colours reset at the end";
}

// `cat` on a terminal: a VT terminal (libvterm) with a code page 437 font
// shows the title page too, whatever it had on its screen before.
TEST(ArtFile, CatOnATerminalShowsTheTitlePage) {
    // Leaves a background colour set, text in two places and the cursor away from home, so art
    // that counted on a fresh terminal would fail to match.
    std::string stream = "\x1b[44mleft over\r\n\x1b[5;70Hmore";
    for (char c : art_of(art_file())) {
        const auto b = static_cast<std::uint8_t>(c);
        // Escape sequences and plain letters are ASCII and pass unchanged. The higher bytes are
        // turned into UTF-8, standing in for the terminal's code page 437 font.
        if (b < 0x80) stream += c;
        else
            console::append_utf8(stream, b);
    }
    VtScreen vt = render(stream);
    EXPECT_EQ(vt.cursor_row, 21);
    EXPECT_EQ(vt.cursor_col, 1);
    vt.cursor_visible = false;  // a file does not hide the cursor; only the cells count
    EXPECT_TRUE(matches_model(title_page(), false, vt, true));
}

// The art renderer Debian packages: it takes the file as it is and draws
// 80 columns of 8-pixel letters.
TEST(ArtFile, AnsiloveRendersItEightyColumnsWide) {
    // The process id keeps test runs at the same time from writing to one file.
    const std::string png = ::testing::TempDir() + "ahn-title-" + std::to_string(getpid()) + ".png";
    const std::string command = "ansilove -q -o '" + png + "' '" + kArtFile.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The exit status means something only if the shell ended normally. A missing program also
    // arrives as a nonzero status, 127 from the shell, and fails at the next line.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "ansilove failed (Debian's ansilove; make test installs it)";
    const std::string image = read_file(png);
    // Deleted before the checks on its contents, so a failure among them leaves no file behind.
    std::remove(png.c_str());
    // The header fields read below end at byte 24: 8 of signature, 4 of length, 4 of chunk type,
    // then width and height of 4 each.
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image.substr(1, 3), "PNG");
    EXPECT_EQ(image.substr(12, 4), "IHDR");
    // PNG stores its numbers with the highest byte first, the reverse of the SAUCE fields.
    auto big_endian = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(image[at + i]);
        return v;
    };
    // 80 columns of 8 pixels; a ninth pixel for each letter would give 720.
    EXPECT_EQ(big_endian(16), 640u) << "width";
    // Only a lower bound of 320 pixels, so a picture that goes on to row 25 passes as well.
    EXPECT_GE(big_endian(20), 20u * 16u) << "height: at least the rows down to the prompt";
}

}  // namespace
}  // namespace ahn::test
