// The home-folder lookup.
#pragma once

#include <filesystem>
#include <optional>

namespace base {

// The user's home folder as the system reports it (HOME, else the password database); nothing when neither
// names one.
std::optional<std::filesystem::path> home_folder();

}  // namespace base
