#include "shell/kept.hpp"

#include <cmath>
#include <functional>
#include <utility>

#include <fmt/format.h>

namespace shell {
namespace {

std::uint32_t physical(double points, double scale) {
    const double pixels = std::round(points * scale);
    if (!(pixels > 0)) return 0;
    if (pixels > 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(pixels);
}

// The entry of a key in a map of windows or icons, taken under the map's lock; nothing when there is none.
template <class Map>
typename Map::mapped_type entry(std::mutex& mutex, const Map& map, std::string_view key) {
    std::lock_guard hold{mutex};
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

}  // namespace

class Kept::KeptWindow final : public Window, public std::enable_shared_from_this<KeptWindow> {
public:
    KeptWindow(Kept& app, Look look) : app_(app), label_(look.settings.label), look_(std::move(look)) {}

    const std::string& label() const override { return label_; }

    Result<bool> visible() const override {
        return read(Op::visible, [](const Look& look) { return look.visible; });
    }
    Result<bool> minimised() const override {
        return read(Op::minimised, [](const Look& look) { return look.minimised; });
    }
    Result<bool> focused() const override {
        return read(Op::focused, [](const Look& look) { return look.focused; });
    }

    Result<void> show() override {
        return change(Op::show, [](Look& look) { look.visible = true; });
    }
    Result<void> hide() override {
        return change(Op::hide, [](Look& look) {
            look.visible = false;
            look.focused = false;
        });
    }
    Result<void> unminimise() override {
        return change(Op::unminimise, [](Look& look) { look.minimised = false; });
    }
    Result<void> focus() override {
        return change(Op::focus, [](Look& look) { look.focused = true; });
    }

    // Nothing is drawn around the content, so the frame is the content's size.
    Result<Size> inner_size() const override {
        return read(Op::inner_size, [](const Look& look) { return look.inner; });
    }
    Result<Size> outer_size() const override {
        return read(Op::outer_size, [](const Look& look) { return look.inner; });
    }
    Result<Position> outer_position() const override {
        return read(Op::outer_position, [](const Look& look) { return look.outer; });
    }
    Result<double> scale_factor() const override {
        auto at = read(Op::scale_factor, [](const Look& look) { return look.outer; });
        if (!at) return std::unexpected(std::move(at.error()));
        const auto screen = app_.screen_holding(*at);
        return screen ? screen->scale : 1.0;
    }
    Result<std::optional<Screen>> screen() const override {
        auto at = read(Op::screen, [](const Look& look) { return look.outer; });
        if (!at) return std::unexpected(std::move(at.error()));
        return app_.screen_holding(*at);
    }

    Result<void> set_inner_size(Size size) override {
        return change(Op::set_inner_size, [size](Look& look) { look.inner = size; });
    }
    Result<void> set_outer_position(Position position) override {
        return change(Op::set_outer_position, [position](Look& look) { look.outer = position; });
    }
    Result<void> set_always_on_top(bool on) override {
        return change(Op::set_always_on_top, [on](Look& look) { look.on_top = on; });
    }

    void on_event(std::function<void(WindowEvent& event)> handler) override {
        std::lock_guard hold{mutex_};
        handlers_.push_back(std::move(handler));
    }

    Look look() const {
        std::lock_guard hold{mutex_};
        return look_;
    }
    void observe(const std::function<void(Look&)>& apply) {
        std::lock_guard hold{mutex_};
        apply(look_);
    }

    // Whether the handlers kept the window open.
    bool fire(WindowEvent::Kind kind) {
        std::vector<std::function<void(WindowEvent&)>> handlers;
        {
            std::lock_guard hold{mutex_};
            handlers = handlers_;
            if (kind == WindowEvent::Kind::focus_gained) look_.focused = true;
            if (kind == WindowEvent::Kind::focus_lost) look_.focused = false;
        }
        WindowEvent event{kind};
        for (const auto& handler : handlers)
            if (handler) handler(event);
        return event.keep_open;
    }

private:
    template <class F>
    auto read(Op op, F field) const -> Result<decltype(field(std::declval<const Look&>()))> {
        if (auto failed = app_.failure(label_, op)) return std::unexpected(std::move(*failed));
        std::lock_guard hold{mutex_};
        return field(look_);
    }

    // Carried to the main thread, as the framework carries every change to a window.
    template <class F>
    Result<void> change(Op op, F apply) {
        if (auto failed = app_.failure(label_, op)) return std::unexpected(std::move(*failed));
        const bool posted = app_.post([self = shared_from_this(), op, apply = std::move(apply)] {
            {
                std::lock_guard hold{self->mutex_};
                apply(self->look_);
            }
            self->app_.changed(self->label_, op);
        });
        if (!posted) return std::unexpected(std::string(kMainThreadGone));
        return {};
    }

    Kept& app_;
    const std::string label_;
    mutable std::mutex mutex_;
    Look look_;
    std::vector<std::function<void(WindowEvent&)>> handlers_;
};

class Kept::KeptTray final : public Tray {
public:
    KeptTray(Kept& app, TraySettings settings)
        : app_(app), id_(settings.id), settings_(std::move(settings)) {}

    const std::string& id() const override { return id_; }

    Result<void> set_icon(Image icon) override {
        if (!icon.whole())
            return std::unexpected(fmt::format(fmt::runtime(kImageNotWhole), icon.width, icon.height));
        return change(TrayOp::icon, [&] { settings_.icon = std::move(icon); });
    }
    Result<void> set_template(bool on) override {
        return change(TrayOp::template_icon, [&] { settings_.template_icon = on; });
    }
    Result<void> set_title(std::string title) override {
        return change(TrayOp::title, [&] {
            settings_.title = title.empty() ? std::nullopt : std::optional(std::move(title));
        });
    }
    Result<void> set_tooltip(std::string tooltip) override {
        return change(TrayOp::tooltip, [&] { settings_.tooltip = std::move(tooltip); });
    }
    Result<void> set_menu(Menu menu) override {
        return change(TrayOp::menu, [&] { settings_.menu = std::move(menu); });
    }
    std::optional<bool> on_screen() const override { return app_.trays_on_screen(); }

    TrayLook look() const {
        std::lock_guard hold{mutex_};
        return TrayLook{settings_};
    }

private:
    // Kept first, then told: whatever draws the icon may read it at once, on another thread, and must find
    // the change there.
    Result<void> change(TrayOp op, const std::function<void()>& apply) {
        {
            std::lock_guard hold{mutex_};
            apply();
        }
        app_.tray_changed(id_, op);
        return {};
    }

    Kept& app_;
    const std::string id_;
    mutable std::mutex mutex_;
    TraySettings settings_;
};

Kept::Kept(std::shared_ptr<const acl::Table> permissions) : bridge_(std::move(permissions)) {}
Kept::~Kept() = default;

void Kept::run_on_main(base::Lane::Job job) {
    post(std::move(job));
}

bool Kept::on_main_thread() const {
    return main_.here();
}

bool Kept::post(base::Lane::Job job) {
    return main_.post(std::move(job));
}

Result<std::shared_ptr<Window>> Kept::build_window(WindowSettings settings) {
    if (settings.label.empty()) return std::unexpected(std::string(kNoLabel));
    std::lock_guard hold{mutex_};
    if (windows_.contains(settings.label))
        return std::unexpected(fmt::format(fmt::runtime(kLabelTaken), settings.label));
    Look look;
    look.visible = settings.visible;
    look.focused = settings.visible && settings.focused;
    look.on_top = settings.always_on_top;
    const auto screen = screen_holding(look.outer);
    const double scale = screen ? screen->scale : 1.0;
    look.inner = Size{physical(settings.width, scale), physical(settings.height, scale)};
    look.settings = std::move(settings);
    const std::string label = look.settings.label;
    auto window = std::make_shared<KeptWindow>(*this, std::move(look));
    windows_.emplace(label, window);
    return window;
}

std::shared_ptr<Window> Kept::window(std::string_view label) const {
    return entry(mutex_, windows_, label);
}

Result<std::optional<Screen>> Kept::screen_at(Position point) const {
    return screen_holding(point);
}

std::optional<Screen> Kept::screen_holding(Position point) const {
    for (const Screen& screen : screens())
        if (screen.holds(point)) return screen;
    return std::nullopt;
}

Result<std::shared_ptr<Tray>> Kept::build_tray(TraySettings settings) {
    if (settings.id.empty()) return std::unexpected(std::string(kNoTrayId));
    if (!settings.icon.whole())
        return std::unexpected(
            fmt::format(fmt::runtime(kImageNotWhole), settings.icon.width, settings.icon.height));
    std::lock_guard hold{mutex_};
    if (trays_.contains(settings.id))
        return std::unexpected(fmt::format(fmt::runtime(kTrayIdTaken), settings.id));
    const std::string id = settings.id;
    auto tray = std::make_shared<KeptTray>(*this, std::move(settings));
    trays_.emplace(id, tray);
    return tray;
}

std::shared_ptr<Tray> Kept::tray(std::string_view id) const {
    return entry(mutex_, trays_, id);
}

Result<void> Kept::emit(std::string_view, base::Json) {
    return {};
}

void Kept::handle_commands(Handler handler) {
    bridge_.handle(std::move(handler));
}

bool Kept::observed(std::string_view label, const std::function<void(Look& look)>& apply) {
    const auto window = entry(mutex_, windows_, label);
    if (!window) return false;
    window->observe(apply);
    return true;
}

std::vector<std::string> Kept::labels() const {
    std::lock_guard hold{mutex_};
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_)
        labels.push_back(label);
    return labels;
}

void Kept::add_module(std::string name, Module module) {
    bridge_.add_module(std::move(name), std::move(module));
}

Handler Kept::commands() const {
    return bridge_.handler();
}

void Kept::deliver(Call call) const {
    bridge_.deliver(std::move(call));
}

std::optional<Kept::Look> Kept::look(std::string_view label) const {
    const auto window = entry(mutex_, windows_, label);
    if (!window) return std::nullopt;
    return window->look();
}

std::optional<Kept::TrayLook> Kept::tray_look(std::string_view id) const {
    const auto tray = entry(mutex_, trays_, id);
    if (!tray) return std::nullopt;
    return tray->look();
}

bool Kept::fire(std::string_view label, WindowEvent::Kind kind) {
    const auto window = entry(mutex_, windows_, label);
    if (!window) return false;
    const bool kept_open = window->fire(kind);
    if (kind == WindowEvent::Kind::close_requested && !kept_open) {
        std::lock_guard hold{mutex_};
        const auto found = windows_.find(label);
        if (found != windows_.end() && found->second == window) windows_.erase(found);
    }
    return true;
}

bool Kept::click(std::string_view id, const IconClick& click) {
    const auto look = tray_look(id);
    if (!look) return false;
    if (look->settings.on_click) look->settings.on_click(click);
    return true;
}

bool Kept::choose(std::string_view id, std::string_view item) {
    const auto look = tray_look(id);
    if (!look) return false;
    if (look->settings.on_menu) look->settings.on_menu(item);
    return true;
}

}  // namespace shell
