// What the agent tells about a file beyond its bytes: the name Finder shows, and the details (tags, comment,
// where it came from, a picture's facts) a read answer carries. The details module fills `lead`; until it is
// built answers pass unchanged.
#pragma once

#include <filesystem>
#include <string>

#include "base/hook.hpp"
#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::details {

// The name Finder shows for the path when the Mac gives one that is not blank (as given, untrimmed); else
// the path's last component (`acts::leaf_of`), which is empty when it has none.
std::string shown_name(const std::filesystem::path& path);

// Every answer passes here before it is posted: a successful read of a whole file gains the file's details;
// every other answer comes back unchanged. Never fails.
extern base::Hook<base::Json(Computer& computer, const base::Json& act, base::Json answer)> lead;

}  // namespace computer::details
