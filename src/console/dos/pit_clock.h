// The PC's clock for short waits: the BIOS's tick count (one tick per
// period of the timer chip's channel 0, 65,536 of its 1.193182 MHz clocks,
// about 54.9 ms) with the channel's counter for the place within the tick.
// Pure arithmetic on what was read, so that it is tested off the PC.
#pragma once

#include <cstdint>

namespace ahn::dos {

constexpr std::uint32_t kPitHz = 1193182;
constexpr std::uint32_t kClocksPerTick = 65536;
// The BIOS's tick count goes back to 0 at midnight after this many ticks.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// One reading: the tick count, and channel 0's status byte and count as a
// read-back command latched them, with the interrupt of a tick that has
// begun but not yet been counted (it waits while interrupts are off).
struct PitReading {
    std::uint32_t ticks = 0;
    std::uint8_t status = 0;  // bits 1-3 the counter's mode, bit 7 its output
    std::uint16_t count = 0;  // 0 stands for 65,536
    bool tick_pending = false;
};

// Clocks since the start of the current tick.  The BIOS runs channel 0 in
// mode 3 (square wave): the count goes down by two each clock, twice a
// period, with the output high in the first half.  In mode 2 it goes down
// by one, once.
constexpr std::uint32_t clocks_into_tick(const PitReading& r) {
    const std::uint32_t count = r.count == 0 ? kClocksPerTick : r.count;
    const std::uint32_t mode = (r.status >> 1) & 3;  // 6 and 7 are 2 and 3
    if (mode == 2) return (kClocksPerTick - count) % kClocksPerTick;
    const std::uint32_t half = (kClocksPerTick - count) / 2;
    const bool first_half = (r.status & 0x80) != 0;
    return first_half ? half : kClocksPerTick / 2 + half;
}

// A running count of clocks, from readings taken at any intervals.
class PitClock {
public:
    // The clocks since the last reading (0 for the first), added to now().
    std::uint32_t advance(const PitReading& r);
    std::uint32_t now() const { return now_; }

private:
    std::uint32_t now_ = 0;
    std::uint32_t last_ticks_ = 0;
    std::uint32_t last_into_ = 0;
    bool started_ = false;
};

// Milliseconds as clocks, without 64-bit arithmetic (none is linked on DOS).
constexpr std::uint32_t ms_to_clocks(std::uint32_t ms) { return (ms / 1000) * kPitHz + (ms % 1000) * kPitHz / 1000; }

// Clocks as milliseconds, for the figures the tests take.
constexpr std::uint32_t clocks_to_ms(std::uint32_t clocks) {
    return (clocks / kPitHz) * 1000 + (clocks % kPitHz) * 1000 / kPitHz;
}

}  // namespace ahn::dos
