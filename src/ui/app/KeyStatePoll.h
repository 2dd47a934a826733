// The keys the main window's key timer polls: the two sides of Shift and
// Ctrl, and Print Screen, whose key events the host does not reliably pass
// on (a desktop's screenshot shortcut takes Print before any window sees
// it). The poll reads the keyboard's own state from the window system; the
// main window reads it every tick and the computer drops unchanged states.
// Tests give the window a poll of their own.
#pragma once

#include "ui/app/HostKeys.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace velmoran {

inline constexpr std::array<uint16_t, 5> kPolledKeys = {vkLeftShift, vkRightShift, vkLeftControl,
                                                        vkRightControl, vkPrintScreen};
using tPolledKeyStates = std::array<bool, kPolledKeys.size()>;

class tKeyStatePoll {
public:
    tKeyStatePoll() = default;
    virtual ~tKeyStatePoll() = default;
    tKeyStatePoll(const tKeyStatePoll&) = delete;
    tKeyStatePoll& operator=(const tKeyStatePoll&) = delete;

    // Whether each of kPolledKeys is held now; false, Down untouched, when
    // the window system does not tell.
    virtual bool Read(tPolledKeyStates& down) = 0;
};

// The X server's key state over the program's own connection; it tells
// nothing on another platform.
std::unique_ptr<tKeyStatePoll> MakeHostKeyStatePoll();

// The key codes of Connection's keyboard that give Keysym in any of their
// positions.
std::vector<uint8_t> X11KeycodesOf(xcb_connection_t* connection, uint32_t keysym);

} // namespace velmoran
