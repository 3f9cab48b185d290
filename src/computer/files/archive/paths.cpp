#include "computer/files/archive/paths.hpp"

#include "computer/acts/answers.hpp"

namespace computer::files::archive {

bool never_shown(std::string_view part) {
    return part.starts_with('.') || resource_forks(part);
}

bool resource_forks(std::string_view part) {
    return part == "__MACOSX";
}

std::expected<std::string, std::string> inner_name(std::string_view inner) {
    std::string name;
    std::size_t at = 0;
    while (at <= inner.size()) {
        std::size_t end = inner.find('/', at);
        if (end == std::string_view::npos) end = inner.size();
        const std::string_view part = inner.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        if (never_shown(part)) return std::unexpected(acts::why("never", kHiddenInside));
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

}  // namespace computer::files::archive
