// The console's timing rules: the key wait by decoder state, and the chain
// that keeps a run of delays on its pace.

#include "console/waits.h"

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

}  // namespace
}  // namespace ahn::console
