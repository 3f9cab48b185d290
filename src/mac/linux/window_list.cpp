// The window server's list from the X display (mac/linux/x11.hpp): its clients front to back, each owned by
// the process its _NET_WM_PID names and called by its WM_CLASS, at the layer its window type reads as, its
// place and size in pixels, its X window as its number. With no display there are no windows.
#include <memory>

#include "mac/linux/x11.hpp"
#include "mac/window_list.hpp"

namespace mac {
namespace {

WindowInfo info_of(const x11::Client& client) {
    WindowInfo info;
    if (!client.app_class.empty()) info.owner = client.app_class;
    info.pid = client.pid;
    info.layer = client.layer;
    info.x = client.x;
    info.y = client.y;
    info.width = client.width;
    info.height = client.height;
    info.number = client.id;
    if (!client.title.empty()) info.title = client.title;
    info.on_screen = client.on_screen;
    return info;
}

struct LinuxWindowList final : WindowList {
    std::vector<WindowInfo> on_screen() override {
        std::vector<WindowInfo> out;
        for (const auto& client : x11::clients()) {
            if (client.on_screen && !client.desktop) out.push_back(info_of(client));
        }
        return out;
    }
    std::vector<WindowInfo> all() override {
        std::vector<WindowInfo> out;
        for (const auto& client : x11::clients())
            out.push_back(info_of(client));
        return out;
    }
};

}  // namespace

template <>
std::unique_ptr<WindowList> built_in<WindowList>() {
    return std::make_unique<LinuxWindowList>();
}

}  // namespace mac
