// The title page as an ANSI art file: its bytes as an ANSI.SYS terminal
// takes them, in code page 437, and the SAUCE record that art viewers and
// BBS programs read to know what the file is.
#pragma once

#include <cstdint>
#include <string>

namespace ahn::tools {

// The title page drawn from a cleared screen in the strict ANSI.SYS profile
// (TERM=ansi.sys, code page 437): cursor position, the four moves, erase
// display and line, and SGR; new rows only by CR LF pairs.  It ends with the
// colours reset and the cursor on the row under the prompt.
std::string title_page_art();

// What the SAUCE record says about a file.
struct Sauce {
    std::string title;        // at most 35 bytes
    std::string author;       // at most 20
    std::string group;        // at most 20
    std::string date;         // CCYYMMDD
    std::uint32_t file_size;  // of the art, before the end-of-file byte
};

// The 128-byte record: character data (1), ANSi (1), 80 columns by 25
// lines, 8-pixel letters with the legacy aspect ratio, font "IBM VGA".
std::string sauce_record(const Sauce& sauce);

// The whole file: the art, the end-of-file byte 0x1A, the SAUCE record.
std::string title_page_file(const std::string& date);

// Where the SAUCE record's fields lie, for readers of it.
namespace sauce_offset {
inline constexpr int kId = 0, kVersion = 5, kTitle = 7, kAuthor = 42, kGroup = 62, kDate = 82, kFileSize = 90,
                     kDataType = 94, kFileType = 95, kTInfo1 = 96, kTInfo2 = 98, kTInfo3 = 100, kTInfo4 = 102,
                     kComments = 104, kTFlags = 105, kTInfoS = 106, kSize = 128;
}

}  // namespace ahn::tools
