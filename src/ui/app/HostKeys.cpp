#include "ui/app/HostKeys.h"

#include <Qt>

#include <array>
#include <utility>

namespace velmoran {

namespace {

// X11 keysyms whose meaning the scan code does not tell: the keypad reads
// differently with Num Lock on and off, and the modifiers have two sides.
constexpr std::pair<uint32_t, uint16_t> kKeysyms[] = {
    {0xFFE1, vkLeftShift},
    {0xFFE2, vkRightShift},
    {0xFFE3, vkLeftControl},
    {0xFFE4, vkRightControl},
    {0xFFE9, vkLeftAlt},
    {0xFFEA, vkRightAlt},
    {0xFE03, vkRightAlt}, // AltGr
    {0xFFE7, vkLeftWindows},
    {0xFFEB, vkLeftWindows},
    {0xFFEC, 92}, // Meta_L, Super_L, Super_R
    {0xFF8D, vkKeypadEnter},
    {0xFF61, 44}, // KP_Enter, Print
    // Keypad with Num Lock on: KP_0 .. KP_9, then the operators.
    {0xFFB0, 96},
    {0xFFB1, 97},
    {0xFFB2, 98},
    {0xFFB3, 99},
    {0xFFB4, 100},
    {0xFFB5, 101},
    {0xFFB6, 102},
    {0xFFB7, 103},
    {0xFFB8, 104},
    {0xFFB9, 105},
    {0xFFAA, 106},
    {0xFFAB, 107},
    {0xFFAD, 109},
    {0xFFAE, 110},
    {0xFFAC, 110},
    {0xFFAF, 111},
    // Keypad with Num Lock off: its keys still reach the machine as the
    // keypad digits and point, unlike the grey keys of the same meaning.
    {0xFF95, 103},
    {0xFF96, 100},
    {0xFF97, 104},
    {0xFF98, 102},
    {0xFF99, 98},
    {0xFF9A, 105},
    {0xFF9B, 99},
    {0xFF9C, 97},
    {0xFF9D, 101},
    {0xFF9E, 96},
    {0xFF9F, 110},
    // The grey keys and the function keys.
    {0xFF50, 36},
    {0xFF51, 37},
    {0xFF52, 38},
    {0xFF53, 39},
    {0xFF54, 40},
    {0xFF55, 33},
    {0xFF56, 34},
    {0xFF57, 35},
    {0xFF63, 45},
    {0xFFFF, 46},
    {0xFF13, 19},
    {0xFFE5, 20},
    {0xFF7F, 144},
    {0xFF14, 145},
    {0xFFBE, 112},
    {0xFFBF, 113},
    {0xFFC0, 114},
    {0xFFC1, 115},
    {0xFFC2, 116},
    {0xFFC3, 117},
    {0xFFC4, 118},
    {0xFFC5, 119},
    {0xFFC6, 120},
    {0xFFC7, 121},
    {0xFFC8, vkF11},
    {0xFFC9, vkF12},
};

// Virtual keys of the main block by evdev code (the X11 scan code less 8).
constexpr std::array<uint16_t, 87> kEvdevKeys = [] {
    std::array<uint16_t, 87> keys{};
    keys[1] = 27; // Esc
    for (int digit = 1; digit <= 9; ++digit) keys[1 + digit] = static_cast<uint16_t>('0' + digit);
    keys[11] = '0';
    keys[12] = 189; // minus
    keys[13] = 187; // equals
    keys[14] = 8;   // Backspace
    keys[15] = vkTab;
    const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int starts[] = {16, 30, 44};
    for (int row = 0; row < 3; ++row)
        for (int i = 0; rows[row][i] != 0; ++i) keys[starts[row] + i] = static_cast<uint16_t>(rows[row][i]);
    keys[26] = 219; // [
    keys[27] = 221; // ]
    keys[28] = vkReturn;
    keys[39] = 186; // ;
    keys[40] = 222; // '
    keys[41] = 192; // `
    keys[43] = 220; // backslash
    keys[51] = 188; // ,
    keys[52] = 190; // .
    keys[53] = 191; // /
    keys[57] = 32;  // Space
    keys[86] = 220; // the second backslash key of ISO keyboards
    return keys;
}();
constexpr uint32_t kEvdevOffset = 8;

uint16_t FromQtKey(int key, bool keypad) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>(96 + key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Enter:
        case Qt::Key_Return: return vkKeypadEnter;
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<uint16_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<uint16_t>(112 + key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    // Without a native code the side is unknown: the left one.
    case Qt::Key_Shift: return vkLeftShift;
    case Qt::Key_Control: return vkLeftControl;
    case Qt::Key_Alt: return vkLeftAlt;
    case Qt::Key_AltGr: return vkRightAlt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return vkLeftWindows;
    case Qt::Key_Minus: return 189;
    case Qt::Key_Equal: return 187;
    case Qt::Key_BracketLeft: return 219;
    case Qt::Key_BracketRight: return 221;
    case Qt::Key_Semicolon: return 186;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Period: return 190;
    case Qt::Key_Backslash: return 220;
    case Qt::Key_Slash: return 191;
    case Qt::Key_Apostrophe: return 222;
    case Qt::Key_QuoteLeft: return 192;
    default: return 0;
    }
}

} // namespace

uint16_t HostVirtualKey(const tHostKey& key) {
    for (const auto& [keysym, virtualKey] : kKeysyms)
        if (keysym == key.Keysym) return virtualKey;
    if (key.ScanCode >= kEvdevOffset && key.ScanCode - kEvdevOffset < kEvdevKeys.size()) {
        const uint16_t virtualKey = kEvdevKeys[key.ScanCode - kEvdevOffset];
        if (virtualKey != 0) return virtualKey;
    }
    // Only a synthetic event lacks both native codes; a real key without a
    // place in the tables still has its meaning.
    return FromQtKey(key.QtKey, key.Keypad);
}

bool MapHostKey(uint16_t virtualKey, uint8_t& code) {
    const auto same = [&] {
        code = static_cast<uint8_t>(virtualKey);
        return true;
    };
    switch (virtualKey) {
    case 8:
    case 9:
    case 13:
    case 19:
    case 20:
    case 27:
    case 32:
    case 44:
    case 45:
    case 46:
    case 109:
    case 110:
    case 111:
    case 144:
    case 145: return same();
    case vkKeypadEnter: code = 108; return true;
    case 189: code = 230; return true;
    case 187: code = 231; return true;
    case 219: code = 232; return true;
    case 221: code = 233; return true;
    case 186: code = 234; return true;
    case 188: code = 235; return true;
    case 190: code = 236; return true;
    case 220: code = 238; return true;
    case 191: code = 239; return true;
    case 222: code = 240; return true;
    case 192: code = 241; return true;
    default: break;
    }
    if ((virtualKey >= 33 && virtualKey <= 40) || (virtualKey >= 48 && virtualKey <= 57) ||
        (virtualKey >= 65 && virtualKey <= 90) || (virtualKey >= 96 && virtualKey <= 107) ||
        (virtualKey >= 112 && virtualKey <= 121))
        return same();
    if (virtualKey >= vkLeftShift && virtualKey <= vkRightAlt) {
        code = static_cast<uint8_t>(0xE0 + virtualKey - vkLeftShift);
        return true;
    }
    return false;
}

} // namespace velmoran
