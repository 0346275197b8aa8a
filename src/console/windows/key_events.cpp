// The rules that turn a Windows console key event into the PC's getch bytes.

#include "console/windows/key_events.h"

#include "console/cp437.h"

namespace ahn::console::windows {

namespace {

// The console API's virtual key codes for the keys that need a rule.
constexpr std::uint16_t kVkShift = 0x10;
constexpr std::uint16_t kVkControl = 0x11;
constexpr std::uint16_t kVkMenu = 0x12;  // Alt
constexpr std::uint16_t kVkPause = 0x13;
constexpr std::uint16_t kVkCapital = 0x14;
constexpr std::uint16_t kVkEscape = 0x1B;
constexpr std::uint16_t kVkLeftWin = 0x5B;
constexpr std::uint16_t kVkApps = 0x5D;
constexpr std::uint16_t kVkNumLock = 0x90;
constexpr std::uint16_t kVkScroll = 0x91;
constexpr std::uint16_t kVkLeftShift = 0xA0;
constexpr std::uint16_t kVkRightMenu = 0xA5;

// Keys that only change what other keys mean, or that the PC's BIOS never
// queued for getch.
bool is_modifier(std::uint16_t vk) {
    return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkPause || vk == kVkCapital ||
           (vk >= kVkLeftWin && vk <= kVkApps) || vk == kVkNumLock || vk == kVkScroll ||
           (vk >= kVkLeftShift && vk <= kVkRightMenu);
}

bool alt_held(std::uint32_t control_keys) {
    const bool alt = (control_keys & (kLeftAltPressed | kRightAltPressed)) != 0;
    // AltGr is reported as right Alt with left Ctrl; it types a character
    // (@ or { on many European layouts) rather than an Alt key.
    const bool alt_gr = (control_keys & kRightAltPressed) && (control_keys & kLeftCtrlPressed);
    return alt && !alt_gr;
}

// The PC gives Alt with the top row's 1 to = its own codes, 120 to 131, not
// the keys' scan codes 2 to 13.
std::uint16_t alt_code(std::uint16_t scan_code) {
    constexpr std::uint16_t kScanOne = 2, kScanEquals = 13, kAltOne = 120;
    if (scan_code < kScanOne || scan_code > kScanEquals) return scan_code;
    return static_cast<std::uint16_t>(kAltOne + (scan_code - kScanOne));
}

}  // namespace

void append_pc_keys(const KeyEvent& event, std::deque<std::uint8_t>& keys) {
    int first = -1;  // the byte, or 0 for a key sent as 0 and a code
    std::uint16_t code = event.scan_code;
    if (!event.key_down) {
        // A character typed as Alt and digits on the keypad arrives with the
        // Alt key's release.
        if (event.virtual_key != kVkMenu || event.character == 0) return;
        first = unicode_to_cp437(event.character);
    } else if (event.virtual_key == kVkEscape) {
        first = 27;  // wine sends it without a character
    } else if (is_modifier(event.virtual_key)) {
        return;
    } else if (alt_held(event.control_keys)) {
        code = alt_code(event.scan_code);
        first = 0;
    } else if (event.character == 0) {
        first = 0;
    } else if (event.character >= 0xD800 && event.character <= 0xDFFF) {
        return;  // half of a character beyond the code page's reach
    } else {
        first = unicode_to_cp437(event.character);
    }
    if (first < 0 || (first == 0 && (code == 0 || code > 0xFF))) return;
    const int repeats = event.repeat_count == 0 ? 1 : event.repeat_count;
    for (int i = 0; i < repeats; ++i) {
        keys.push_back(static_cast<std::uint8_t>(first));
        if (first == 0) keys.push_back(static_cast<std::uint8_t>(code));
    }
}

}  // namespace ahn::console::windows
