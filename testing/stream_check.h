// Checks a recorded output stream against the rules every terminal dialect
// keeps: no SGR with more than ten parameters (mlterm drops a longer one),
// no empty parameter anywhere (art renderers print `ESC[;11r` as text, pyte
// keeps the old margin on `ESC[r`), and, given the profile, none of the
// sequences it does not have.  Any test that records a stream can use it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "console/profile.h"

namespace ahn::test {

// One control sequence ESC [ params final, as found in a stream.
struct Csi {
    std::size_t at;           // offset of its ESC
    std::size_t end;          // offset just past its final byte
    std::string_view params;  // between ESC [ and the final byte
    char final_byte;
};

// The CSI sequence starting at `at` (an ESC followed by '['), if complete.
inline bool parse_csi(std::string_view s, std::size_t at, Csi& csi) {
    if (at + 1 >= s.size() || s[at] != '\x1b' || s[at + 1] != '[') return false;
    std::size_t i = at + 2;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x3F) ++i;
    if (i >= s.size()) return false;
    csi = Csi{at, i + 1, s.substr(at + 2, i - at - 2), s[i]};
    return true;
}

// How many parameters, and whether one of them is empty (a leading,
// trailing or doubled ';').
inline int parameter_count(std::string_view params, bool& has_empty) {
    has_empty = false;
    if (params.empty()) return 0;
    if (params.front() == '?') params.remove_prefix(1);
    int count = 1;
    bool field_empty = true;
    for (char c : params) {
        if (c == ';') {
            has_empty = has_empty || field_empty;
            ++count;
            field_empty = true;
        } else {
            field_empty = false;
        }
    }
    if (field_empty) has_empty = true;
    return count;
}

// Bytes from `at` on, with ESC and other controls spelled out.
inline std::string describe(std::string_view s, std::size_t at, std::size_t length = 24) {
    std::string out = "at byte " + std::to_string(at) + ": \"";
    for (std::size_t i = at; i < s.size() && i < at + length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) out += "ESC";
        else if (c < 0x20)
            out.append(1, '^').append(1, static_cast<char>(c + 64));
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// The rules that hold for every stream: parameters written out, SGR short.
inline ::testing::AssertionResult well_formed_parameters(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        Csi csi;
        if (!parse_csi(s, i, csi)) continue;
        bool empty = false;
        const int count = parameter_count(csi.params, empty);
        // ESC [ m, ESC [ K and the like have no parameter at all, which is not an empty one.
        if (empty) return ::testing::AssertionFailure() << "an empty parameter " << describe(s, i);
        if (csi.final_byte == 'm' && count > 10)
            return ::testing::AssertionFailure() << "an SGR with " << count << " parameters " << describe(s, i);
        i = csi.end - 1;
    }
    return ::testing::AssertionSuccess();
}

// Whether byte `i` ends a glyph: printable ASCII, or the last byte of a
// UTF-8 character or a code page 437 byte.
inline bool ends_glyph(std::string_view s, std::size_t i, bool& ascii) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    ascii = c >= 0x20 && c < 0x7F;
    if (ascii) return true;
    return c >= 0x80;
}

// The sequences a stream may hold: CUP, the four relative moves, ED 2 (and
// ED 0 on a VT cursor), EL
// and SGR everywhere, and beyond them only what the profile has: IL/DL with
// line_edit, DECSTBM with scroll_region, CHA/VPA with line_moves,
// ICH/DCH/ECH with char_edit, DECTCEM with cursor_visibility, REP with
// repeat (right after an ASCII glyph under AsciiOnly, right after some glyph
// otherwise), the reverse index with reverse_index and scroll_region, and the
// cursor report (DSR 6) that the console asks of the terminals it probes,
// never of a BBS terminal.  Without lone_cr_lf a CR only before an LF and an
// LF only after a CR.  Any other sequence or control byte fails.
inline ::testing::AssertionResult keeps_profile(std::string_view s, const console::OutputProfile& p) {
    using console::Repeat;
    if (auto r = well_formed_parameters(s); !r) return r;
    std::size_t after_sequence = std::string_view::npos;  // where the last CSI ended
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!p.lone_cr_lf && c == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))
            return ::testing::AssertionFailure() << "a lone CR " << describe(s, i);
        if (!p.lone_cr_lf && c == '\n' && (i == 0 || s[i - 1] != '\r'))
            return ::testing::AssertionFailure() << "a lone LF " << describe(s, i);
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\r' && c != '\n' && c != '\b' && c != '\x1b')
            return ::testing::AssertionFailure() << "a control byte " << describe(s, i);
        if (c != '\x1b') continue;
        Csi csi;
        if (!parse_csi(s, i, csi)) {
            // The reverse index, which only scrolls a region the profile has.
            const bool ri = i + 1 < s.size() && s[i + 1] == 'M';
            if (ri && p.reverse_index && p.scroll_region) {
                ++i;
                continue;
            }
            return ::testing::AssertionFailure()
                   << (ri ? "RI, which the profile has not, " : "an escape sequence ") << describe(s, i);
        }
        const char f = csi.final_byte;
        const std::string_view params = csi.params;
        const bool counted = params.find_first_not_of("0123456789;") == std::string_view::npos;
        const char* missing = nullptr;
        bool known = counted;
        switch (f) {
            case 'H':
            case 'A':
            case 'B':
            case 'C':
            case 'D':
            case 'm': break;
            case 'J':  // ED 2; ED 0 too on a VT cursor, where a clear that keeps no history uses it
                known = params == "2" || (params.empty() && !p.ansi_sys_cursor);
                break;
            case 'K': known = params.empty(); break;
            case 'L':
            case 'M':
                if (!p.line_edit) missing = "IL/DL";
                break;
            case 'r':
                if (!p.scroll_region) missing = "DECSTBM";
                break;
            case 'G':
            case 'd':
                if (!p.line_moves) missing = "CHA/VPA";
                break;
            case '@':
            case 'P':
            case 'X':
                if (!p.char_edit) missing = "ICH/DCH/ECH";
                break;
            case 'b':
                if (p.repeat == Repeat::None) missing = "REP";
                break;
            case 'h':
            case 'l':
                known = params == "?25";
                if (known && !p.cursor_visibility) missing = "DECTCEM";
                break;
            case 'n':
                known = params == "6";
                if (known && p.ansi_sys_cursor) missing = "the cursor report";
                break;
            default: known = false;
        }
        if (!known) return ::testing::AssertionFailure() << "a sequence no profile has " << describe(s, i);
        if (missing)
            return ::testing::AssertionFailure() << missing << ", which the profile has not, " << describe(s, i);
        if (f == 'b') {
            bool ascii = false;
            if (i == 0 || i == after_sequence || !ends_glyph(s, i - 1, ascii))
                return ::testing::AssertionFailure() << "REP not right after a glyph " << describe(s, i);
            if (p.repeat == Repeat::AsciiOnly && !ascii)
                return ::testing::AssertionFailure() << "REP after a glyph that is not ASCII " << describe(s, i);
        }
        after_sequence = csi.end;
        i = csi.end - 1;
    }
    return ::testing::AssertionSuccess();
}

// What the terminfo entries of the BBS terminals list beyond CUP, the four
// moves, ED 2, EL and SGR (`infocmp -1 <name>`, Debian's ncurses-term), as
// the profiles it allows: a stream for one of these TERMs must keep its
// entry, whatever profile the code chose.  ansi-bbs and syncterm have no
// entry; what they are sent is listed here, with the reason, as the one
// place where a stream goes beyond an entry.
struct BbsEntry {
    const char* term;
    console::OutputProfile allows;
    const char* beyond_the_entry;  // nullptr: nothing
};

inline void PrintTo(const BbsEntry& e, std::ostream* os) { *os << e.term; }

inline console::OutputProfile entry_allows(bool il_dl, bool ich_dch_ech, bool lone_cr_lf, bool dectcem) {
    console::OutputProfile p;
    p.ansi_sys_cursor = true;
    p.line_edit = il_dl;
    p.scroll_region = false;  // no entry has csr
    p.line_moves = false;     // only ansi's has hpa/vpa, and it is not used
    p.char_edit = ich_dch_ech;
    p.lone_cr_lf = lone_cr_lf;
    p.cursor_visibility = dectcem;  // no entry has civis
    return p;
}

inline const BbsEntry kBbsEntries[] = {
    {"ansi.sys", entry_allows(false, false, false, false), nullptr},
    {"ansisysk", entry_allows(false, false, false, false), nullptr},
    // ich1, dch1 and dl1/il1, but no ech: the three edits go together.
    {"nansi.sys", entry_allows(true, false, false, false), nullptr},
    {"pcansi", entry_allows(true, false, true, false), nullptr},
    {"ansi", entry_allows(true, true, true, false), nullptr},
    // cnorm (ESC [ = 0 C) without civis; ind is SU, not a line feed.
    {"ansi80x25", entry_allows(true, true, false, false), nullptr},
    {"ansi-bbs", entry_allows(true, true, true, true),
     "no terminfo entry: IL/DL, ICH/DCH/ECH, a lone CR or LF and DECTCEM, which SyncTERM and the BBS emulators that "
     "give this name have"},
    {"syncterm", entry_allows(true, true, true, true), "no terminfo entry: as ansi-bbs, SyncTERM's own name"},
};

}  // namespace ahn::test
