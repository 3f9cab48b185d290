// What the agent tells about a file beyond its bytes.
#pragma once

#include <filesystem>
#include <string>

namespace computer::details {

// The name Finder shows for the path when the Mac gives one that is not blank (as given, untrimmed); else
// the path's last component (`acts::leaf_of`), which is empty when it has none.
std::string shown_name(const std::filesystem::path& path);

}  // namespace computer::details
