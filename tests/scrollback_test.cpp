// The terminal's scrollback is the user's: no frame on any profile may push a
// line into it.  The program's whole key script, and random sessions, played
// into libvterm with its scrollback counted, the screen held against the
// model after every frame; then the real program on a pseudo-terminal.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/presenter.h"
#include "expected_screens.h"
#include "presenter_sessions.h"
#include "pty_session.h"
#include "screen_compare.h"
#include "terminal_profiles.h"

namespace ahn::console {
namespace {

using test::NamedTerminal;
using test::profile_of;

std::string as_sent_to(const OutputProfile& p, const std::string& bytes) { return test::as_utf8_stream(p, bytes); }

class Scrollback : public ::testing::TestWithParam<NamedTerminal> {};

std::string terminal_name(const ::testing::TestParamInfo<NamedTerminal>& t) { return t.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryProfile, Scrollback, ::testing::ValuesIn(test::kEveryTerminal), terminal_name);

TEST_P(Scrollback, TheKeyScriptPushesNoLine) {
    const OutputProfile profile = profile_of(GetParam());
    Presenter presenter(profile);
    test::VtReplay vt;
    int n = 0;
    for (const auto& [screen, shifts] : test::program_frames()) {
        vt.feed(as_sent_to(profile, presenter.frame(screen, shifts, false)));
        ASSERT_EQ(vt.scrollback_lines(), 0) << "frame " << n;
        ASSERT_TRUE(test::same_screen(screen, false, vt.screen(), profile)) << "frame " << n;
        ++n;
    }
    vt.feed(as_sent_to(profile, presenter.release(25)));
    EXPECT_EQ(vt.scrollback_lines(), 0);
}

TEST_P(Scrollback, RandomSessionsPushNoLine) {
    const OutputProfile profile = profile_of(GetParam());
    std::mt19937 rng(1234);
    for (int session = 0; session < 20; ++session) {
        Screen model;
        Presenter presenter(profile);
        test::VtReplay vt;
        bool cursor_visible = true;
        for (int frame = 0; frame < 60; ++frame) {
            const int ops = test::random_operation_count(rng);
            for (int i = 0; i < ops; ++i) test::random_operation(rng, model, cursor_visible);
            vt.feed(as_sent_to(profile, presenter.frame(model, model.take_shifts(), cursor_visible)));
            ASSERT_EQ(vt.scrollback_lines(), 0) << "session " << session << " frame " << frame;
            const test::VtScreen shown = test::with_unsendable_glyphs(model, vt.screen(), profile);
            ASSERT_TRUE(test::same_screen(model, cursor_visible, shown, profile))
                << "session " << session << " frame " << frame;
        }
    }
}

// The case as a user meets it: the program in a terminal, the page walked
// down to its end and back, and the credit; the scrollback stays empty.
TEST(ScrollbackOfTheProgram, TheWholeRunLeavesTheScrollbackEmpty) {
    test::PtySession session(test::PtyOptions{.argv = {AHN_BINARY}});
    ASSERT_TRUE(session.wait_for_text("KeY!"));
    session.send(" ");
    ASSERT_TRUE(test::shows(session, test::viewer_after("")));
    std::string keys;
    for (char key : std::string(14, '2') + std::string(14, '8')) {
        keys += key;
        session.send(std::string(1, key));
        ASSERT_TRUE(test::shows(session, test::viewer_after(keys))) << keys.size() << " keys";
    }
    session.send("\x1b");
    ASSERT_TRUE(session.wait_exit().has_value());
    EXPECT_EQ(session.scrollback_lines(), 0);
}

}  // namespace
}  // namespace ahn::console
