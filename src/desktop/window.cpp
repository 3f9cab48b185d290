#include "desktop/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "shell/app.hpp"

namespace desktop::window {
namespace {

using base::Json;

// Points in physical pixels, to the nearest whole pixel (halves away from zero), never below 0.
std::int64_t pixels(double points, double scale) {
    const double value = std::round(points * scale);
    if (!(value > 0)) return 0;
    return value >= 4294967295.0 ? 4294967295 : static_cast<std::int64_t>(value);
}

std::int32_t clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool pinned(shell::App& app) {
    const auto pinned = app.state<Pinned>();
    return pinned && pinned->on.load(std::memory_order_relaxed);
}

std::string missing(std::string_view command, std::string_view state) {
    return fmt::format(fmt::runtime(shell::kStateMissing), command, state);
}

// The shape answer, read from the states as they stand now; `failure` makes it a failed one.
Json answer(shell::App& app, const std::optional<std::string>& failure) {
    Json out = Json::object();
    out["ok"] = !failure;
    out["compact"] = is_compact(app);
    out["pinned"] = pinned(app);
    if (failure) out["error"] = *failure;
    return out;
}

// Tells every page the shape as the states now hold it; a page that does not hear it misses nothing else.
void tell(shell::App& app) {
    (void)app.emit(kShapeEvent, Json{{"compact", is_compact(app)}, {"pinned", pinned(app)}});
}

// A compact that ran: whether it changed the window, or why it stopped.
struct Outcome {
    bool changed = false;
    std::optional<std::string> failure = std::nullopt;
};

Outcome fold(shell::App& app, shell::Window& window, Shape& shape) {
    std::lock_guard hold{shape.mutex};
    if (shape.saved) return {};
    const auto inner = window.inner_size();
    if (!inner) return {.failure = inner.error()};
    const auto outer = window.outer_position();
    if (!outer) return {.failure = outer.error()};
    const auto screen = window.screen();
    if (!screen) return {.failure = screen.error()};
    if (!*screen) return {.failure = std::string(kNoScreen)};

    const auto [size, place] = compact_place(**screen, outer->y, inner->height);
    if (auto set = window.set_inner_size(size); !set) return {.failure = set.error()};
    if (auto set = window.set_outer_position(place); !set) return {.failure = set.error()};
    if (auto set = window.set_always_on_top(pinned(app)); !set) return {.failure = set.error()};
    shape.saved = Saved{*inner, *outer};
    return {.changed = true};
}

}  // namespace

void manage(shell::App& app) {
    app.manage(std::make_shared<Shape>());
    app.manage(std::make_shared<Pinned>());
}

bool is_compact(shell::App& app) {
    const auto shape = app.state<Shape>();
    if (!shape) return false;
    std::lock_guard hold{shape->mutex};
    return shape->saved.has_value();
}

std::pair<shell::Size, shell::Position> compact_place(const shell::Screen& screen, std::int32_t top,
                                                      std::uint32_t height) {
    const std::int64_t margin = pixels(12, screen.scale);
    const std::int64_t widest = pixels(400, screen.scale);
    const std::int64_t across = screen.size.width;
    std::int64_t width = std::max<std::int64_t>(across - 2 * margin, 0);
    width = std::min(std::max<std::int64_t>(width, 1), widest);
    const std::int64_t left = std::int64_t{screen.position.x} + across - margin - width;
    return {shell::Size{static_cast<std::uint32_t>(width), height}, shell::Position{clamp32(left), top}};
}

Json window_compact(shell::App& app) {
    const auto window = app.window(kMain);
    if (!window) return answer(app, std::string(kNotThere));
    // A hidden window (closed to the menu bar) is left as it is; so is one whose visibility cannot be read.
    const auto visible = window->visible();
    if (!visible || !*visible) return answer(app, std::nullopt);
    const auto shape = app.state<Shape>();
    if (!shape) return answer(app, missing("window_compact", "Shape"));
    const Outcome outcome = fold(app, *window, *shape);
    if (outcome.changed) tell(app);
    return answer(app, outcome.failure);
}

Json window_full(shell::App& app) {
    const auto window = app.window(kMain);
    if (!window) return answer(app, std::string(kNotThere));
    const auto shape = app.state<Shape>();
    if (!shape) return answer(app, missing("window_full", "Shape"));
    std::optional<Saved> saved;
    {
        std::lock_guard hold{shape->mutex};
        saved = std::exchange(shape->saved, std::nullopt);
    }
    if (!saved) return answer(app, std::nullopt);
    // The saved shape is not put back when a step fails: the window is no longer known to be compact.
    if (auto set = window->set_always_on_top(false); !set) return answer(app, set.error());
    if (auto set = window->set_inner_size(saved->inner); !set) return answer(app, set.error());
    if (auto set = window->set_outer_position(saved->outer); !set) return answer(app, set.error());
    tell(app);
    return answer(app, std::nullopt);
}

Json window_pin(shell::App& app, bool on) {
    const auto window = app.window(kMain);
    if (!window) return answer(app, std::string(kNotThere));
    const auto wish = app.state<Pinned>();
    if (!wish) return answer(app, missing("window_pin", "Pinned"));
    wish->on.store(on, std::memory_order_relaxed);
    // Pinning a full window only records the wish; the next compact puts it on top.
    if (auto set = window->set_always_on_top(on && is_compact(app)); !set) return answer(app, set.error());
    tell(app);
    return answer(app, std::nullopt);
}

Json window_status(shell::App& app) {
    return Json{{"compact", is_compact(app)}, {"pinned", pinned(app)}};
}

}  // namespace desktop::window
