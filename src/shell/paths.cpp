#include "shell/paths.hpp"

#include <cstdlib>

#include "base/home.hpp"

namespace shell {

std::optional<std::filesystem::path> config_folder(std::string_view identifier) {
    // Only an absolute XDG_CONFIG_HOME counts, as the XDG rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / identifier;
    auto home = base::home_folder();
    if (!home) return std::nullopt;
    return *home / ".config" / identifier;
}

std::filesystem::path cache_folder(std::string_view identifier) {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / identifier;
    return base::home_folder().value_or("/") / ".cache" / identifier;
}

}  // namespace shell
