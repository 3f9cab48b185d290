#include "main/run_event.hpp"
#include "base/say.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

#include <fmt/format.h>

namespace wenlox {

namespace {

// A step that fails in an unforeseen way does not keep the next from running.
void step(const std::function<void()>& run) {
    try {
        if (run) run();
    } catch (const std::exception&) {
    }
}

}  // namespace

void on_run_event(shell::App& app, const Services& services, const shell::RunEvent& event) {
    switch (event.kind) {
        case shell::RunEvent::Kind::exit: {
            bool settled = true;
            step([&] { settled = !services.stop_agent || services.stop_agent(); });
            // What the agent left on the member's screen goes, on the main thread where it lives.
            step(services.rest_all);
            step(services.rest_frames);
            step(services.rest_code);
            step(services.rest_locations);
            step([&] { services.install_update(app); });
            if (!settled) {
                // The tasks still running use what this program would now tear down; they end with the
                // process.
                base::say(kLeftUnanswered);
                std::fflush(stderr);
                std::_Exit(event.code);
            }
            return;
        }
        case shell::RunEvent::Kind::reopen:
            // No Dock here, so this never comes; a launch of the running program is a second launch.
            services.show_main(app);
            return;
        default:
            return;
    }
}

}  // namespace wenlox
