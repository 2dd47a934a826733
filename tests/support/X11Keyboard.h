// The keyboard of the test's X server as a user's fingers work it: keys go
// down and up in the server itself (the XTEST extension), so the server's
// key state changes and the key event goes where the server sends it, to
// the window with the input focus or to a client that took the key. Also
// the X server's stacking of the top-level windows. Needs $DISPLAY.
#pragma once

#include "ui/app/KeyStatePoll.h"

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace velmoran::test {

class X11Keyboard {
public:
    X11Keyboard() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~X11Keyboard() { xcb_disconnect(connection_); }
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    bool Press(uint32_t keysym) { return fake(kKeyPress, keysym); }
    bool Release(uint32_t keysym) { return fake(kKeyRelease, keysym); }

    // Takes Keysym's key (without modifiers) for this client, as a
    // desktop's shortcut takes Print: no other client gets its events.
    bool Grab(uint32_t keysym) {
        const std::vector<uint8_t> keycodes = X11KeycodesOf(connection_, keysym);
        for (const uint8_t keycode : keycodes) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 1, root_, 0, keycode,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                std::free(error);
                return false;
            }
        }
        return !keycodes.empty();
    }

    // The top-level windows from the bottom of the stack to its top.
    std::vector<uint32_t> Stacking() {
        std::vector<uint32_t> windows;
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr), &std::free);
        if (!tree) return windows;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        return windows;
    }

    // Whether Upper lies above Lower in the stack (both top-level windows).
    bool Above(uint32_t upper, uint32_t lower) {
        const std::vector<uint32_t> stack = Stacking();
        const auto u = std::find(stack.begin(), stack.end(), upper);
        const auto l = std::find(stack.begin(), stack.end(), lower);
        return u != stack.end() && l != stack.end() && u > l;
    }

    // The window that has the input focus.
    uint32_t Focus() {
        const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr), &std::free);
        return focus ? focus->focus : 0;
    }

private:
    static constexpr uint8_t kKeyPress = 2;
    static constexpr uint8_t kKeyRelease = 3;

    // XTEST's FakeInput: the key goes down or up as if typed.
    struct tFakeInput {
        uint8_t majorOpcode;
        uint8_t minorOpcode;
        uint16_t length;
        uint8_t type;
        uint8_t detail;
        uint8_t pad0[2];
        uint32_t time;
        uint32_t root;
        uint8_t pad1[8];
        int16_t rootX;
        int16_t rootY;
        uint8_t pad2[7];
        uint8_t deviceId;
    };
    static_assert(sizeof(tFakeInput) == 36);

    bool fake(uint8_t type, uint32_t keysym) {
        const std::vector<uint8_t> keycodes = X11KeycodesOf(connection_, keysym);
        if (keycodes.empty()) return false;
        static xcb_extension_t xtest = {"XTEST", 0};
        const xcb_protocol_request_t request = {1, &xtest, 2, 1};
        tFakeInput input{};
        input.type = type;
        input.detail = keycodes.front();
        input.root = root_;
        iovec parts[4];
        parts[2].iov_base = &input;
        parts[2].iov_len = sizeof(input);
        const xcb_void_cookie_t cookie{
            xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &request)};
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

} // namespace velmoran::test
