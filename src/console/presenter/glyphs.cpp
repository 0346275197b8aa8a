// Glyphs as the terminal's character set spells them, and their costs.

#include "console/presenter/glyphs.h"

#include "console/cp437.h"
#include "console/presenter/cutoffs.h"

namespace ahn::console::presenting {

void append_glyph(std::string& out, const OutputProfile& profile, std::uint8_t glyph) {
    if (profile.charset == Charset::Utf8) {
        append_utf8(out, glyph);
    } else if (glyph < 32 || glyph == 127) {
        out += '?';  // a raw control byte would act, not show
    } else {
        out += static_cast<char>(glyph);
    }
}

const std::array<std::uint8_t, 256> kUtf8Sizes = [] {
    std::array<std::uint8_t, 256> sizes{};
    for (int g = 0; g < 256; ++g) {
        std::string s;
        append_utf8(s, static_cast<std::uint8_t>(g));
        sizes[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>(s.size());
    }
    return sizes;
}();

bool repeat_pays(const OutputProfile& profile, std::uint8_t glyph, int more, int x) {
    if (!can_repeat(profile, glyph)) return false;
    if (x + more > kLastRepeatedColumn) return false;
    return counted_size(more) < more * glyph_size(profile, glyph);
}

}  // namespace ahn::console::presenting
