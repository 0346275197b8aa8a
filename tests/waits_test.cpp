// The console's timing rules: the key wait by decoder state, and the chain
// that keeps a run of delays on its pace.

#include "console/waits.h"

#include "console/line_estimate.h"

#include <gtest/gtest.h>

namespace ahn::console {
namespace {

TEST(KeyWait, ByWhatTheDecoderHolds) {
    EXPECT_EQ(key_wait_ms(DecoderWait::Forever, 40), -1);
    EXPECT_EQ(key_wait_ms(DecoderWait::LoneEscape, 40), 40);
    EXPECT_EQ(key_wait_ms(DecoderWait::LoneEscape, 250), 250);
    EXPECT_EQ(key_wait_ms(DecoderWait::Sequence, 40), kSequenceMs);
}

TEST(DelayChain, EachDelayRunsFromTheDeadlineBefore) {
    DelayChain chain;
    EXPECT_FALSE(chain.follows_delay());
    EXPECT_EQ(chain.next(1000, 10000), 11000);
    EXPECT_TRUE(chain.follows_delay());
    // Woken 300 us late and 200 us spent drawing: the next still ends on pace.
    EXPECT_EQ(chain.next(11500, 10000), 21000);
    EXPECT_EQ(chain.next(21000, 25000), 46000);
}

TEST(DelayChain, RunsFromNowWhenFarBehindOrAfterAKey) {
    DelayChain chain;
    chain.next(0, 10000);
    // A stop: the deadline lies further behind than the new wait.
    EXPECT_EQ(chain.next(30000, 10000), 40000);
    // Exactly one wait behind still keeps the chain.
    EXPECT_EQ(chain.next(50000, 10000), 50000);
    chain.key_read();
    EXPECT_FALSE(chain.follows_delay());
    EXPECT_EQ(chain.next(50000, 10000), 60000);
}

// A probe answered late on a busy machine reads as a slow line; the first
// report that comes back at once shows the line fast.  A report no quicker
// than the line's speed leaves the estimate as it was.
TEST(LineEstimate, AReportsRoundTripBoundsTheTimePerByte) {
    LineEstimate fast;
    fast.wrote(0, 8);
    fast.timed_probe(0, 28'000, 8, 12);  // 1.4 ms a byte
    fast.wrote(100'000, 2000);
    EXPECT_GE(fast.free_at_us(), 2'900'000);
    fast.asked_report(100'000, 4);
    fast.report_answered(100'200, 8);
    EXPECT_LE(fast.carries_in_us(1000), 16'667);  // 200 us for 12 bytes
    EXPECT_LE(fast.free_at_us(), 100'200);

    LineEstimate slow;  // 2,400 bps: 4,167 us a byte
    slow.wrote(0, 8);
    slow.timed_probe(0, 83'333, 8, 12);
    slow.asked_report(1'000'000, 4);
    slow.report_answered(1'060'000, 8);
    EXPECT_NEAR(static_cast<double>(slow.carries_in_us(1000)), 4'166'650, 2);
}

}  // namespace
}  // namespace ahn::console
