// How coding sessions write times and folders for the agent.
#pragma once

#include <filesystem>
#include <string>

#include "base/clock.hpp"

namespace computer::code {

// The clock's calendar time in UTC as YYYY-MM-DDTHH:MM:SSZ, whole seconds; the start of 1970 for anything
// earlier.
std::string now(const base::Clock& clock = base::system_clock());

// A folder's last component for receipts (bytes that are not UTF-8 replaced), or the folder in `~/` form
// when it has none, like "/".
std::string leaf(const std::filesystem::path& folder);

// The path in `~/` form, as valid UTF-8.
std::string shown(const std::filesystem::path& path);

}  // namespace computer::code
