// How a glyph is spelled to the terminal and what it and its repeats cost.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/profile.h"

namespace ahn::console::presenting {

// A glyph as the terminal's character set spells it.
void append_glyph(std::string& out, const OutputProfile& profile, std::uint8_t glyph);

// The bytes of each glyph in UTF-8.
extern const std::array<std::uint8_t, 256> kUtf8Sizes;

// Its bytes as append_glyph spells it.
inline int glyph_size(const OutputProfile& profile, std::uint8_t glyph) {
    return profile.charset == Charset::Utf8 ? kUtf8Sizes[glyph] : 1;
}

// REP where the terminal said it repeats this glyph: tmux repeats only
// plain ASCII and silently drops anything else.
inline bool can_repeat(const OutputProfile& profile, std::uint8_t glyph) {
    switch (profile.repeat) {
        case Repeat::None: return false;
        case Repeat::AsciiOnly: return glyph >= 32 && glyph < 127;
        case Repeat::Any: return true;
    }
    return false;
}

// The length of a counted sequence (ESC [ n final), n = 1 left out.
inline int counted_size(int n) {
    if (n == 1) return 3;
    int digits = n < 0 ? 2 : 1;
    for (int rest = n; rest >= 10 || rest <= -10; rest /= 10) ++digits;
    return 3 + digits;
}

// Whether REP is allowed and shorter for `more` repeats of a glyph written
// at column x, clear of the last columns.
bool repeat_pays(const OutputProfile& profile, std::uint8_t glyph, int more, int x);

}  // namespace ahn::console::presenting
