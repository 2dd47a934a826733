/*
 * Checks the two steps that take a host key to a machine. HostVirtualKey turns a key event's
 * keysym, scan code, Qt key and keypad flag into a 16-bit virtual key, and MapHostKey turns that
 * into the byte the machine gets, or refuses it. Tables give the expected results of each step
 * separately, and the last test goes through the whole 16-bit range for a code that must not
 * appear.
 */
#include "ui/app/HostKeys.h"

#include <Qt>
#include <gtest/gtest.h>

#include <optional>

namespace velmoran {
namespace {

// Folds MapHostKey's result and its out parameter into one value, empty for a refused key: 8 gives
// 8, 122 gives nothing.
std::optional<int> Mapped(uint16_t virtualKey) {
    uint8_t code = 0;
    if (!MapHostKey(virtualKey, code)) return std::nullopt;
    return code;
}

// X11 keysyms and evdev codes (the native scan code is the evdev code + 8).
constexpr uint32_t kEvdev = 8;

TEST(HostKeys, KeysAreNamedByMeaningWhereItMattersAndByPlaceElsewhere) {
    struct Case {
        const char* what;
        // In order: keysym, native scan code, Qt key, keypad flag. The Cyrillic A has scan code 30
        // + 8 = 38 and still gives 'A'. Keypad 8 with Num Lock off and grey Up share Qt::Key_Up,
        // yet must give 104 and 38. Synthetic events have no native codes, so the Qt key and the
        // flag decide.
        tHostKey key;
        uint16_t virtualKey;
    };
    const Case cases[] = {
        {"right Shift", {0xFFE2, kEvdev + 54, Qt::Key_Shift, false}, vkRightShift},
        {"left Ctrl", {0xFFE3, kEvdev + 29, Qt::Key_Control, false}, vkLeftControl},
        {"right Alt", {0xFFEA, kEvdev + 100, Qt::Key_Alt, false}, vkRightAlt},
        {"AltGr", {0xFE03, kEvdev + 100, Qt::Key_AltGr, false}, vkRightAlt},
        {"keypad Enter", {0xFF8D, kEvdev + 96, Qt::Key_Enter, true}, vkKeypadEnter},
        {"main Enter", {0xFF0D, kEvdev + 28, Qt::Key_Return, false}, vkReturn},
        {"keypad 8, Num Lock on", {0xFFB8, kEvdev + 72, Qt::Key_8, true}, 104},
        {"keypad 8, Num Lock off", {0xFF97, kEvdev + 72, Qt::Key_Up, true}, 104},
        {"keypad 5, Num Lock off", {0xFF9D, kEvdev + 76, Qt::Key_Clear, true}, 101},
        {"keypad point, Num Lock off", {0xFF9F, kEvdev + 83, Qt::Key_Delete, true}, 110},
        {"grey Up", {0xFF52, kEvdev + 103, Qt::Key_Up, false}, 38},
        {"Print", {0xFF61, kEvdev + 99, Qt::Key_Print, false}, 44},
        {"left Super", {0xFFEB, kEvdev + 125, Qt::Key_Super_L, false}, vkLeftWindows},
        {"A with a Cyrillic layout", {0x6C6, kEvdev + 30, 0x424, false}, 'A'},
        {"Z with a German layout (Y there)", {'y', kEvdev + 44, Qt::Key_Y, false}, 'Z'},
        {"digit 1", {'1', kEvdev + 2, Qt::Key_1, false}, '1'},
        {"minus", {'-', kEvdev + 12, Qt::Key_Minus, false}, 189},
        {"the ISO key beside left Shift", {'<', kEvdev + 86, Qt::Key_Less, false}, 220},
        {"F12", {0xFFC9, kEvdev + 88, Qt::Key_F12, false}, vkF12},
        {"synthetic X", {0, 0, Qt::Key_X, false}, 'X'},
        {"synthetic keypad 3", {0, 0, Qt::Key_3, true}, 99},
        {"synthetic keypad Enter", {0, 0, Qt::Key_Enter, true}, vkKeypadEnter},
        {"synthetic Alt", {0, 0, Qt::Key_Alt, false}, vkLeftAlt},
        {"synthetic space", {0, 0, Qt::Key_Space, false}, 32},
        {"unknown", {0, 0, Qt::Key_VolumeUp, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HostVirtualKey(c.key), c.virtualKey);
    }
}

TEST(HostKeys, TheMachinesKeyCodes) {
    struct Case {
        // Codes such as 8 or 65 pass through unchanged, while 160 to 165 move up by 64: 160 gives
        // 224. 3341 does not fit in a byte and becomes 108, yet a plain 108 is refused.
        uint16_t virtualKey;
        std::optional<int> code;
    };
    const Case cases[] = {
        {8, 8},
        {9, 9},
        {13, 13},
        {19, 19},
        {20, 20},
        {27, 27},
        {32, 32},
        {33, 33},
        {40, 40},
        {44, 44},
        {45, 45},
        {46, 46},
        {48, 48},
        {57, 57},
        {65, 65},
        {90, 90},
        {96, 96},
        {105, 105},
        {106, 106},
        {107, 107},
        {109, 109},
        {110, 110},
        {111, 111},
        {112, 112},
        {121, 121},
        {144, 144},
        {145, 145},
        {160, 224},
        {161, 225},
        {162, 226},
        {163, 227},
        {164, 228},
        {165, 229},
        {189, 230},
        {187, 231},
        {219, 232},
        {221, 233},
        {186, 234},
        {188, 235},
        {190, 236},
        {220, 238},
        {191, 239},
        {222, 240},
        {192, 241},
        {3341, 108},
        // Never seen by a machine.
        {122, {}},
        {123, {}},
        {16, {}},
        {17, {}},
        {18, {}},
        {91, {}},
        {92, {}},
        {108, {}},
        {0, {}},
        {41, {}},
        {58, {}},
        {64, {}},
        {91, {}},
        {255, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Mapped(c.virtualKey), c.code) << c.virtualKey;
}

TEST(HostKeys, NoKeyGives237) {
    // The counter is wider than the key, as a 16-bit one would wrap from 0xFFFF to 0 and never end
    // the loop. A refused key is empty and so differs from 237.
    for (uint32_t virtualKey = 0; virtualKey <= 0xFFFF; ++virtualKey)
        EXPECT_NE(Mapped(static_cast<uint16_t>(virtualKey)), 237) << virtualKey;
}

} // namespace
} // namespace velmoran
