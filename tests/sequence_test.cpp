// The whole program in a pseudo-terminal: the three screens in order, the
// keys on the title page, the credit frame by frame, and the terminal the
// program leaves behind.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "erase_check.h"
#include "expected_screens.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

TEST(ProgramSequence, RunsTitlePageInformationPageAndCreditThenLeavesTheCredit) {
    PtySession session(PtyOptions{.argv = {AHN_BINARY, "--ignored", "arguments"}});
    ASSERT_TRUE(shows(session, title_page()));
    session.send("q");
    ASSERT_TRUE(shows(session, viewer_after(""))) << session.screen().text();
    session.send("222");
    ASSERT_TRUE(shows(session, viewer_after("222")));
    session.send("\x1b");
    const auto status = session.wait_exit(20000);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    // The credit stays; the cursor is back, below it, at the start of row 13.
    const VtScreen end = session.screen();
    EXPECT_TRUE(matches_model(credit_screen(), true, end));
    EXPECT_EQ(end.row_text(12).substr(0, 27), std::string(27, ' '));
    EXPECT_FALSE(end.altscreen);

    // Hidden from the first frame to the end, shown once, with DECTCEM
    // alone: no cursor-shape sequence.
    const std::string& out = session.output();
    EXPECT_EQ(out.find("\x1b["), out.find("\x1b[?25l")) << "the first sequence sent hides the cursor";
    const std::size_t shown_at = out.find("\x1b[?25h");
    ASSERT_NE(shown_at, std::string::npos);
    EXPECT_EQ(out.find("\x1b[?25h", shown_at + 1), std::string::npos);
    EXPECT_GT(shown_at, out.rfind("\xC3\xB1"));  // after the credit's last glyph (n-tilde)
    EXPECT_EQ(out.find(" q"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << "never the alternate screen";
}

// GNU screen has no back-colour erase: a cell blanked by an erase or a
// shift would show its default background, light on many terminals, rather
// than the program's black.  Replayed with such cells marked, every screen
// the program waits on has each cell written.
TEST(ProgramSequence, UnderGnuScreenEveryCellIsWrittenNotErased) {
    PtySession session(PtyOptions{.argv = {AHN_BINARY}, .env = {{"TERM", "screen-256color"}, {"STY", "1.pts-0.host"}}});
    std::vector<std::size_t> ends;  // where the output stood at each screen
    ASSERT_TRUE(shows(session, title_page()));
    ends.push_back(session.output().size());
    session.send("q");
    ASSERT_TRUE(shows(session, viewer_after("")));
    ends.push_back(session.output().size());
    session.send("2222");
    ASSERT_TRUE(shows(session, viewer_after("2222")));
    ends.push_back(session.output().size());
    session.send("88");
    ASSERT_TRUE(shows(session, viewer_after("222288")));
    ends.push_back(session.output().size());
    session.send("\x1b");
    ASSERT_TRUE(session.wait_exit(20000).has_value());
    ends.push_back(session.output().size());

    const std::string& out = session.output();
    EraseMarkingTerminal terminal;
    std::size_t from = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        terminal.feed(std::string_view(out).substr(from, ends[i] - from));
        from = ends[i];
        EXPECT_TRUE(every_cell_written(terminal.screen())) << "screen " << i;
    }
    EXPECT_TRUE(matches_model(credit_screen(), true, terminal.screen()));
}

// A terminal that answers no query: the program then has no way to judge
// the line slow and merges no frame.  Over an answering terminal the frames
// shown depend on how soon the answers come back, which a busy machine
// decides (a late probe answer looks like a slow line until a report comes
// back).
TEST(ProgramSequence, CreditShowsEveryStepOfEachFragmentInOrder) {
    PtySession session(PtyOptions{.argv = {AHN_BINARY}, .answer_queries = false});
    ASSERT_TRUE(session.wait_for_text("KeY!"));
    session.send(" ");
    ASSERT_TRUE(shows(session, viewer_after("")));
    session.settle();
    const std::size_t credit_start = session.output().size();
    session.send("\x1b");
    ASSERT_TRUE(session.wait_exit(20000).has_value());

    // Replay the credit byte by byte and note each place where a moving
    // fragment stands whole; a shown frame is such a place.
    VtReplay vt(80, 25);
    vt.feed(session.output().substr(0, credit_start));
    const std::u32string pieces[4] = {U"<òδΣ", U"D B¥:", U" Kà£ÿ", U"xöñ"};
    auto stands_at = [&](const VtScreen& s, const std::u32string& piece, int x, int y) {
        for (std::size_t i = 0; i < piece.size(); ++i)
            if (s.at(x + static_cast<int>(i), y).ch != piece[i]) return false;
        return true;
    };
    std::vector<std::string> seen;
    const std::string tail = session.output().substr(credit_start);
    for (char byte : tail) {
        vt.feed(std::string_view(&byte, 1));
        const VtScreen s = vt.screen();
        auto note = [&](const std::string& where) {
            if (seen.empty() || seen.back() != where) seen.push_back(where);
        };
        for (int x = 1; x <= 28; ++x)
            if (stands_at(s, pieces[0], x, 12) && x != 28) note("1@" + std::to_string(x));
        for (int y = 1; y <= 11; ++y)
            if (stands_at(s, pieces[1], 32, y)) note("2@" + std::to_string(y));
        for (int x = 38; x <= 76; ++x)
            if (stands_at(s, pieces[2], x, 12)) note("3@" + std::to_string(x));
        for (int y = 13; y <= 25; ++y)
            if (stands_at(s, pieces[3], 42, y)) note("4@" + std::to_string(y));
    }
    // Every step but the last of each flight, which is the resting place.
    std::vector<std::string> expected;
    for (int x = 1; x <= 27; ++x) expected.push_back("1@" + std::to_string(x));
    for (int y = 1; y <= 11; ++y) expected.push_back("2@" + std::to_string(y));
    for (int x = 76; x >= 38; --x) expected.push_back("3@" + std::to_string(x));
    for (int y = 25; y >= 13; --y) expected.push_back("4@" + std::to_string(y));
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(matches_model(credit_screen(), true, vt.screen()));
}

// Keys on the title page: exactly one byte is read there, and the rest of a
// key goes to the information page.
struct TitleKeyCase {
    const char* name;
    std::string keys;
    bool before_title;        // typed before the title page is drawn
    std::string viewer_keys;  // what the information page then has taken
};

TEST(ProgramSequence, TitlePageKeys) {
    const std::vector<TitleKeyCase> cases = {
        {"Alt+M hands its scan code 50 on: the page opens on lines 2 to 25", "\x1bm", false, "2"},
        {"an arrow hands its scan code 72 on, which the page ignores", "\x1b[A", false, ""},
        {"Escape only ends the wait; the page needs its own", "\x1b", false, ""},
        {"Ctrl-C is a key like any other", "\x03", false, ""},
        {"type-ahead is kept: the first key ends the wait at once", "x2", true, "2"},
    };
    for (const TitleKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession session(PtyOptions{.argv = {AHN_BINARY}});
        if (!c.before_title) {
            ASSERT_TRUE(session.wait_for_text("KeY!"));
        }
        session.send(c.keys);
        ASSERT_TRUE(shows(session, viewer_after(c.viewer_keys))) << session.screen().text();
        session.settle(200);
        EXPECT_FALSE(session.exited());
        EXPECT_TRUE(matches_model(viewer_after(c.viewer_keys), false, session.screen()));
        session.send("\x1b");
        const auto status = session.wait_exit(20000);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
}

}  // namespace
}  // namespace ahn::test
