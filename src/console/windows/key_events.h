// A console key event -> the bytes the PC keyboard gives getch.  Pure: the
// event's fields are copied into KeyEvent by the caller, so that the rules
// build and are tested on any platform.
#pragma once

#include <cstdint>
#include <deque>

namespace ahn::console::windows {

// The fields of a Windows KEY_EVENT_RECORD that decide the key, with the
// console API's own values.
struct KeyEvent {
    bool key_down = true;
    std::uint16_t repeat_count = 1;
    std::uint16_t virtual_key = 0;   // wVirtualKeyCode
    std::uint16_t scan_code = 0;     // wVirtualScanCode
    char16_t character = 0;          // uChar.UnicodeChar; 0 when the key has none
    std::uint32_t control_keys = 0;  // dwControlKeyState
};

// The dwControlKeyState bits the rules read.
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;

// Appends the PC bytes for the event: a character gives its code page 437
// byte (none when the code page lacks it); a key without a character, or any
// key with Alt held, gives 0 and its scan code (the PC's 120-131 for Alt with
// the top row's 1 to =); Escape gives 27.  A key going up, or a modifier
// pressed alone, gives nothing.
void append_pc_keys(const KeyEvent& event, std::deque<std::uint8_t>& keys);

}  // namespace ahn::console::windows
