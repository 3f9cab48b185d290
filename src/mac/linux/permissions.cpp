// What this build may do to other apps and to the screen. Reading and pressing in other apps is granted when
// the desktop's accessibility bus answers; where it does not, the member turns on the desktop's
// accessibility (the setting that starts its bus), and asking says so. Windows may be pictured on an X
// display; a Wayland session pictures another app's window only through the desktop's screenshot portal,
// which asks the member itself, so there it counts as granted while the portal answers, and asking without
// one says where windows would be pictured.
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "base/say.hpp"
#include "mac/linux/desktop.hpp"
#include "mac/linux/x11.hpp"
#include "mac/permissions.hpp"

namespace mac {
namespace {

constexpr std::string_view kNoBus =
    "[wenlox] other apps cannot be read or pressed: the desktop's accessibility bus does not answer. Turn "
    "on the desktop's accessibility (GNOME: gsettings set org.gnome.desktop.interface toolkit-accessibility "
    "true), or start at-spi-bus-launcher in the session, then switch This computer on again.\n";
constexpr std::string_view kNoDisplay =
    "[wenlox] other apps' windows cannot be pictured: they are pictured on an X display, or in a Wayland "
    "session through the desktop's screenshot portal (xdg-desktop-portal), and this session has neither.\n";

struct LinuxPermissions final : Permissions {
    bool trusted() override { return desktop::accessibility_bus(); }
    bool screen_capture() override {
        return x11::wayland_session() ? desktop::screenshot_portal() : x11::reachable();
    }
    void ask_trusted() override {
        if (!trusted()) base::say("{}", kNoBus);
    }
    void ask_screen_capture() override {
        if (!screen_capture()) base::say("{}", kNoDisplay);
    }
};

}  // namespace

template <>
std::unique_ptr<Permissions> built_in<Permissions>() {
    return std::make_unique<LinuxPermissions>();
}

}  // namespace mac
