#include "desktop/closing.hpp"

#include <string>

#include <fmt/format.h>

#include "desktop/glance.hpp"
#include "desktop/login.hpp"
#include "desktop/resident.hpp"
#include "desktop/window.hpp"
#include "shell/app.hpp"

namespace desktop::resident {
void keep_when_closed(shell::App& app, const std::shared_ptr<shell::Window>& main_window) {
    main_window->on_event(
        [&app, weak = std::weak_ptr<shell::Window>(main_window)](shell::WindowEvent& event) {
            if (event.kind != shell::WindowEvent::Kind::close_requested) return;
            event.keep_open = true;
            if (const auto window = weak.lock()) (void)window->hide();
            const auto resident = app.state<Resident>();
            if (!resident) return;
            resident->set_hidden_at(resident->clock().now());
            if (resident->notes().told_hidden) return;
            resident->note([](Notes& notes) { notes.told_hidden = true; });
            app.show_message({.title = std::string{kStillHereTitle},
                              .message = fmt::format(fmt::runtime(kStillHereMessage), kInMenuBar,
                                                     resident->shown ? kClickTheIcon : kClickTheDock),
                              .kind = shell::Message::Kind::info});
        });
}

void show_main(shell::App& app) {
    if (const auto main = app.window(window::kMain)) {
        (void)main->show();
        (void)main->unminimise();
        (void)main->focus();
    }
    if (const auto resident = app.state<Resident>()) resident->set_hidden_at(std::nullopt);
}

base::Json resident_open(shell::App& app, std::string_view surface,
                         const std::optional<std::vector<std::pair<std::string, std::string>>>& params) {
    const std::vector<std::pair<std::string, std::string>> none;
    const auto& given = params ? *params : none;
    if (!plain_name(surface, kLongestSurface) || !flat(given)) return base::Json{{"ok", false}};
    show_main(app);
    if (const auto panel = app.window(kGlance)) (void)panel->hide();
    base::Json pairs = base::Json::object();
    for (const auto& [key, value] : given)
        pairs[key] = value;
    (void)app.emit(kOpenEvent, base::Json{{"surface", surface}, {"params", std::move(pairs)}});
    return base::Json{{"ok", true}};
}

}  // namespace desktop::resident
