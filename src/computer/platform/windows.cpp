#include "computer/platform/windows.hpp"

namespace computer::platform {
namespace {

// A window of the app's own that is no palette, pop-up or badge.
bool normal(const Seen& window, std::int64_t pid) {
    // Written so that a size that is not a number fails too.
    return window.pid == pid && window.layer == 0 && window.width >= kFramedAtLeast &&
           window.height >= kFramedAtLeast;
}

}  // namespace

std::vector<Seen> seen(const std::vector<::mac::WindowInfo>& windows) {
    std::vector<Seen> kept;
    for (const auto& window : windows) {
        if (!window.pid || !window.number || !window.x || !window.y || !window.width || !window.height)
            continue;
        kept.push_back({.owner = window.owner.value_or(""),
                        .pid = *window.pid,
                        .layer = window.layer.value_or(-1),
                        .x = *window.x,
                        .y = *window.y,
                        .width = *window.width,
                        .height = *window.height,
                        .number = *window.number,
                        .title = window.title.value_or(""),
                        .on_screen = window.on_screen.value_or(false)});
    }
    return kept;
}

std::vector<Seen> on_screen() {
    return seen(::mac::window_list().on_screen());
}

std::vector<Seen> all() {
    return seen(::mac::window_list().all());
}

std::optional<Seen> front_among(std::span<const Seen> windows, std::int64_t pid) {
    for (const auto& window : windows) {
        if (normal(window, pid)) return window;
    }
    return std::nullopt;
}

std::optional<Seen> pictured_among(std::span<const Seen> windows, std::int64_t pid) {
    std::optional<Seen> first;
    for (const auto& window : windows) {
        if (!normal(window, pid)) continue;
        if (window.on_screen) return window;
        if (!first) first = window;
    }
    return first;
}

}  // namespace computer::platform
