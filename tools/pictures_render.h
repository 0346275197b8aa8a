// Turns what the program drew into the README's pictures and recording: a
// libvterm screen into an SVG of 8x16 cells, and a pseudo-terminal session's
// output with its read times into an asciinema cast (format version 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_session.h"

namespace ahn::pictures {

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

// 0xRRGGBB for a colour as VtCell reports it; the terminal's default colour
// is the PC's: light grey text on black.
std::uint32_t rgb_for(int colour, bool foreground);

// The whole screen as a standalone SVG document.  Blocks, half blocks, shades
// and the small square are drawn as rectangles, so they look the same in any
// viewer whatever its fonts; everything else is monospace text.  A visible
// cursor is drawn as the PC's underline cursor.
std::string svg_of(const test::VtScreen& screen, std::string_view title);

// A JSON string literal holding utf8.  Control bytes and DEL are written as
// \u00XX; a byte outside well-formed UTF-8 becomes U+FFFD, since
// a JSON string can only hold characters.
std::string json_string(std::string_view utf8);

// The largest position <= pos that does not fall inside a UTF-8 sequence
// that is complete in s.  Positions inside malformed bytes stay as they are.
std::size_t utf8_boundary(std::string_view s, std::size_t pos);

struct CastHeader {
    int width = 80;
    int height = 25;
    std::int64_t timestamp = 0;  // seconds since the epoch when the run began
    std::string command;
    std::string title;
    std::string term = "xterm-256color";
};

// The cast: its header line, then one [seconds, "o", data] line per read of
// the terminal, with reads re-cut so that none splits a character.  chunks
// are (microseconds since the start, offset into output), as PtySession
// records them.
std::string cast_of(const CastHeader& header, std::string_view recorded,
                    std::vector<std::pair<std::int64_t, std::size_t>> chunks);

}  // namespace ahn::pictures
