// A window manager on the test's X display (Openbox, with its stock settings and theme), for the display
// tests that need one: it decorates and moves the apps' windows, lists them (_NET_CLIENT_LIST) and names the
// one the member works in (_NET_ACTIVE_WINDOW), giving the focus to a window clicked into. It is ended when
// this goes.
#pragma once

#include "base/proc.hpp"

namespace test_support {

class WindowManager {
public:
    // Starts it and waits (for a bounded while of real time) until it manages the screen; `up()` tells
    // whether it does.
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool up() const { return up_; }

private:
    base::proc::Started started_;
    bool up_ = false;
};

}  // namespace test_support
