/*
 * Connects to an X server as a separate client and drives it with XTest fake input. The
 * constructor records the first screen's root window, which every fake event, the grab and the
 * tree and pointer queries then target. Each press and release is flushed at once. tap, click and
 * sync also wait on a reply round trip, so a test sees what the server did before it checks.
 */
#include "tests/support/x11/XClient.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <vector>

namespace twinlantern::testing {

// xcb_connect hands back a connection object even when connecting fails; root_ then stays 0 and
// connected() reports the error.
XClient::XClient(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) == 0) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
}

XClient::~XClient() {
    xcb_disconnect(connection_);
}

bool XClient::connected() const {
    return xcb_connection_has_error(connection_) == 0;
}

void XClient::press(std::uint8_t keycode) {
    // The flush sends the request without waiting for the server to handle it; sync does the
    // waiting.
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(connection_);
}

void XClient::release(std::uint8_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(connection_);
}

// tap({controlKey, kKey}) presses Control then K, and releases K then Control, as a chord is
// typed.
void XClient::tap(std::initializer_list<std::uint8_t> keys) {
    for (auto key : keys) {
        press(key);
    }
    // Copied into a vector so the keys can be walked backwards.
    std::vector<std::uint8_t> reversed(keys);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        release(*it);
    }
    sync();
}

void XClient::click(int x, int y) {
    // XTest reads a motion with detail 0 as absolute, so the pointer lands at (x, y) on the root;
    // the coordinates are narrowed to the 16-bit fields the request carries.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    // Button 1 is the left button.
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
    sync();
}

std::vector<xcb_window_t> XClient::stacking() {
    std::vector<xcb_window_t> windows;
    // The X protocol lists a window's children bottom to top; a failed query leaves the result
    // empty.
    auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (reply != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(reply);
        windows.assign(children, children + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return windows;
}

void XClient::sync() {
    // GetInputFocus is a cheap request that has a reply, and the server answers requests in order,
    // so once its reply arrives every earlier request has been handled.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool XClient::grab(std::uint8_t keycode, std::uint16_t modifiers) {
    // The checked form lets xcb_request_check wait for an error, such as the one for a key another
    // client already grabbed.
    auto cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers, keycode,
                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr && connected();
}

std::uint16_t XClient::lockState() {
    auto* reply =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    // The mask holds the modifier and button state; it is 0 when the query fails.
    std::uint16_t mask = reply != nullptr ? reply->mask : 0;
    std::free(reply);
    return mask;
}

} // namespace twinlantern::testing
