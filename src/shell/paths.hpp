// Where the desktop framework keeps the program's files, and where it finds those the build laid beside the
// program.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The per-user configuration folder itself: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config;
// nothing when no home folder can be found.
std::optional<std::filesystem::path> config_home();

// The application's configuration folder for a bundle identifier: on this build the usual per-user
// configuration folder ($XDG_CONFIG_HOME, else ~/.config) with the identifier as its last component; nothing
// when no home folder can be found.
std::optional<std::filesystem::path> config_folder(std::string_view identifier);

// The desktop program's own folder, named by its bundle identifier, where its settings (computer.json) and
// its share folder lie: the one function the program and both extensions name it with. On this build that is
// `config_folder(identifier)` itself, as no sandbox moves an extension's home here (a Mac's extensions start
// instead from the member's real home, then "Library/Application Support/" and the identifier); nothing when
// no home folder can be found.
std::optional<std::filesystem::path> program_folder(std::string_view identifier);

// The framework's words for a data folder it cannot find, as no home folder is known.
inline constexpr std::string_view kNoDataFolder =
    "the application's data folder is not known: no home folder was found";

// The application's data folder for a bundle identifier: on this build the usual per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share) with the identifier as its last component; nothing when no home
// folder can be found.
std::optional<std::filesystem::path> data_folder(std::string_view identifier);

// The application's cache folder for a bundle identifier, whose contents the system may remove: on this build
// the usual per-user cache folder ($XDG_CACHE_HOME, else ~/.cache, "/" standing for a missing home folder)
// with the identifier as its last component.
std::filesystem::path cache_folder(std::string_view identifier);

// The resources the build lays beside the program: the folder `resources` beside the running executable (on
// a Mac, the bundle's Resources); nothing when the program cannot tell where it lies.
std::optional<std::filesystem::path> resource_folder();

// The framework's words for a resource that cannot be resolved; {} is the path asked for.
inline constexpr std::string_view kNoResource = "the resource {} is not there";
inline constexpr std::string_view kResourceOutside = "the resource path {} leaves the resources";

// The file of a resource, given by its path relative to the resource folder ("hands/figma/manifest.json");
// the framework's text when the path is not relative or climbs out (".."), or nothing is there.
std::expected<std::filesystem::path, std::string> resource(const std::filesystem::path& relative);

}  // namespace shell
