// A Wayland compositor of the test's own: weston's headless backend, listening in a runtime folder of its
// own, with no output shown anywhere and no input of its own. The programs a test starts in its session are
// given `session()` on top of their environment, and so run as a Wayland session's do. It is ended when this
// goes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/proc.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class Compositor {
public:
    // Starts it and waits (for a bounded while of real time) until it takes connections; `up()` tells whether
    // it does, and `why()` why not (its own words, where it wrote any).
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool up() const { return up_; }
    const std::string& why() const { return why_; }

    // The variables of a program in its session: its runtime folder, its display and the session's type. A
    // GTK app is drawn there when GDK_BACKEND is "wayland" too (the display tests' session names X11).
    std::vector<std::pair<std::string, std::string>> session() const;

private:
    TempDir runtime_;
    base::proc::Started started_;
    bool up_ = false;
    std::string why_;
};

}  // namespace test_support
