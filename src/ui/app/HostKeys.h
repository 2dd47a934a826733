// The host keyboard as the machines know it. Machine scripts receive byte
// key codes defined over the classic PC virtual-key codes, so a host key is
// first named by its virtual-key code (HostVirtualKey) and then mapped to
// the machine's code (MapHostKey). The virtual-key code follows the key's
// meaning where it matters (left or right modifier, keypad with or without
// Num Lock) and the physical key elsewhere, whatever the keyboard layout.
#pragma once

#include <cstdint>

namespace velmoran {

// Virtual-key codes the window treats specially.
enum tVirtualKey : uint16_t {
    vkTab = 9,
    vkReturn = 13,
    vkPrintScreen = 44,
    vkLeftWindows = 91,
    vkF10 = 121,
    vkF11 = 122,
    vkF12 = 123,
    vkLeftShift = 160,
    vkRightShift = 161,
    vkLeftControl = 162,
    vkRightControl = 163,
    vkLeftAlt = 164,
    vkRightAlt = 165,
    // A private code: the keypad's Enter, which has no code of its own.
    vkKeypadEnter = 0x0D0D,
};

// What the host tells of a key event: its X11 keysym and native scan code
// (both 0 for synthetic events), its Qt::Key and whether Qt saw it on the
// keypad.
struct tHostKey {
    uint32_t Keysym = 0;
    uint32_t ScanCode = 0;
    int QtKey = 0;
    bool Keypad = false;
};

// The virtual-key code of a host key; 0 when it has none. The keysym names
// the modifiers' sides, the keypad and Print; the scan code (X11's evdev
// code plus 8) names letters, digits and punctuation by their place, so a
// Russian layout still gives 'A' to 'Z'; Qt's key names the rest and every
// key of a synthetic event.
uint16_t HostVirtualKey(const tHostKey& key);

// The machine's key code of a virtual key; false, Code untouched, for keys
// the machines never see (F11, F12, the generic modifiers, the Windows keys).
// No key gives 237.
bool MapHostKey(uint16_t virtualKey, uint8_t& code);

} // namespace velmoran
