// What one caller may cost: the token buckets on a clock the test turns,
// and the key count that decides which of a flood's keys are taken.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/telnet/caller_limits.h"

namespace ahn::console::telnet {
namespace {

using namespace std::string_literals;

TEST(Bucket, FullAtFirstThenRefilledAtItsRateUpToItsBurst) {
    Bucket b(50, 50);
    EXPECT_TRUE(b.take(50, 0));
    EXPECT_FALSE(b.take(1, 0));
    EXPECT_EQ(b.due_us(1, 0), 20'000);  // one in a fiftieth of a second
    EXPECT_FALSE(b.take(1, 19'000));
    EXPECT_TRUE(b.take(1, 20'000));
    EXPECT_DOUBLE_EQ(b.level(10'000'000), 50);  // never more than the burst
    b.spend(80, 10'000'000);                    // a read larger than what was left
    EXPECT_DOUBLE_EQ(b.level(10'000'000), -30);
    EXPECT_EQ(b.due_us(10, 10'000'000), 10'800'000);
    EXPECT_DOUBLE_EQ(b.level(9'000'000), -30);  // a clock that went back adds nothing
}

// A flood's keys are taken up to what is allowed, each sequence as one key
// and never cut; an ESC whose next byte would be cut goes with it.
TEST(KeyCounter, KeepsWholeKeysUpToTheLimit) {
    struct Row {
        const char* name;
        std::vector<std::string> reads;
        std::size_t max_keys;  // for each read
        std::string kept;
        std::size_t keys;
    };
    const std::vector<Row> rows = {
        {"plain keys", {"2828"}, 3, "282", 3},
        {"all within", {"28"}, 5, "28", 2},
        {"none allowed", {"2"}, 0, "", 0},
        {"an arrow is one key", {"\x1b[A\x1b[B2"}, 2, "\x1b[A\x1b[B", 2},
        {"a CSI with parameters", {"\x1b[1;5A8"}, 1, "\x1b[1;5A", 1},
        {"SS3", {"\x1bOP2"}, 1, "\x1bOP", 1},
        {"a sequence split across reads", {"\x1b[", "A2"}, 1, "\x1b[A", 1},
        {"Escape then a key",
         {"\x1b"
          "2"},
         2,
         "\x1b"
         "2",
         2},
        {"an ESC is not left last",
         {"2\x1b"
          "x"},
         2,
         "2",
         1},
        {"Escape, Escape", {"\x1b\x1b"}, 2, "\x1b\x1b", 2},
        {"a broken CSI is a key again", {"\x1b[\r2"}, 2, "\x1b[\r", 2},
    };
    for (const Row& r : rows) {
        KeyCounter counter;
        std::string kept;
        std::size_t keys = 0;
        for (const std::string& read : r.reads) {
            const KeyCounter::Kept k = counter.keep(read, r.max_keys - keys);
            kept += read.substr(0, k.bytes);
            keys += k.keys;
        }
        EXPECT_EQ(kept, r.kept) << r.name;
        EXPECT_EQ(keys, r.keys) << r.name;
    }
}

}  // namespace
}  // namespace ahn::console::telnet
