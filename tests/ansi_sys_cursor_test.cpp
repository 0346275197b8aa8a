// The presenter under the ANSI.SYS cursor rules of a BBS terminal, checked
// piece by piece as libvterm takes the bytes of random frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/environment.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

using console::OutputProfile;

// Feeds a code page 437 stream to libvterm one piece at a time and checks
// the ANSI.SYS rules as it goes: no glyph is written at (80, 25), and after a
// glyph in column 80 or an ED 2 nothing moves the cursor relatively or
// writes before an absolute move.
class AnsiSysChecker {
public:
    ::testing::AssertionResult feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            // One piece: a control sequence, a control character or a glyph.
            std::size_t end = i + 1;
            char final_byte = 0;
            const bool control = bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\b';
            if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                if (end < bytes.size()) final_byte = bytes[end++];
            }
            const std::string piece = bytes.substr(i, end - i);
            const bool glyph = !control && final_byte == 0;
            const bool relative =
                control || (final_byte && std::string_view("ABCD@").find(final_byte) != std::string_view::npos);
            const bool absolute = final_byte == 'H' || final_byte == 'r';  // CUP, and DECSTBM, which homes

            const VtScreen before = vt_.screen();
            const bool in_last_column = before.cursor_col == 80;
            if (glyph && in_last_column && before.cursor_row == 25)
                return ::testing::AssertionFailure() << "a glyph written at (80, 25)";
            if (lost_ && (glyph || relative))
                return ::testing::AssertionFailure()
                       << "a relative step from an unknown place: " << ::testing::PrintToString(piece);
            if (absolute) lost_ = false;
            if ((glyph && in_last_column) || piece == "\x1b[2J") lost_ = true;
            vt_.feed(cp437_stream_as_utf8(piece));
            i = end;
        }
        return ::testing::AssertionSuccess();
    }
    VtScreen screen() const { return vt_.screen(); }

private:
    VtReplay vt_{80, 25};
    bool lost_ = true;  // where the cursor stands is not known yet
};

TEST(AnsiSysCursor, LastCellIsNeverWrittenPlainlyAndTheScreenStillMatches) {
    const OutputProfile bbs = console::choose_profile(console::Environment{"ansi-bbs"});
    std::mt19937 rng(4242);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int session = 0; session < 20; ++session) {
        console::Screen model;
        console::Presenter presenter(bbs);
        AnsiSysChecker terminal;
        bool cursor_visible = false;
        for (int frame = 0; frame < 30; ++frame) {
            for (int op = pick(1, 6); op > 0; --op) {
                switch (pick(0, 5)) {
                    case 0: model.textcolor(pick(0, 15)); break;
                    case 1: model.textbackground(pick(0, 7)); break;
                    case 2: model.gotoxy(pick(70, 80), pick(20, 25)); break;
                    case 3: model.gotoxy(pick(1, 80), pick(1, 25)); break;
                    case 4: {
                        // Glyphs and blanks, ending in the last column as
                        // often as not.  DEL has no glyph in the code page
                        // 437 stream and goes out as '?', so it is left out.
                        std::string text;
                        for (int k = pick(1, 12); k > 0; --k) {
                            const int g = pick(0, 2) == 0 ? ' ' : pick(33, 253);
                            text += static_cast<char>(g == 127 ? 254 : g);
                        }
                        model.cprintf(text);
                        break;
                    }
                    case 5:
                        if (pick(0, 3) == 0) model.insline();
                        else if (pick(0, 5) == 0)
                            cursor_visible = !cursor_visible;
                        break;
                }
            }
            const std::string bytes = presenter.frame(model, model.take_shifts(), cursor_visible);
            ASSERT_TRUE(terminal.feed(bytes)) << "session " << session << " frame " << frame;
            ASSERT_TRUE(matches_model(model, cursor_visible, terminal.screen(), true))
                << "session " << session << " frame " << frame;
        }
    }
}

}  // namespace
}  // namespace ahn::test
