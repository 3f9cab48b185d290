#include "main/services.hpp"
#include "base/say.hpp"
#include "base/files.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "computer/agent/init.hpp"
#include "computer/code/sessions.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/core/paths.hpp"
#include "computer/finder.hpp"
#include "computer/frame/mac.hpp"
#include "computer/platform/mac/waking.hpp"
#include "computer/see/export.hpp"
#include "computer/see/libreoffice.hpp"
#include "computer/share.hpp"
#include "desktop/closing.hpp"
#include "desktop/links.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/notify.hpp"
#include "desktop/resident.hpp"
#include "desktop/update.hpp"
#include "wenlox/build.hpp"

namespace wenlox {

namespace {

// What the services started, kept until the program ends.
struct Started {
    std::jthread updates;
    std::unique_ptr<computer::Agent> agent;
    std::optional<desktop::resident::Running> resident;
};

}  // namespace

Services program_services() {
    auto started = std::make_shared<Started>();
    return Services{
        .load_links = [](shell::App&) { desktop::links::load(); },
        .start_updates = [started](shell::App& app) { started->updates = desktop::update::start(app); },
        .init_computer =
            [started](shell::App& app) {
                auto agent = computer::agent::init(app);
                if (!agent) {
                    // Another wenlox on these settings that this launch could not reach, or settings no lock
                    // keeps a second one from: nothing of this one has been written yet, and it ends here.
                    const auto settings = computer::tilde(agent.error().settings);
                    if (agent.error().unlockable != 0) {
                        base::say(kCannotLock, settings, base::error_text(agent.error().unlockable));
                        std::fflush(stderr);
                        std::_Exit(kCannotLockStatus);
                    }
                    if (agent.error().pid)
                        base::say(kAlreadyRuns, *agent.error().pid, settings);
                    else
                        base::say(kAlreadyRunsSomewhere, settings);
                    std::fflush(stderr);
                    std::_Exit(kAlreadyRunsStatus);
                }
                started->agent = std::move(*agent);
                // What pictures of programs that have ended left behind, once this one holds the settings
                // alone.
                computer::see::sweep_scratch(computer::see::Sweep::others);
                const computer::Config config = started->agent->computer().snapshot();
                base::say(kStarted, WENLOX_VERSION, config.pairing ? "paired" : "not paired",
                          config.enabled ? "on" : "off", computer::tilde(started->agent->computer().path()));
            },
        .share =
            [](const std::vector<std::string>& arguments) {
                return computer::share::from_send_to(arguments);
            },
        .init_notify = [](shell::App& app) { desktop::notify::init(app); },
        .load_resident =
            [](shell::App& app, std::span<const std::string> arguments) {
                return desktop::resident::load(app, arguments);
            },
        .keep_when_closed =
            [](shell::App& app, const std::shared_ptr<shell::Window>& main) {
                desktop::resident::keep_when_closed(app, main);
            },
        .init_resident = [started](shell::App& app) -> shell::Result<void> {
            auto running = desktop::resident::init(app);
            if (!running) return std::unexpected(std::move(running.error()));
            started->resident.emplace(std::move(*running));
            return {};
        },
        .learn = [](std::string_view url) { desktop::links::learn(url); },
        .show_main = [](shell::App& app) { desktop::resident::show_main(app); },
        .stop_agent =
            [started] {
                const bool settled = started->agent ? started->agent->stop() : true;
                // The LibreOffice documents are drawn in ends with the program, and a picture still stuck in
                // the making leaves its scratch to nobody.
                computer::see::libreoffice::rest();
                if (started->agent) computer::see::sweep_scratch(computer::see::Sweep::ours_too);
                return settled;
            },
        .rest_all = [] { computer::platform::mac::rest_all(); },
        .rest_frames = [] { computer::frame::mac::rest(); },
        .rest_code = [] { computer::code::rest(); },
        .rest_locations = [] { computer::finder::rest(); },
        .install_update = [](shell::App& app) { desktop::update::install_on_exit(app); },
    };
}

}  // namespace wenlox
