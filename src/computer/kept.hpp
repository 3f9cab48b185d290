// Kept parts of files: earlier versions macOS keeps and entries inside zip archives, read as they were kept.
// The versions module fills `takes`; until it is built no read names a kept part.
#pragma once

#include <string>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"

namespace computer::kept {

// Whether a read's arguments name a kept part: an earlier version of the file, or an entry inside a zip
// archive under the granted folders.
extern base::Hook<bool(const std::vector<std::string>& folders, const base::Json& arguments)> takes;

}  // namespace computer::kept
