#include "main/setup.hpp"

#include <utility>
#include <vector>

#include "desktop/downloads.hpp"
#include "desktop/links.hpp"
#include "desktop/window.hpp"
#include "main/launch.hpp"
#include "main/window_scripts.hpp"
#include "shell/acl.hpp"
#include "shell/builder.hpp"

namespace wenlox {

shell::WindowSettings main_window(shell::App& app, bool visible) {
    return shell::WindowSettings{
        .label = std::string(desktop::window::kMain),
        .address = std::string(shell::kBuiltInPages) + "index.html",
        .title = std::string(kMainTitle),
        .width = kMainWidth,
        .height = kMainHeight,
        .min_width = kMainMinWidth,
        .min_height = kMainMinHeight,
        .visible = visible,
        .background_light = std::string(kStartBackgroundLight),
        .background_dark = std::string(kStartBackgroundDark),
        .title_bar = shell::TitleBar::overlay,
        .hidden_title = true,
        .buttons_at = kButtonsAt,
        .background_throttling = false,
        .drop_handler = false,
        .init_scripts = {scripts::app_address(scripts::desktop_address()),
                         std::string(scripts::kFileDropGuard), std::string(scripts::kTitleBarMarks)},
        .on_new_window = [](std::string_view address) { return desktop::links::new_window(address); },
        .on_navigate = [](std::string_view address) { return desktop::links::navigate(address); },
        .on_download =
            [&app](const shell::Download& download) {
                return desktop::downloads::on_download(app, download);
            },
    };
}

shell::Result<void> setup(shell::App& app, std::span<const std::string> arguments,
                          const std::shared_ptr<Services>& services) {
    services->load_links(app);
    services->start_updates(app);
    services->init_computer(app);
    // After the agent: files named after --share need the share folder it sets up.
    (void)services->share(std::vector<std::string>(arguments.begin(), arguments.end()));
    services->init_notify(app);
    const bool hidden = services->load_resident(app, arguments);

    auto made = app.build_window(main_window(app, !hidden));
    if (!made) return std::unexpected(std::move(made.error()));
    if (!hidden) (void)(*made)->focus();
    services->keep_when_closed(app, *made);
    if (auto icon = services->init_resident(app); !icon) return icon;

    // Links are taken only now, with the main window, the icon and the links' file in place. The listener
    // does not keep the services alive: they end before the application does.
    (void)app.listen(std::string(shell::kNewUrlEvent),
                     [&app, weak = std::weak_ptr<Services>(services)](std::string_view payload) {
                         if (const auto services = weak.lock()) on_deep_link(app, *services, payload);
                     });
    return {};
}

}  // namespace wenlox
