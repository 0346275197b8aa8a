// The DOS backend's pure pieces, off the PC: the timer chip's clock and
// the choice of text screen.

#include <gtest/gtest.h>

#include "console/dos/display.h"
#include "console/dos/pit_clock.h"

namespace ahn::dos {
namespace {

constexpr std::uint8_t kMode3High = 0x36 | 0x80;  // square wave, output high
constexpr std::uint8_t kMode3Low = 0x36;
constexpr std::uint8_t kMode2 = 0x34;

PitReading reading(std::uint32_t ticks, std::uint8_t status, std::uint16_t count, bool pending = false) {
    PitReading r;
    r.ticks = ticks;
    r.status = status;
    r.count = count;
    r.tick_pending = pending;
    return r;
}

TEST(PitClock, PlaceInTheTickFromEitherMode) {
    struct Case {
        std::uint8_t status;
        std::uint16_t count;
        std::uint32_t into;
    };
    const Case cases[] = {
        {kMode3High, 0, 0},          // just reloaded
        {kMode3High, 2, 32767},      // the first half's end
        {kMode3Low, 0, 32768},       // the second half's start
        {kMode3Low, 2, 65535},       // the tick's end
        {kMode3High, 32768, 16384},  // a quarter in
        {kMode2, 0, 0},              // mode 2 counts down by one, once
        {kMode2, 1, 65535},
        {kMode2 | 0x08, 16384, 49152},  // mode 6 is mode 2
    };
    for (const Case& c : cases) EXPECT_EQ(clocks_into_tick(reading(0, c.status, c.count)), c.into) << int(c.count);
}

TEST(PitClock, CountsAcrossTicksMidnightAndLateInterrupts) {
    PitClock clock;
    EXPECT_EQ(clock.advance(reading(100, kMode3Low, 2)), 0u);  // the first reading starts the count
    // One clock on: the next tick has begun.
    EXPECT_EQ(clock.advance(reading(101, kMode3High, 0)), 1u);
    // Half a tick on, then three ticks and a quarter.
    EXPECT_EQ(clock.advance(reading(101, kMode3Low, 0)), 32768u);
    EXPECT_EQ(clock.advance(reading(104, kMode3Low, 32768)), 3 * 65536u + 16384u);
    EXPECT_EQ(clock.now(), 1u + 32768u + 3 * 65536u + 16384u);

    // Past midnight the BIOS's count starts from 0 again.
    PitClock midnight;
    midnight.advance(reading(kTicksPerDay - 1, kMode3High, 0));
    EXPECT_EQ(midnight.advance(reading(0, kMode3High, 0)), 65536u);

    // A tick whose interrupt waits while interrupts are off has begun all the same.
    PitClock late;
    late.advance(reading(7, kMode3Low, 1000));
    EXPECT_EQ(late.advance(reading(7, kMode3High, 65000, true)), (65536u - 32768u - 32268u) + 268u);

    // A reading that would go back within a tick is left out.
    PitClock back;
    back.advance(reading(9, kMode3Low, 1000));
    EXPECT_EQ(back.advance(reading(9, kMode3High, 1000)), 0u);
    EXPECT_EQ(back.advance(reading(9, kMode3Low, 998)), 1u);
}

TEST(PitClock, MillisecondsWithout64BitArithmetic) {
    EXPECT_EQ(ms_to_clocks(10), 11931u);
    EXPECT_EQ(ms_to_clocks(1330), 1330u * 1193182u / 1000u);
    EXPECT_EQ(ms_to_clocks(60000), 60u * kPitHz);  // past 32 bits if multiplied first
    EXPECT_EQ(clocks_to_ms(ms_to_clocks(1330)), 1329u);
    EXPECT_EQ(clocks_to_ms(kPitHz * 3000u), 3000000u);
}

TEST(Display, TextModesOfEightyColumnsAndNothingElse) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t columns, rows;
        bool usable;
        std::uint16_t segment;
    };
    const Case cases[] = {
        {3, 80, 25, true, 0xB800},  {2, 80, 25, true, 0xB800},  {7, 80, 25, true, 0xB000},
        {3, 80, 50, true, 0xB800},  {3, 80, 43, true, 0xB800},  {1, 40, 25, false, 0xB800},
        {0, 40, 25, false, 0xB800}, {4, 40, 25, false, 0xB800}, {0x13, 40, 25, false, 0xB800},
        {3, 80, 24, false, 0xB800},
    };
    for (const Case& c : cases) {
        const Display d = display_for({c.mode, c.columns, c.rows, 0});
        EXPECT_EQ(d.usable, c.usable) << int(c.mode) << " " << c.rows;
        EXPECT_EQ(d.segment, c.segment) << int(c.mode);
        EXPECT_EQ(d.monochrome, c.mode == 7);
    }
}

TEST(Display, CellsFromThePageStartWithTheBiosStride) {
    const Display d = display_for({3, 132, 25, 0x1000});
    EXPECT_EQ(d.offset(0, 0), 0x1000);
    EXPECT_EQ(d.offset(79, 0), 0x1000 + 158);
    EXPECT_EQ(d.offset(0, 1), 0x1000 + 264);
}

}  // namespace
}  // namespace ahn::dos
