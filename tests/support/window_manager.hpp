// A window manager on the test's X display (Openbox, with its stock settings and theme), for the display
// tests that need one: it decorates and moves the apps' windows, lists them (_NET_CLIENT_LIST) and names the
// one the member works in (_NET_ACTIVE_WINDOW), giving the focus to a window clicked into. Asked for, a
// compositor (xcompmgr) blends the windows too, so that see-through windows are seen through. Both are ended
// when this goes.
#pragma once

#include <optional>

#include "base/proc.hpp"

namespace test_support {

class WindowManager {
public:
    enum class Compositor { none, blending };

    // Starts it and waits (for a bounded while of real time) until it manages the screen, and the compositor
    // until it blends; `up()` tells whether they do.
    explicit WindowManager(Compositor compositor = Compositor::none);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool up() const { return up_; }

private:
    base::proc::Started started_;
    std::optional<base::proc::Started> compositor_;
    bool up_ = false;
};

}  // namespace test_support
