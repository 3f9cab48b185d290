// The windows as the working frame and the window pictures see them: which of an app's windows a frame goes
// around, and which one a picture is taken of.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mac/window_list.hpp"

namespace computer::platform {

// One window of the window list, front to back as the window server gives them.
struct Seen {
    std::string owner;  // empty when the server names no owner
    std::int64_t pid = 0;
    std::int64_t layer = -1;                     // -1 when the server gives none
    double x = 0, y = 0, width = 0, height = 0;  // points, origin at the top left of the main display, y down
    std::int64_t number = 0;
    std::string title;       // empty when the server gives none
    bool on_screen = false;  // true only when the server says so

    bool operator==(const Seen&) const = default;
};

// The windows the frame can use: those with an owning process, a number and all four bounds, in their order.
std::vector<Seen> seen(const std::vector<::mac::WindowInfo>& windows);

// The windows on screen now, desktop elements left out.
std::vector<Seen> on_screen();
// Every window now, on screen or not.
std::vector<Seen> all();

// Windows this small, or narrower or lower, are palettes, pop-ups and the like, never framed.
inline constexpr double kFramedAtLeast = 200;

// The window a frame goes around for the app with this process id: its frontmost normal-layer window that is
// at least `kFramedAtLeast` points wide and high; nothing when it has none.
std::optional<Seen> front_among(std::span<const Seen> windows, std::int64_t pid);

// The window a picture of the app is taken of: among its normal-layer windows at least `kFramedAtLeast`
// points wide and high, the first one on screen, else (minimised, on another desktop) the first one at all;
// nothing when it has none.
std::optional<Seen> pictured_among(std::span<const Seen> windows, std::int64_t pid);

}  // namespace computer::platform
