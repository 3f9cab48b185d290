#include "computer/platform/windows.hpp"

namespace computer::platform {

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
                        .number = *window.number});
    }
    return kept;
}

std::vector<Seen> on_screen() {
    return seen(::mac::window_list().on_screen());
}

std::optional<Seen> front_among(std::span<const Seen> windows, std::int64_t pid) {
    for (const auto& window : windows) {
        // Written so that a size that is not a number fails too.
        if (window.pid == pid && window.layer == 0 && window.width >= kFramedAtLeast &&
            window.height >= kFramedAtLeast)
            return window;
    }
    return std::nullopt;
}

}  // namespace computer::platform
