// What macOS lets this program do to other apps and to the screen: the Accessibility trust and the
// screen-capture access the agent's acts and its presence report depend on.
#pragma once

#include "mac/installed.hpp"

namespace mac {

struct Permissions {
    virtual ~Permissions() = default;
    // Whether the member trusted this program for Accessibility.
    virtual bool trusted() = 0;
    // Whether the member allowed this program to record the screen.
    virtual bool screen_capture() = 0;
    // Makes the system show its own Accessibility prompt for this program (and list it in the Accessibility
    // pane) when it is not trusted yet; the answer comes later, through `trusted`.
    virtual void ask_trusted() = 0;
    // Makes the system ask the member, once, to let this program record the screen (and list it in the
    // Screen Recording pane) when it may not yet; the answer comes later, through `screen_capture`.
    virtual void ask_screen_capture() = 0;
};

template <>
std::unique_ptr<Permissions> built_in<Permissions>();

inline Permissions& permissions() {
    return Slot<Permissions>::get();
}

}  // namespace mac
