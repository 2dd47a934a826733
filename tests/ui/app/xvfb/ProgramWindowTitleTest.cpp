// The window titles as the X server holds them, which is what a window
// manager shows: the program's own text, nothing added by the toolkit.
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {
namespace {

using namespace std::chrono_literals;

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    // The 0 asks the server to create the atom if it does not exist yet. The reply is allocated
    // with malloc, hence std::free, and a failed request yields XCB_ATOM_NONE.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The UTF-8 names (_NET_WM_NAME) of the top-level windows of the display.
std::vector<std::string> TopLevelNames() {
    std::vector<std::string> names;
    // xcb_connect takes the display from the environment and returns an object even when it fails,
    // so the error is queried separately and the disconnect below runs in both cases.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
        const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        // Without a tree the count is 0, so the null children pointer is never read.
        const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        for (int i = 0; i < count; ++i) {
            // The length is in 32-bit units, so 1024 allows 4096 bytes of name. A window without
            // the property, or with one of another type, gives an empty value and is skipped, as
            // is one that closed since the tree was read.
            const xcb_get_property_cookie_t cookie =
                xcb_get_property(connection, 0, children[i], netName, utf8, 0, 1024);
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
                xcb_get_property_reply(connection, cookie, nullptr), &std::free);
            // The value has no terminating zero, so the string is built from its length.
            if (property && xcb_get_property_value_length(property.get()) > 0)
                names.emplace_back(static_cast<const char*>(xcb_get_property_value(property.get())),
                                   static_cast<size_t>(xcb_get_property_value_length(property.get())));
        }
    }
    xcb_disconnect(connection);
    return names;
}

TEST(ProgramWindowTitle, TheMainWindowsTitleIsTheProgramsTextAlone) {
    test::TempFolder folder;
    test::LayOutProgramFolder(folder, true, VELMORAN_PROGRAM);
    const pid_t child = test::StartProgram(folder);
    // A pid that is not positive names no single process, so the test stops before it waits for or
    // ends one.
    ASSERT_GT(child, 0);
    std::string title;
    const bool shown = test::WaitFor(
        [&] {
            // Each poll lists the windows afresh. Matching by prefix also accepts a title with
            // something appended, which the comparison at the end then rejects.
            for (const std::string& name : TopLevelNames())
                if (name.starts_with("Velmoran - ")) title = name;
            return !title.empty();
        },
        30s);
    // The program is ended before the title is asserted, so a window that never appeared does not
    // leave the process running.
    int status = -1;
    EXPECT_TRUE(test::EndProgram(child, status));
    ASSERT_TRUE(shown) << testing::PrintToString(TopLevelNames());
    EXPECT_EQ(title, "Velmoran - Z80 + TMS9918 demonstration");
}

} // namespace
} // namespace velmoran
