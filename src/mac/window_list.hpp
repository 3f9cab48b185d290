// The window server's list of the windows on screen: which app owns each, its layer and where it lies. The
// working frame reads it to find the window an agent works in and to see what lies over it.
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
};

struct WindowList {
    virtual ~WindowList() = default;
    // The windows on screen, desktop elements left out, front to back.
    virtual std::vector<WindowInfo> on_screen() = 0;
};

template <>
std::unique_ptr<WindowList> built_in<WindowList>();

inline WindowList& window_list() {
    return Slot<WindowList>::get();
}

}  // namespace mac
