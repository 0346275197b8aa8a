// The slow line must be slow in the right way: never more bytes than the
// line speed carries in the time it has had, and the rest left waiting in
// the pseudo-terminal, where the program's writes queue as on a modem.

#include "slow_link.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>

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

}  // namespace
}  // namespace ahn::bench
