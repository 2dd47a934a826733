/*
 * Reads from the X server which of the polled keys are held. MakeHostKeyStatePoll chooses the X11
 * poll when Qt has an X11 connection, and otherwise one that reports nothing. The X11 poll finds
 * each keysym's key codes once, when built, and every Read tests those codes in a fresh bit map.
 */
#include "ui/app/KeyStatePoll.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>

namespace velmoran {

namespace {

using tReply = std::unique_ptr<void, decltype(&std::free)>;

// The keysyms of the polled keys, in the order of kPolledKeys.
constexpr std::array<uint32_t, kPolledKeys.size()> kPolledKeysyms = {
    0xFFE1, // Shift_L
    0xFFE2, // Shift_R
    0xFFE3, // Control_L
    0xFFE4, // Control_R
    0xFF61, // Print
};

class tX11KeyStatePoll final : public tKeyStatePoll {
public:
    explicit tX11KeyStatePoll(xcb_connection_t* connection) : connection_(connection) {
        for (size_t i = 0; i < kPolledKeys.size(); ++i)
            keycodes_[i] = X11KeycodesOf(connection_, kPolledKeysyms[i]);
    }

    // One round trip: the server's bit map of every key held.
    bool Read(tPolledKeyStates& down) override {
        const tReply reply(xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr),
                           &std::free);
        // Leaving before the loop keeps Down untouched, as the interface promises.
        if (!reply) return false;
        const uint8_t* held = static_cast<const xcb_query_keymap_reply_t*>(reply.get())->keys;
        for (size_t i = 0; i < kPolledKeys.size(); ++i) {
            down[i] = false;
            // Key code 50 is bit 2 of byte 6. One held code is enough when several give the
            // keysym; a keysym without codes reads as not held.
            for (const uint8_t keycode : keycodes_[i])
                if ((held[keycode / 8] >> (keycode % 8)) & 1) down[i] = true;
        }
        return true;
    }

private:
    // Borrowed from Qt and not closed here, so it must outlive the poll.
    xcb_connection_t* connection_;
    std::array<std::vector<uint8_t>, kPolledKeys.size()> keycodes_;
};

class tSilentKeyStatePoll final : public tKeyStatePoll {
public:
    bool Read(tPolledKeyStates& /*down*/) override { return false; }
};

} // namespace

std::vector<uint8_t> X11KeycodesOf(xcb_connection_t* connection, uint32_t keysym) {
    std::vector<uint8_t> keycodes;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const uint8_t first = setup->min_keycode;
    // X key codes lie within 8 to 255, so the count is at most 248 and fits the request's byte.
    const int count = setup->max_keycode - first + 1;
    const tReply reply(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, first, static_cast<uint8_t>(count)), nullptr),
        &std::free);
    if (!reply) return keycodes;
    const auto* mapping = static_cast<const xcb_get_keyboard_mapping_reply_t*>(reply.get());
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKeycode = mapping->keysyms_per_keycode;
    // The reply holds perKeycode keysyms for each key code in turn: with 7 of them, key 2 starts
    // at index 14. The break lists a code once even if several positions hold the keysym.
    for (int key = 0; key < count; ++key)
        for (int position = 0; position < perKeycode; ++position)
            if (keysyms[key * perKeycode + position] == keysym) {
                keycodes.push_back(static_cast<uint8_t>(first + key));
                break;
            }
    return keycodes;
}

std::unique_ptr<tKeyStatePoll> MakeHostKeyStatePoll() {
    // Without an application object there is no connection to ask for, so calling this before Qt
    // starts gives the silent poll.
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 != nullptr && x11->connection() != nullptr)
        return std::make_unique<tX11KeyStatePoll>(x11->connection());
    return std::make_unique<tSilentKeyStatePoll>();
}

} // namespace velmoran
