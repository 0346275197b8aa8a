// Each BBS terminal is sent only what its terminfo entry lists (or, for the
// names without an entry, what testing/stream_check.h says they are sent
// beyond one, and why): the profile the code chooses for the TERM, its
// frames over the key script and random sessions, and the real program's
// whole output on a pseudo-terminal, start and end included.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/environment.h"
#include "console/presenter.h"
#include "presenter_sessions.h"
#include "pty_session.h"
#include "stream_check.h"

namespace ahn::console {
namespace {

using test::BbsEntry;

class Dialect : public ::testing::TestWithParam<BbsEntry> {};

std::string entry_name(const ::testing::TestParamInfo<BbsEntry>& e) {
    std::string name = e.param.term;
    for (char& c : name)
        if (c == '.' || c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(BbsTerminals, Dialect, ::testing::ValuesIn(test::kBbsEntries), entry_name);

OutputProfile chosen(const BbsEntry& e) { return choose_profile(Environment{.term = e.term}); }

TEST_P(Dialect, TheProfileClaimsNoMoreThanTheEntry) {
    const OutputProfile p = chosen(GetParam());
    const OutputProfile& allows = GetParam().allows;
    EXPECT_TRUE(p.ansi_sys_cursor);
    EXPECT_TRUE(!p.line_edit || allows.line_edit);
    EXPECT_TRUE(!p.line_moves || allows.line_moves);
    EXPECT_TRUE(!p.char_edit || allows.char_edit);
    EXPECT_TRUE(!p.lone_cr_lf || allows.lone_cr_lf);
    EXPECT_TRUE(!p.cursor_visibility || allows.cursor_visibility);
    EXPECT_EQ(p.repeat, Repeat::None);
}

TEST_P(Dialect, EveryFrameKeepsTheEntry) {
    const OutputProfile profile = chosen(GetParam());
    const OutputProfile& allows = GetParam().allows;
    Presenter presenter(profile);
    int n = 0;
    for (const auto& [screen, shifts] : test::program_frames()) {
        ASSERT_TRUE(test::keeps_profile(presenter.frame(screen, shifts, false), allows)) << "frame " << n;
        ++n;
    }
    EXPECT_TRUE(test::keeps_profile(presenter.release(25), allows));
    std::mt19937 rng(4321);
    for (int session = 0; session < 10; ++session) {
        Screen model;
        Presenter p(profile);
        bool cursor_visible = true;
        for (int frame = 0; frame < 60; ++frame) {
            const int ops = test::random_operation_count(rng);
            for (int i = 0; i < ops; ++i) test::random_operation(rng, model, cursor_visible);
            ASSERT_TRUE(test::keeps_profile(p.frame(model, model.take_shifts(), cursor_visible), allows))
                << "session " << session << " frame " << frame;
        }
        EXPECT_TRUE(test::keeps_profile(p.release(25), allows));
    }
}

// The whole run as the terminal gets it, from the first byte to the last:
// the title, the page down and back, the credit and the end.
TEST_P(Dialect, TheWholeRunKeepsTheEntry) {
    test::PtySession session(test::PtyOptions{.argv = {AHN_BINARY}, .env = {{"TERM", GetParam().term}}});
    ASSERT_TRUE(session.wait_until([](const test::VtScreen& s) { return s.contains("KeY!"); }));
    session.send(" ");
    session.settle();
    for (int i = 0; i < 14; ++i) session.send("2");
    for (int i = 0; i < 14; ++i) session.send("8");
    session.settle();
    session.send("\x1b");
    ASSERT_TRUE(session.wait_exit().has_value());
    EXPECT_TRUE(test::keeps_profile(session.output(), GetParam().allows));
}

}  // namespace
}  // namespace ahn::console
