// The information page end to end: the real binary in a pseudo-terminal,
// its screen read back through libvterm and held against the screens run on
// the model console with the same keys.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "expected_screens.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

class Program {
public:
    Program() : session_(PtyOptions{.argv = {AHN_BINARY}}) {
        EXPECT_TRUE(session_.wait_for_text("KeY!")) << session_.screen().text();
        session_.send(" ");
        EXPECT_TRUE(shows(viewer_after("")));
    }

    ::testing::AssertionResult shows(const console::Screen& model) { return test::shows(session_, model); }

    PtySession& session() { return session_; }

private:
    PtySession session_;
};

TEST(InformationPage, OpeningViewShowsLinesOneToTwentyFour) {
    Program program;
    const VtScreen s = program.session().screen();
    EXPECT_NE(s.row_text(24).find("Your Hosts:"), std::string::npos);
    EXPECT_EQ(s.row_text(25).substr(0, 21), "TURN NUMLOCK ON   2/8");
    EXPECT_FALSE(s.cursor_visible);
}

TEST(InformationPage, TwoWalksDownAndEightWalksBackCellForCell) {
    Program program;
    std::string keys;
    for (int i = 1; i <= 14; ++i) {
        keys += '2';
        program.session().send("2");
        ASSERT_TRUE(program.shows(viewer_after(keys))) << "after " << i << " presses of 2";
    }
    const VtScreen last = program.session().screen();
    EXPECT_NE(last.row_text(1).find("SNES"), std::string::npos);
    EXPECT_NE(last.row_text(2).find("PCBOARD"), std::string::npos);
    EXPECT_NE(last.row_text(23).find("Handle=Guest"), std::string::npos);

    // A fifteenth press changes nothing: the next 8 lands on the 13-press view.
    program.session().send("2");
    program.session().send("8");
    ASSERT_TRUE(program.shows(viewer_after(std::string(13, '2'))));
    for (int i = 12; i >= 0; --i) {
        program.session().send("8");
        ASSERT_TRUE(program.shows(viewer_after(std::string(static_cast<std::size_t>(i), '2')))) << i;
    }
    // 8 on the opening view changes nothing either.
    program.session().send("8");
    program.session().send("2");
    ASSERT_TRUE(program.shows(viewer_after("2")));
}

TEST(InformationPage, OtherKeysChangeNothing) {
    Program program;
    // Arrows in their xterm, application and VT220 forms, function keys,
    // letters, Enter, Ctrl-C, a cp437 letter and bytes that are negative as
    // signed characters: none of them is 2, 8 or Escape.
    const std::vector<std::string> keys = {"\x1b[A",   "\x1b[B", "\x1bOA", "\x1bOB", "\x1b[1;5B", "\x1b[6~", "\x1bOP",
                                           "\x1b[24~", "x",      "\r",     "\x03",   "\xc3\xa9",  "\xc3\xbf"};
    for (const std::string& k : keys) program.session().send(k);
    program.session().send("2");  // proves every key before it was taken
    ASSERT_TRUE(program.shows(viewer_after("2")));
}

TEST(InformationPage, AMoveSendsOnlyTheNewLineNotTheRowsThatStay) {
    Program program;
    program.session().settle();
    std::size_t before = program.session().output().size();
    program.session().send("2");
    ASSERT_TRUE(program.shows(viewer_after("2")));
    program.session().settle();
    std::string frame = program.session().output().substr(before);
    // Line 25 comes in; the rows that stay in view are shifted, not resent.
    EXPECT_NE(frame.find("The Lantern"), std::string::npos);
    for (const char* kept : {"Gigabytes", "Quality Fast", "SNES", "Serving the 510", "WE ANSWER", "Your Hosts"})
        EXPECT_EQ(frame.find(kept), std::string::npos) << kept << " was sent again";

    before = program.session().output().size();
    program.session().send("8");
    ASSERT_TRUE(program.shows(viewer_after("")));
    program.session().settle();
    frame = program.session().output().substr(before);
    for (const char* kept :
         {"Gigabytes", "Quality Fast", "SNES", "Serving the 510", "WE ANSWER", "Your Hosts", "NUMLOCK"})
        EXPECT_EQ(frame.find(kept), std::string::npos) << kept << " was sent again";
}

TEST(InformationPage, EscapeEndsItAndTheTerminalIsLeftInOrder) {
    Program program;
    program.session().send("\x1b");
    const auto status = program.session().wait_exit(20000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const VtScreen s = program.session().screen();
    EXPECT_TRUE(matches_model(credit_screen(), true, s));
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.cursor_row, 13);
    const struct termios modes = program.session().terminal_modes();
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_TRUE(modes.c_oflag & OPOST);
    // The attributes are reset last: text after the program comes out in
    // the terminal's own colours.
    const std::string& out = program.session().output();
    EXPECT_EQ(out.rfind("\x1b[m"), out.size() - 3);
}

}  // namespace
}  // namespace ahn::test
