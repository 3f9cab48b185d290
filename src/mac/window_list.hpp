// The window server's list of windows: which app owns each, its layer, where it lies and what it is called.
// The working frame reads the windows on screen to find the window an agent works in and to see what lies
// over it; a window picture looks among all of them, off-screen ones included, for the app's window to take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

// One window as the window server describes it; a value the server leaves out, or gives as something other
// than a number or a text, is nothing.
struct WindowInfo {
    std::optional<std::string> owner;  // the owning app's name
    std::optional<std::int64_t> pid;   // the owning process
    std::optional<std::int64_t> layer;
    // Bounds in points, origin at the top left of the main display, y downwards.
    std::optional<double> x, y, width, height;
    std::optional<std::int64_t> number;  // the window server's number for the window
    std::optional<std::string> title;
    std::optional<bool> on_screen;  // false for a minimised window or one on another desktop
};

struct WindowList {
    virtual ~WindowList() = default;
    // The windows on screen, desktop elements left out, front to back.
    virtual std::vector<WindowInfo> on_screen() = 0;
    // Every window, on screen or not, desktop elements included, front to back.
    virtual std::vector<WindowInfo> all() = 0;
};

template <>
std::unique_ptr<WindowList> built_in<WindowList>();

inline WindowList& window_list() {
    return Slot<WindowList>::get();
}

}  // namespace mac
