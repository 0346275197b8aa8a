// The cursor moves, by table: where the picture has the cursor, the target
// and the profile in, the bytes out.

#include "console/presenter/cursor_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ahn::console::presenting {
namespace {

OutputProfile xterm() { return OutputProfile{}; }

OutputProfile recorded_stream() {
    OutputProfile p;
    p.bare_line_feed = false;
    return p;
}

OutputProfile ansi_sys() {
    OutputProfile p;
    p.ansi_sys_cursor = true;
    p.line_edit = p.scroll_region = p.line_moves = p.reverse_index = p.char_edit = p.lone_cr_lf = false;
    return p;
}

struct Case {
    const char* what;
    OutputProfile profile;
    int from_x, from_y;
    bool pending_wrap;
    int to_x, to_y;
    std::string want;
    int region_bottom = kRows;
};

// A screen whose row 5 reads "abcdefghij..." from column 10 in the
// start attribute, shown so by the picture too.
struct Fixture {
    Screen screen;
    Picture picture = Picture::unknown();

    Fixture() {
        screen.gotoxy(10, 5);
        screen.cprintf("abcdefghij");
        for (int y = 1; y <= kRows; ++y)
            for (int x = 1; x <= kColumns; ++x) picture.at(x, y) = screen.at(x, y);
        picture.attribute_known = true;
        picture.attribute = screen.at(10, 5).attribute;
    }
};

TEST(CursorMoves, ShortestWayForEachCase) {
    const std::vector<Case> cases = {
        {"unknown cursor: CUP", xterm(), 0, 0, false, 5, 3, "\x1b[3;5H"},
        {"already there", xterm(), 7, 9, false, 7, 9, ""},
        {"there, but a wrap pending: CR and CUF", xterm(), 80, 3, true, 80, 3, "\r\x1b[79C"},
        {"a new line: CR LF", xterm(), 10, 5, false, 1, 6, "\r\n"},
        {"a new line, CR LF pairs only", ansi_sys(), 10, 5, false, 1, 6, "\r\n"},
        {"through cells already right", xterm(), 10, 5, false, 12, 5, "ab"},
        {"back by BS", xterm(), 10, 5, false, 7, 5, "\b\b\b"},
        {"back by CUB where it is shorter than BS", ansi_sys(), 10, 5, false, 3, 5, "\x1b[7D"},
        {"up", xterm(), 10, 5, false, 10, 3, "\x1b[2A"},
        {"down by line feeds", xterm(), 10, 7, false, 10, 9, "\n\n"},
        {"down by CUD in a recorded stream", recorded_stream(), 10, 7, false, 10, 9, "\x1b[2B"},
        {"CUF ties CHA and comes first", xterm(), 10, 7, false, 70, 7, "\x1b[60C"},
        {"CUD ties VPA and comes first", xterm(), 50, 5, false, 50, 20, "\x1b[15B"},
        {"far in both: CUP", xterm(), 50, 5, false, 3, 20, "\x1b[20;3H"},
        {"not past the region's bottom", xterm(), 1, 24, false, 1, 25, "\x1b[25H", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.picture.cursor_x = c.from_x;
        f.picture.cursor_y = c.from_y;
        f.picture.pending_wrap = c.pending_wrap;
        f.picture.region_bottom = c.region_bottom;
        EXPECT_EQ(cursor_move(f.picture, c.to_x, c.to_y, f.screen, c.profile), c.want);
    }
}

// Writing through is only for cells that show the wanted glyph in the
// colours in force: an unknown attribute or a differing cell rules it out.
TEST(CursorMoves, WritesThroughOnlyWhatIsRight) {
    Fixture f;
    f.picture.cursor_x = 10;
    f.picture.cursor_y = 5;
    f.picture.attribute_known = false;
    EXPECT_EQ(cursor_move(f.picture, 12, 5, f.screen, xterm()), "\x1b[2C");
    Fixture g;
    g.picture.cursor_x = 10;
    g.picture.cursor_y = 5;
    g.picture.at(11, 5).glyph = 'x';
    EXPECT_EQ(cursor_move(g.picture, 12, 5, g.screen, xterm()), "\x1b[2C");
}

}  // namespace
}  // namespace ahn::console::presenting
