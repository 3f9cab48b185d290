// What the system says and does for the program's life in the menu bar beyond the desktop framework: whether
// the member asked for less motion on screen, and the rounded corners of a borderless panel.
#pragma once

#include <string_view>

#include "mac/installed.hpp"

namespace mac {

struct Presence {
    virtual ~Presence() = default;
    // Whether the member's accessibility settings ask for reduced motion.
    virtual bool reduce_motion() = 0;
    // Rounds the corners of the application's window of that label to `radius` points: transparent outside
    // the rounding, with the system's window shadow. Nothing happens to a window the system does not draw.
    // On the main thread.
    virtual void round(std::string_view window, double radius) = 0;
};

template <>
std::unique_ptr<Presence> built_in<Presence>();

inline Presence& presence() {
    return Slot<Presence>::get();
}

}  // namespace mac
