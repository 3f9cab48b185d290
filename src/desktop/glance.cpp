#include "desktop/glance.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/url.hpp"
#include "desktop/closing.hpp"
#include "desktop/links.hpp"
#include "desktop/resident.hpp"
#include "mac/presence.hpp"
#include "shell/app.hpp"
#include "wenlox/build.hpp"

namespace desktop::resident {
namespace {

// Hides the panel when it loses the focus, and notes when.
void hide_on_focus_loss(shell::App& app, const std::shared_ptr<shell::Window>& window) {
    window->on_event([&app, weak = std::weak_ptr<shell::Window>(window)](shell::WindowEvent& event) {
        if (event.kind != shell::WindowEvent::Kind::focus_lost) return;
        const auto panel = weak.lock();
        if (!panel) return;
        const auto visible = panel->visible();
        if (!visible || !*visible) return;
        (void)panel->hide();
        if (const auto resident = app.state<Resident>())
            resident->set_glance_hidden_at(resident->clock().now());
    });
}

// Places the panel under the icon, shows it and gives it the focus; failures are ignored.
void open_under(shell::App& app, shell::Window& window, const shell::IconClick& click) {
    place(app, window, click.position, click.size);
    (void)window.show();
    (void)window.focus();
}

}  // namespace

std::optional<shell::WindowSettings> glance_settings() {
    const auto page = base::url::parse(build::kGlancePage);
    if (!page) return std::nullopt;
    return shell::WindowSettings{
        .label = std::string{kGlance},
        .address = page->text,
        .title = std::string{kGlanceTitle},
        .width = kGlanceWidth,
        .height = kGlanceHeight,
        .resizable = false,
        .decorations = false,
        .visible = false,
        // Its page loads when it is first shown: a web process of its own would otherwise wait idle beside
        // the main window's for the whole run.
        .load_when_shown = true,
        .always_on_top = true,
        .focused = false,
        // A panel of the icon's, not a window of its own in the task list; Escape puts it away.
        .utility = true,
        .on_new_window = static_cast<bool (*)(std::string_view)>(&links::new_window),
        .on_navigate = static_cast<bool (*)(std::string_view)>(&links::navigate),
    };
}

std::shared_ptr<shell::Window> glance(shell::App& app) {
    if (auto there = app.window(kGlance)) return there;
    auto settings = glance_settings();
    if (!settings) return nullptr;
    auto built = app.build_window(std::move(*settings));
    // Made meanwhile by another caller (the start's own and a click's): that one is the panel.
    if (!built) return app.window(kGlance);
    mac::round(app, **built);
    hide_on_focus_loss(app, *built);
    return *built;
}

void place(shell::App& app, shell::Window& window, shell::Position icon, shell::Size icon_size) {
    const double scale = window.scale_factor().value_or(1.0);
    const auto size = window.outer_size();
    if (!size) return;
    const double margin = kMargin * scale;
    double x = icon.x + icon_size.width / 2.0 - size->width / 2.0;
    double y = icon.y + static_cast<double>(icon_size.height) + margin;
    if (const auto screen = app.screen_at(icon); screen && *screen) {
        const double left = (*screen)->position.x, top = (*screen)->position.y;
        x = std::clamp(x, left + margin,
                       std::max(left + (*screen)->size.width - size->width - margin, left + margin));
        y = std::clamp(y, top + margin,
                       std::max(top + (*screen)->size.height - size->height - margin, top + margin));
    }
    // std::round takes halves away from zero.
    (void)window.set_outer_position(
        {static_cast<std::int32_t>(std::round(x)), static_cast<std::int32_t>(std::round(y))});
}

void on_icon(shell::App& app, const shell::IconClick& click) {
    if (click.button != shell::IconClick::Button::left) return;
    const auto resident = app.state<Resident>();
    if (!resident) return;
    switch (click.kind) {
        case shell::IconClick::Kind::pressed:
            resident->after_double = false;
            break;
        case shell::IconClick::Kind::released:
            // The release that ends a double click opens nothing.
            if (!resident->after_double.exchange(false)) (void)toggle_glance(app, click);
            break;
        case shell::IconClick::Kind::double_click:
            resident->after_double = true;
            if (const auto panel = app.window(kGlance)) (void)panel->hide();
            show_main(app);
            break;
        case shell::IconClick::Kind::other:
            break;
    }
}

std::optional<base::Job<void>> toggle_glance(shell::App& app, const shell::IconClick& click) {
    const auto panel = app.window(kGlance);
    if (!panel) {
        // Making a window is not the click handler's work.
        return base::blocking().spawn([&app, click] {
            if (const auto made = glance(app)) open_under(app, *made, click);
        });
    }
    const auto visible = panel->visible();
    if (!visible) return std::nullopt;
    if (*visible) {
        (void)panel->hide();
        return std::nullopt;
    }
    if (const auto resident = app.state<Resident>()) {
        const auto hid = resident->glance_hidden_at();
        if (hid && resident->clock().now() - *hid < kRefocusGap) return std::nullopt;
    }
    open_under(app, *panel, click);
    return std::nullopt;
}

namespace mac {

void round(shell::App& app, const shell::Window& window) {
    app.run_on_main([label = window.label()] { ::mac::presence().round(label, kCornerRadius); });
}

std::optional<bool> shown(shell::App& app, std::shared_ptr<shell::Tray> icon) {
    const auto on_screen = [](const shell::Tray* tray) {
        return tray ? tray->on_screen().value_or(true) : true;
    };
    // On the main thread already, waiting for a job posted there would wait for ever.
    if (app.on_main_thread()) return on_screen(icon.get());
    auto [answer, reply] = base::one_shot<bool>();
    app.run_on_main([on_screen, icon = std::move(icon), answer = std::move(answer)] {
        answer.send(on_screen(icon.get()));
    });
    return reply.wait();
}

}  // namespace mac
}  // namespace desktop::resident
