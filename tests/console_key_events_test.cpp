// The Windows console's key events as the PC's getch bytes: the events are
// written as the console (and wine's console) reports them.
#include "console/windows/key_events.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace ahn::console::windows {
namespace {

// Virtual key codes and control key state bits as the console API has them.
constexpr std::uint16_t kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkCapital = 0x14;
constexpr std::uint16_t kVkEscape = 0x1B, kVkUp = 0x26, kVkDelete = 0x2E, kVkF1 = 0x70, kVkF12 = 0x7B;
constexpr std::uint16_t kVkLeftControl = 0xA2, kVkLeftWin = 0x5B, kVkNumLock = 0x90;
constexpr std::uint32_t kEnhanced = 0x0100, kShift = 0x0010, kNumLockOn = 0x0020;
// These three are taken from the header under test, while the other bits are written out here.
constexpr std::uint32_t kLeftAlt = kLeftAltPressed, kRightAlt = kRightAltPressed, kLeftCtrl = kLeftCtrlPressed;

// Starts with an empty queue for each event, so no bytes carry over between cases. The bytes
// become ints so that a failure prints numbers, not characters.
std::vector<int> keys_for(const KeyEvent& event) {
    std::deque<std::uint8_t> keys;
    append_pc_keys(event, keys);
    return {keys.begin(), keys.end()};
}

// A press with a repeat count of 1. Releases and other counts are written out as a full KeyEvent
// in the table.
KeyEvent down(std::uint16_t vk, std::uint16_t scan, char16_t character, std::uint32_t control = 0) {
    return KeyEvent{true, 1, vk, scan, character, control};
}

// An empty keys list is a claim of its own: the event must add nothing, not even a zero byte.
struct Case {
    const char* what;
    KeyEvent event;
    std::vector<int> keys;
};

TEST(ConsoleKeyEvents, GiveThePcBytes) {
    const Case cases[] = {
        {"a letter", down('A', 30, u'a'), {'a'}},
        {"a shifted letter", down('A', 30, u'A', kShift), {'A'}},
        {"the 2 of the information page", down('2', 3, u'2'), {'2'}},
        {"the 8 on the keypad with Num Lock", down(0x68, 72, u'8', kNumLockOn), {'8'}},
        {"Enter", down(kVkReturn, 28, u'\r'), {13}},
        {"a character of the code page", down(0xDE, 40, u'\u00e9'), {130}},
        {"a box-drawing character", down(0, 0, u'\u2592'), {177}},
        {"a character the code page lacks", down(0x45, 18, u'\u20ac', kRightAlt | kLeftCtrl), {}},
        {"half of a character beyond the code page", down(0, 0, u'\xd83d'), {}},
        {"Ctrl-C is a key", down('C', 46, u'\x03', kLeftCtrl), {3}},
        {"Up, grey", down(kVkUp, 72, 0, kEnhanced), {0, 72}},
        {"Up on the keypad without Num Lock", down(kVkUp, 72, 0), {0, 72}},
        {"Delete", down(kVkDelete, 83, 0, kEnhanced), {0, 83}},
        {"F1", down(kVkF1, 59, 0), {0, 59}},
        {"F12", down(kVkF12, 88, 0), {0, 88}},
        {"Alt+M", down('M', 50, u'm', kLeftAlt), {0, 50}},
        {"Alt+M with the right Alt", down('M', 50, u'm', kRightAlt), {0, 50}},
        {"Alt+1 as the PC gives it", down('1', 2, u'1', kLeftAlt), {0, 120}},
        {"Alt+0 as the PC gives it", down('0', 11, u'0', kLeftAlt), {0, 129}},
        {"AltGr types a character", down('Q', 16, u'@', kRightAlt | kLeftCtrl), {'@'}},
        {"Escape with its character", down(kVkEscape, 1, u'\x1b'), {27}},
        {"Escape without one, as under wine", down(kVkEscape, 1, 0), {27}},
        {"Escape with Alt held", down(kVkEscape, 1, 0, kLeftAlt), {27}},
        {"Shift alone", down(kVkShift, 42, 0, kShift), {}},
        {"Ctrl alone", down(kVkControl, 29, 0, kLeftCtrl), {}},
        {"the left Ctrl alone, by its own code", down(kVkLeftControl, 29, 0, kLeftCtrl), {}},
        {"Alt alone", down(kVkMenu, 56, 0, kLeftAlt), {}},
        {"Caps Lock", down(kVkCapital, 58, 0), {}},
        {"Num Lock", down(kVkNumLock, 69, 0, kEnhanced), {}},
        {"the Windows key", down(kVkLeftWin, 91, 0, kEnhanced), {}},
        {"a key without a scan code or character", down(0xFF, 0, 0), {}},
        {"a key going up", KeyEvent{false, 1, 'A', 30, u'a', 0}, {}},
        {"Alt going up after Alt+0233 on the keypad", KeyEvent{false, 1, kVkMenu, 56, u'\u00e9', 0}, {130}},
        {"Alt going up after Alt+M", KeyEvent{false, 1, kVkMenu, 56, 0, 0}, {}},
        {"a held key, repeated", KeyEvent{true, 3, '2', 3, u'2', 0}, {'2', '2', '2'}},
        {"a held arrow, repeated", KeyEvent{true, 2, kVkUp, 72, 0, kEnhanced}, {0, 72, 0, 72}},
        {"a repeat count of 0 still one key", KeyEvent{true, 0, '8', 9, u'8', 0}, {'8'}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the loop reports the same source line for the
        // whole table.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keys_for(c.event), c.keys);
    }
}

}  // namespace
}  // namespace ahn::console::windows
