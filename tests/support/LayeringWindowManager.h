// The one rule of a desktop's window manager that decides which window of a
// program hides which: a window that asks to stay on top (_NET_WM_STATE_ABOVE)
// lies above every window that does not, and a window mapped or raised goes
// to the top of its layer. The test's X server has no window manager; this
// one keeps that rule on a thread of its own while it lives, and does
// nothing else (no frames, no focus). Needs $DISPLAY with no other manager.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmoran::test {

class LayeringWindowManager {
public:
    LayeringWindowManager() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        state_ = atom("_NET_WM_STATE");
        above_ = atom("_NET_WM_STATE_ABOVE");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const xcb_void_cookie_t cookie =
            xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            return;
        }
        managing_ = true;
        thread_ = std::thread([this] { run(); });
    }
    ~LayeringWindowManager() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(connection_);
    }
    LayeringWindowManager(const LayeringWindowManager&) = delete;
    LayeringWindowManager& operator=(const LayeringWindowManager&) = delete;

    // False when another client manages the windows already.
    bool Managing() const { return managing_; }

private:
    using tReply = std::unique_ptr<void, decltype(&std::free)>;

    xcb_atom_t atom(const char* name) {
        const tReply reply(
            xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    bool staysOnTop(xcb_window_t window) {
        const tReply reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, state_, XCB_ATOM_ATOM, 0, 32), nullptr),
            &std::free);
        if (!reply) return false;
        auto* property = static_cast<xcb_get_property_reply_t*>(reply.get());
        const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(property));
        const int count = xcb_get_property_value_length(property) / 4;
        return std::find(states, states + count, above_) != states + count;
    }

    void raise(xcb_window_t window) {
        const uint32_t mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }

    // Raises Window, then every window of the upper layer above it, in the
    // order they lie.
    void raiseInLayer(xcb_window_t window) {
        raise(window);
        const tReply tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr),
                          &std::free);
        if (!tree) return;
        auto* reply = static_cast<xcb_query_tree_reply_t*>(tree.get());
        const xcb_window_t* children = xcb_query_tree_children(reply);
        const std::vector<xcb_window_t> stack(children, children + xcb_query_tree_children_length(reply));
        if (staysOnTop(window)) return;
        for (const xcb_window_t other : stack)
            if (other != window && staysOnTop(other)) raise(other);
    }

    void configure(const xcb_configure_request_event_t& request) {
        std::vector<uint32_t> values;
        uint16_t mask = 0;
        const auto add = [&](uint16_t bit, uint32_t value) {
            if (request.value_mask & bit) {
                mask |= bit;
                values.push_back(value);
            }
        };
        add(XCB_CONFIG_WINDOW_X, static_cast<uint32_t>(request.x));
        add(XCB_CONFIG_WINDOW_Y, static_cast<uint32_t>(request.y));
        add(XCB_CONFIG_WINDOW_WIDTH, request.width);
        add(XCB_CONFIG_WINDOW_HEIGHT, request.height);
        add(XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width);
        if (mask != 0) xcb_configure_window(connection_, request.window, mask, values.data());
        if (request.value_mask & XCB_CONFIG_WINDOW_STACK_MODE) raiseInLayer(request.window);
    }

    void run() {
        pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_.load() && xcb_connection_has_error(connection_) == 0) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                ::poll(&wait, 1, 10);
                continue;
            }
            switch (event->response_type & 0x7F) {
            case XCB_MAP_REQUEST: {
                const xcb_window_t window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
                xcb_map_window(connection_, window);
                raiseInLayer(window);
                break;
            }
            case XCB_CONFIGURE_REQUEST:
                configure(*reinterpret_cast<xcb_configure_request_event_t*>(event));
                break;
            default: break;
            }
            std::free(event);
            xcb_flush(connection_);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t state_ = XCB_ATOM_NONE;
    xcb_atom_t above_ = XCB_ATOM_NONE;
    bool managing_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace velmoran::test
