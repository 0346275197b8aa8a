// What one caller on a socket may cost, as pure arithmetic on a clock the
// port passes in: how fast its bytes are read, how many keys a second are
// taken, and how often a new window size is drawn.  A person typing and
// resizing stays far inside every limit; a client that floods gets its
// excess dropped, not drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ahn::console::telnet {

// A token bucket: `rate` a second, at most `burst` saved up; full at first.
class Bucket {
public:
    Bucket(double rate_per_second, double burst) : rate_(rate_per_second), burst_(burst), level_(burst) {}
    double level(std::int64_t now_us);
    // Takes n if that many are there; false (and nothing taken) if not.
    bool take(double n, std::int64_t now_us);
    // Takes n, leaving the bucket below zero if it must.
    void spend(double n, std::int64_t now_us);
    // When the bucket will hold n again (now, if it does).
    std::int64_t due_us(double n, std::int64_t now_us);

private:
    void refill(std::int64_t now_us);
    double rate_;
    double burst_;
    double level_;
    std::int64_t at_us_ = -1;
};

// Counts keys in a caller's data bytes, each escape sequence (ESC [ ... or
// ESC O x) as one key, whatever reads split it.
class KeyCounter {
public:
    // How many of data's first bytes hold its first `max_keys` keys, and
    // how many keys that is.  A cut never leaves an ESC last whose next
    // byte is cut off, which would turn Alt and a key into Escape.
    struct Kept {
        std::size_t bytes = 0;
        std::size_t keys = 0;
    };
    Kept keep(std::string_view data, std::size_t max_keys);

private:
    // Takes c; true when c begins a key.
    bool starts_key(char c);
    enum class State : std::uint8_t { Key, Escape, Csi, Ss3 } state_ = State::Key;
};

// The caller's input, read and taken at a person's pace.
inline constexpr double kKeysPerSecond = 50;  // sustained; a second's worth saved up
inline constexpr double kInputBytesPerSecond = 4096;
inline constexpr double kInputBurstBytes = 16384;
// A paused read waits until this much may be read again, so that a flood
// costs a few reads a second.
inline constexpr double kInputReadBytes = 1024;
// New window sizes: at most one a frame, and beyond a drag's worth, one
// every two seconds; the last size reported is the one drawn.
inline constexpr std::int64_t kResizeFrameUs = 50'000;
inline constexpr double kResizesPerSecond = 0.5;
inline constexpr double kResizeBurst = 32;

}  // namespace ahn::console::telnet
