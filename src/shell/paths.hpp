// Where the desktop framework keeps the program's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

// The application's configuration folder for a bundle identifier: on this build the usual per-user
// configuration folder ($XDG_CONFIG_HOME, else ~/.config) with the identifier as its last component; nothing
// when no home folder can be found.
std::optional<std::filesystem::path> config_folder(std::string_view identifier);

// The application's cache folder for a bundle identifier, whose contents the system may remove: on this build
// the usual per-user cache folder ($XDG_CACHE_HOME, else ~/.cache, "/" standing for a missing home folder)
// with the identifier as its last component.
std::filesystem::path cache_folder(std::string_view identifier);

}  // namespace shell
