#include "support/window_manager.hpp"

#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "support/processes.hpp"

namespace test_support {

using namespace std::chrono_literals;

namespace {

// Whether a compositor holds the screen's selection, as toolkits ask before they make windows see-through.
bool blending() {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection{xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect};
    if (xcb_connection_has_error(connection.get())) return false;
    constexpr std::string_view kSelection = "_NET_WM_CM_S0";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom{
        xcb_intern_atom_reply(connection.get(),
                              xcb_intern_atom(connection.get(), 0, kSelection.size(), kSelection.data()),
                              nullptr),
        &std::free};
    if (!atom) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner{
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), atom->atom),
                                      nullptr),
        &std::free};
    return owner && owner->owner != XCB_NONE;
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
    });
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
