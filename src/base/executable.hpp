// Where the running program lies. The program's companions (its command-line tools, the extensions of its
// bundle) are found from there, so tests lay a fake bundle tree and point this at an executable inside it.
#pragma once

#include <filesystem>
#include <optional>

#include "base/hook.hpp"

namespace base {

// The full path of the running executable, links resolved; nothing when the system gives none.
extern Hook<std::optional<std::filesystem::path>()> executable;

}  // namespace base
