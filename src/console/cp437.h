// Code page 437, the PC's character set, and its Unicode look-alikes.
#pragma once

#include <cstdint>
#include <string>

namespace ahn::console {

// The Unicode character a code page 437 byte shows as on the PC screen
// (the glyphs of 1-31 and 127 included; 0 and 255 show as blanks).
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte that shows the given character, or -1 where the
// code page has none.  ASCII maps to itself.
int unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 encoding of a code page 437 byte's glyph.
void append_utf8(std::string& out, std::uint8_t byte);

// Appends the UTF-8 encoding of any code point.
void append_code_point_utf8(std::string& out, char32_t code_point);

}  // namespace ahn::console
