#include "support/window_manager.hpp"

#include <signal.h>

#include <chrono>

#include "support/processes.hpp"

namespace test_support {

using namespace std::chrono_literals;

WindowManager::WindowManager() {
    // Its settings and theme from the machine's shared folders, which the desktop session hides from apps.
    auto started =
        base::proc::start({.program = "/usr/bin/openbox",
                           .args = {"--sm-disable"},
                           .env = {{"XDG_CONFIG_DIRS", "/etc/xdg"}, {"XDG_DATA_DIRS", "/usr/share"}},
                           .detached = true});
    if (!started) return;
    started_ = std::move(*started);
    up_ = eventually([] {
        const auto checked = base::proc::run(
            {.program = "/usr/bin/xprop", .args = {"-root", "_NET_SUPPORTING_WM_CHECK"}, .limit = 10s});
        return checked.ok() && checked.out.find("window id") != std::string::npos;
    });
}

WindowManager::~WindowManager() {
    if (started_.pid() == 0) return;
    started_.signal(SIGTERM);
    if (!ends(started_)) started_.signal(SIGKILL);
    started_.end();
}

}  // namespace test_support
