#include "support/window_manager.hpp"

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "support/processes.hpp"

namespace test_support {

using namespace std::chrono_literals;

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply{
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr),
        &std::free};
    return reply ? reply->atom : XCB_NONE;
}

// Whether a compositor holds the screen's selection, as toolkits ask before they make windows see-through.
bool blending() {
    Connection connection{xcb_connect(nullptr, nullptr), &xcb_disconnect};
    if (xcb_connection_has_error(connection.get())) return false;
    const xcb_atom_t selection = atom(connection.get(), "_NET_WM_CM_S0");
    if (selection == XCB_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner{
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), selection),
                                      nullptr),
        &std::free};
    return owner && owner->owner != XCB_NONE;
}

// Whether the manager lists the window among those it manages.
bool managed(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clients, xcb_window_t window) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> listed{
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, clients, XCB_ATOM_WINDOW, 0, 1024), nullptr),
        &std::free};
    if (!listed || listed->format != 32) return false;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(listed.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(listed.get())) / 4;
    return std::find(ids, ids + count, window) != ids + count;
}

// Whether the manager has come through its start: a window of ours, mapped, is taken and managed. Under load
// a map asked for while it was still starting waited unseen, the main window's among them, until some later
// request woke it; each look here asks again, so the probe itself never waits like that.
bool managing() {
    Connection connection{xcb_connect(nullptr, nullptr), &xcb_disconnect};
    if (xcb_connection_has_error(connection.get())) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    const xcb_atom_t clients = atom(connection.get(), "_NET_CLIENT_LIST");
    const xcb_window_t probe = xcb_generate_id(connection.get());
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const bool taken = eventually([&] {
        xcb_map_window(connection.get(), probe);
        xcb_flush(connection.get());
        return managed(connection.get(), screen->root, clients, probe);
    });
    xcb_destroy_window(connection.get(), probe);
    xcb_flush(connection.get());
    return taken;
}

void stop(base::proc::Started& started) {
    if (started.pid() == 0) return;
    started.signal(SIGTERM);
    if (!ends(started)) started.signal(SIGKILL);
    started.end();
}

}  // namespace

WindowManager::WindowManager(Compositor compositor) {
    // Its settings and theme from the machine's shared folders, which the desktop session hides from apps.
    auto started =
        base::proc::start({.program = "/usr/bin/openbox",
                           .args = {"--sm-disable"},
                           .env = {{"XDG_CONFIG_DIRS", "/etc/xdg"}, {"XDG_DATA_DIRS", "/usr/share"}},
                           .detached = true});
    if (!started) return;
    started_ = std::move(*started);
    up_ = eventually([] {
        const auto checked = base::proc::run(
            {.program = "/usr/bin/xprop", .args = {"-root", "_NET_SUPPORTING_WM_CHECK"}, .limit = 10s});
        return checked.ok() && checked.out.find("window id") != std::string::npos;
    }) && managing();
    if (!up_ || compositor == Compositor::none) return;
    auto blends = base::proc::start({.program = "/usr/bin/xcompmgr", .detached = true});
    up_ = blends.has_value();
    if (!up_) return;
    compositor_ = std::move(*blends);
    up_ = eventually(blending);
}

WindowManager::~WindowManager() {
    if (compositor_) stop(*compositor_);
    stop(started_);
}

}  // namespace test_support
