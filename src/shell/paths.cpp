#include "shell/paths.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/executable.hpp"
#include "base/home.hpp"

namespace shell {
namespace {

// The XDG folder a variable names, else the one under the home folder. Only an absolute value counts, as the
// XDG rules say.
std::optional<std::filesystem::path> xdg(const char* variable, std::string_view under_home) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return std::filesystem::path(value);
    auto home = base::home_folder();
    if (!home) return std::nullopt;
    return *home / under_home;
}

}  // namespace

std::optional<std::filesystem::path> config_home() {
    return xdg("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> config_folder(std::string_view identifier) {
    auto folder = config_home();
    if (!folder) return std::nullopt;
    return *folder / identifier;
}

std::optional<std::filesystem::path> program_folder(std::string_view identifier) {
    return config_folder(identifier);
}

std::optional<std::filesystem::path> data_folder(std::string_view identifier) {
    auto folder = xdg("XDG_DATA_HOME", ".local/share");
    if (!folder) return std::nullopt;
    return *folder / identifier;
}

std::filesystem::path cache_folder(std::string_view identifier) {
    return xdg("XDG_CACHE_HOME", ".cache").value_or("/.cache") / identifier;
}

std::optional<std::filesystem::path> resource_folder() {
    const auto program = base::executable();
    if (!program) return std::nullopt;
    return program->parent_path() / "resources";
}

std::expected<std::filesystem::path, std::string> resource(const std::filesystem::path& relative) {
    const std::string shown = relative.generic_string();
    if (relative.empty() || relative.is_absolute() || relative.has_root_name())
        return std::unexpected(fmt::format(fmt::runtime(kResourceOutside), shown));
    for (const auto& part : relative)
        if (part == "..") return std::unexpected(fmt::format(fmt::runtime(kResourceOutside), shown));
    const auto folder = resource_folder();
    if (!folder) return std::unexpected(fmt::format(fmt::runtime(kNoResource), shown));
    auto file = *folder / relative;
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return std::unexpected(fmt::format(fmt::runtime(kNoResource), shown));
    return file;
}

}  // namespace shell
