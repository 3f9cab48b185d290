// This build's defaults are kept in a file of the program's that uses them, which only the desktop framework
// can place (the share front's own configuration folder, shell/paths.hpp): that program hands the folder and
// installs the defaults it gets for its run. Until it does, nothing is kept and nothing is found.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "mac/defaults.hpp"

namespace mac {

// The defaults kept in `defaults.json` in `folder`; with no folder, none.
std::unique_ptr<Defaults> defaults_in(std::optional<std::filesystem::path> folder);

}  // namespace mac
