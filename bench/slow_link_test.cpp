// The slow line must be slow in the right way: never more bytes than the
// line speed carries in the time it has had, and the rest left waiting in
// the pseudo-terminal, where the program's writes queue as on a modem.
// And the program over it: the credit's frames that stand on the caller's
// screen, counted as the benchmark counts them.

#include "slow_link.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace ahn::bench {
namespace {

TEST(SlowLine, CarriesNoMoreThanItsSpeedAndLeavesTheRestQueued) {
    for (const int bps : {2400, 9600}) {
        SCOPED_TRACE(std::to_string(bps) + " bps");
        test::PtySession session(
            test::PtyOptions{.argv = {"/bin/sh", "-c", "head -c 6000 /dev/zero | tr '\\0' x; sleep 10"}});
        const auto start = std::chrono::steady_clock::now();
        SlowLine line(session, bps);
        const std::size_t wanted = static_cast<std::size_t>(bps / 10 / 4);  // a quarter of a second's worth
        ASSERT_TRUE(line.until([&] { return session.output().size() >= wanted; }, 20000));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The line's bytes in that time, and two ticks' worth it may start with.
        const double carried = seconds * bps / 10 + 2.0 * SlowLine::kTickUs / 1e6 * bps / 10 + 1;
        EXPECT_LE(static_cast<double>(session.output().size()), carried);
        int queued = 0;
        ASSERT_EQ(ioctl(session.master_fd(), FIONREAD, &queued), 0);
        EXPECT_GT(queued, 0) << "nothing waits in the terminal";
    }
}

// The terminal's answers travel back at the line's speed.  At 9,600 bps
// the line carries the credit's bytes in its waits: all but a few frames
// stand on the screen, the four where a fragment comes to rest among
// them.  At 2,400 bps frames are merged, but never those four.
TEST(SlowLinkCredit, At9600BpsAllButAFewFramesStandAndAt2400TheRestingOnesDo) {
    const ExpectedScreens expected = expected_screens();
    for (const int bps : {9600, 2400}) {
        SCOPED_TRACE(std::to_string(bps) + " bps");
        const SlowLinkRun run = run_slow_link(AHN_BINARY, expected, bps);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.resting_frames_shown, 4);
        if (bps == 9600) {
            EXPECT_GE(run.credit_frames_shown, 92);
        } else {
            EXPECT_LT(run.credit_frames_shown, 94);
        }
        std::printf("[ figures  ] %d bps: %d of 94 credit frames shown\n", bps, run.credit_frames_shown);
    }
}

}  // namespace
}  // namespace ahn::bench
