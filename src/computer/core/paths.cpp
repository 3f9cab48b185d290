#include "computer/core/paths.hpp"

#include <algorithm>
#include <system_error>

#include "base/home.hpp"

namespace computer {

std::filesystem::path home() {
    return base::home_folder().value_or("/");
}

std::string untilde(std::string_view path) {
    if (path == "~") return home().string();
    if (!path.starts_with("~/")) return std::string(path);
    std::string full = home().string();
    if (!full.ends_with('/')) full += '/';
    full += path.substr(2);
    return full;
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    if (path.starts_with('/')) {
        parts.push_back(path.substr(0, 1));
        at = 1;
    }
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(at, end - at);
        bool leading_dot = part == "." && parts.empty();
        if (!part.empty() && (part != "." || leading_dot)) parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

std::optional<std::vector<std::string_view>> below(std::string_view folder, std::string_view path) {
    const auto outer = components(folder);
    auto parts = components(path);
    if (outer.empty() || parts.size() < outer.size() ||
        !std::equal(outer.begin(), outer.end(), parts.begin()))
        return std::nullopt;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(outer.size()));
    return parts;
}

bool same_path(std::string_view a, std::string_view b) {
    return components(a) == components(b);
}

void drop_folder(std::vector<std::string>& list, std::string_view folder) {
    std::erase_if(list, [&](const std::string& entry) { return entry == folder || tilde(entry) == folder; });
}

std::string tilde(const std::filesystem::path& path_text) {
    const std::string_view path = path_text.native();
    const auto parts = below(home().native(), path);
    if (!parts) return std::string(path);
    std::string shown = "~/";
    for (std::size_t i = 0; i < parts->size(); ++i) {
        if (i > 0) shown += '/';
        shown += (*parts)[i];
    }
    return shown;
}

}  // namespace computer
