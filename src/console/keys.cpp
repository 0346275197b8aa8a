// The key decoder: terminal input bytes -> the bytes the PC keyboard gives getch.

#include "console/keys.h"

#include <array>

#include "console/cp437.h"

namespace ahn::console {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// PC scan codes of the keys that have no character; getch gives 0 first.
constexpr std::uint8_t kShiftTab = 15;
constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
constexpr std::uint8_t kF6 = 64;
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;
constexpr std::uint8_t kIns = 82;
constexpr std::uint8_t kDel = 83;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;
constexpr std::uint8_t kAltOne = 120;  // Alt+1..Alt+9, Alt+0 are 120..129
constexpr std::uint8_t kAltO = 24;
constexpr std::uint8_t kAltBracket = 26;

// Scan codes of the letter keys, a to z, which Alt+letter gives.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a-m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n-z
};

// Longer than any key sends; past this a sequence is garbage to skip.
constexpr std::uint8_t kMaxGathered = 32;
constexpr std::uint16_t kNumberCap = 9999;

bool is_parameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// A character typed on a PC keyboard: the printable bytes.  The pictures the
// PC shows for the control bytes 1-31 and 127 (U+2190 for 27 among them) and
// the blank 255 cannot be typed, and a pasted arrow must not act as Escape.
bool typeable(int glyph) { return (glyph >= 32 && glyph <= 126) || (glyph >= 128 && glyph <= 254); }

void extended(std::deque<std::uint8_t>& keys, std::uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
}

// The keys whose final letter is the same after CSI and SS3: the cursor
// keys (rxvt's lowercase forms carry Shift or Ctrl, which is dropped), Home,
// End and F1-F4.  0 for any other letter.
std::uint8_t letter_key(std::uint8_t final_byte) {
    switch (final_byte) {
        case 'A':
        case 'a': return kUp;
        case 'B':
        case 'b': return kDown;
        case 'C':
        case 'c': return kRight;
        case 'D':
        case 'd': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        case 'P': return kF1;
        case 'Q': return kF1 + 1;
        case 'R': return kF1 + 2;
        case 'S': return kF1 + 3;
        default: return 0;
    }
}

// The VT220 editing and function keys, CSI n ~.  0 for an unknown number.
std::uint8_t numbered_key(std::uint16_t n) {
    switch (n) {
        case 1:
        case 7: return kHome;
        case 2: return kIns;
        case 3: return kDel;
        case 4:
        case 8: return kEnd;
        case 5: return kPgUp;
        case 6: return kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return static_cast<std::uint8_t>(kF1 + (n - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return static_cast<std::uint8_t>(kF6 + (n - 17));
        case 23: return kF11;
        case 24: return kF12;
        default: return 0;
    }
}

// The numeric keypad in application mode, SS3 letter: the character the
// PC's keypad gives.  0 for any other letter.
std::uint8_t keypad_character(std::uint8_t final_byte) {
    if (final_byte >= 'p' && final_byte <= 'y') return static_cast<std::uint8_t>('0' + (final_byte - 'p'));
    switch (final_byte) {
        case 'M': return 13;
        case 'X': return '=';
        case 'j': return '*';
        case 'k': return '+';
        case 'l': return ',';
        case 'm': return '-';
        case 'n': return '.';
        case 'o': return '/';
        default: return 0;
    }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::deque<std::uint8_t>& keys) {
    for (char c : bytes) step(static_cast<std::uint8_t>(c), keys);
}

void KeyDecoder::timeout(std::deque<std::uint8_t>& keys) {
    switch (state_) {
        case State::Escape: keys.push_back(kEsc); break;
        // The terminal sends Alt+[ and Alt+O as the very bytes that open a
        // sequence; only the silence after them tells them apart.
        case State::Csi:
            if (gathered_ == 0) extended(keys, kAltBracket);
            break;
        case State::Ss3:
            if (gathered_ == 0) extended(keys, kAltO);
            break;
        case State::LinuxFKey: break;
        case State::Ground:
        case State::Utf8:
            // Nothing was being waited for; a partial character may still
            // be completed by the next read.
            return;
    }
    state_ = State::Ground;
}

DecoderWait KeyDecoder::wait() const {
    switch (state_) {
        case State::Escape: return DecoderWait::LoneEscape;
        case State::Csi:
        case State::LinuxFKey:
        case State::Ss3: return DecoderWait::Sequence;
        case State::Ground:
        case State::Utf8: break;
    }
    return DecoderWait::Forever;
}

void KeyDecoder::step(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
    bool taken = false;
    switch (state_) {
        case State::Ground: break;
        case State::Escape: taken = escape(byte, keys); break;
        case State::Csi: taken = csi(byte, keys); break;
        case State::LinuxFKey: taken = linux_fkey(byte, keys); break;
        case State::Ss3: taken = sequence(byte, keys); break;
        case State::Utf8: taken = utf8(byte, keys); break;
    }
    if (taken) return;
    // A byte that cannot belong to what was pending: drop that, and let the
    // byte count as typed on its own (an ESC opens a new sequence).
    state_ = State::Ground;
    ground(byte, keys);
}

void KeyDecoder::ground(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
    if (byte == kEsc) {
        state_ = State::Escape;
        return;
    }
    if (byte == 0) {  // Ctrl-@, which the PC gives as an extended key
        extended(keys, 3);
        return;
    }
    if (byte == 0x7F) {  // terminals send DEL for Backspace; the PC sends BS
        keys.push_back(8);
        return;
    }
    if (byte < 0x80 || charset_ == InputCharset::Cp437) {
        keys.push_back(byte);
        return;
    }
    // A UTF-8 lead byte, with the range its first continuation must lie in
    // so that only the shortest form of a scalar value is accepted.
    next_low_ = 0x80;
    next_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        code_point_ = byte & 0x1F;
        continuations_left_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        code_point_ = byte & 0x0F;
        continuations_left_ = 2;
        if (byte == 0xE0) next_low_ = 0xA0;
        if (byte == 0xED) next_high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        code_point_ = byte & 0x07;
        continuations_left_ = 3;
        if (byte == 0xF0) next_low_ = 0x90;
        if (byte == 0xF4) next_high_ = 0x8F;
    } else {
        return;  // a stray continuation or a byte UTF-8 never uses
    }
    state_ = State::Utf8;
}

bool KeyDecoder::utf8(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
    if (byte < next_low_ || byte > next_high_) return false;
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    next_low_ = 0x80;
    next_high_ = 0xBF;
    if (--continuations_left_ > 0) return true;
    if (const int glyph = unicode_to_cp437(code_point_); typeable(glyph))
        keys.push_back(static_cast<std::uint8_t>(glyph));
    state_ = State::Ground;
    return true;
}

bool KeyDecoder::escape(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
    if (byte == '[') {
        begin_sequence(State::Csi);
        return true;
    }
    if (byte == 'O') {
        begin_sequence(State::Ss3);
        return true;
    }
    // Escape, and then the byte as a key of its own (a second ESC may open
    // a sequence): after a control byte everywhere, since Escape with Enter
    // or a line end in one read is a lost Escape otherwise, which traps the
    // user on the information page, while Alt with a control key does
    // nothing here; and after any byte from a caller.
    if (byte < 0x20 || source_ == KeySource::Remote) {
        keys.push_back(kEsc);
        return false;
    }
    state_ = State::Ground;
    if (byte >= 'a' && byte <= 'z') {
        extended(keys, kLetterScan[byte - 'a']);
    } else if (byte >= 'A' && byte <= 'Z') {
        extended(keys, kLetterScan[byte - 'A']);
    } else if (byte >= '1' && byte <= '9') {
        extended(keys, static_cast<std::uint8_t>(kAltOne + (byte - '1')));
    } else if (byte == '0') {
        extended(keys, kAltOne + 9);
    }
    // Alt with any other key has no PC code; both bytes are dropped.
    return true;
}

void KeyDecoder::begin_sequence(State state) {
    state_ = state;
    gathered_ = 0;
    first_number_ = 0;
    in_first_number_ = true;
    plain_ = true;
}

void KeyDecoder::gather(std::uint8_t byte) {
    if (gathered_ <= kMaxGathered) ++gathered_;
    if (byte >= '0' && byte <= '9') {
        if (in_first_number_) {
            const unsigned n = first_number_ * 10u + (byte - '0');
            first_number_ = static_cast<std::uint16_t>(n > kNumberCap ? kNumberCap : n);
        }
    } else if (byte == ';') {
        in_first_number_ = false;
    } else {
        // Private markers ('<', '=', '>', '?'), sub-parameters and
        // intermediates belong to reports and other keyboard protocols,
        // none of which is a PC key.
        plain_ = false;
    }
}

bool KeyDecoder::csi(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
    if (byte == '[' && gathered_ == 0) {
        state_ = State::LinuxFKey;
        return true;
    }
    return sequence(byte, keys);
}

// A byte of a CSI or SS3 sequence after its opening: gathered, or the final
// byte that decides the key.
bool KeyDecoder::sequence(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
    if (is_parameter(byte) || is_intermediate(byte)) {
        gather(byte);
        return true;
    }
    if (!is_final(byte)) return false;
    const State opened = state_;
    state_ = State::Ground;
    if (opened == State::Csi) finish_csi(byte, keys);
    else
        finish_ss3(byte, keys);
    return true;
}

void KeyDecoder::finish_csi(std::uint8_t final_byte, std::deque<std::uint8_t>& keys) const {
    if (!plain_ || gathered_ > kMaxGathered) return;
    // Parameters after the first are modifiers (Shift, Ctrl, Alt), which the
    // PC codes for these keys do not carry.
    std::uint8_t scan = letter_key(final_byte);
    switch (final_byte) {
        case 'Z': scan = kShiftTab; break;
        case '~':  // VT220 and xterm
        case '^':  // rxvt, with Ctrl
        case '@':  // rxvt, with Ctrl and Shift
            scan = numbered_key(first_number_);
            break;
        default: break;
    }
    // Anything else, keypad 5 (CSI E) among it, is swallowed.
    if (scan != 0) extended(keys, scan);
}

bool KeyDecoder::linux_fkey(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
    if (!is_final(byte)) return false;
    state_ = State::Ground;
    if (byte >= 'A' && byte <= 'E') extended(keys, static_cast<std::uint8_t>(kF1 + (byte - 'A')));
    return true;
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte, std::deque<std::uint8_t>& keys) const {
    if (!plain_ || gathered_ > kMaxGathered) return;
    if (const std::uint8_t scan = letter_key(final_byte); scan != 0) {
        extended(keys, scan);
    } else if (const std::uint8_t c = keypad_character(final_byte); c != 0) {
        keys.push_back(c);
    }
}

}  // namespace ahn::console
