// The window against the 80x25 screen.

#include "console/window.h"

#include <gtest/gtest.h>

namespace ahn::console {
namespace {

TEST(WindowSize, ZeroSaysNothingAndCountsAsEightyByTwentyFive) {
    EXPECT_EQ(usable_size(0, 0), (WindowSize{80, 25}));
    // A zero width discards the whole pair: the 40 rows are dropped for 25, not kept beside a
    // default width.
    EXPECT_EQ(usable_size(0, 40), (WindowSize{80, 25}));
    EXPECT_EQ(usable_size(132, 43), (WindowSize{132, 43}));
    EXPECT_TRUE(holds_screen({80, 25}));
    // Each dimension must suffice alone: one row short fails, and below, 50 rows don't make up for
    // a missing column.
    EXPECT_FALSE(holds_screen({80, 24}));
    EXPECT_FALSE(holds_screen({79, 50}));
}

}  // namespace
}  // namespace ahn::console
