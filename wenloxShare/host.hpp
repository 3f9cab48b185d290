// Where the Share extension finds the desktop program: its identifier and the member's real home, the two
// routines both extensions share (wenloxFiles/host.hpp), and the share folder in the program's own folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "wenloxFiles/host.hpp"

namespace wenloxShare {

using wenloxFiles::hostIdentifier;
using wenloxFiles::realHome;

// The share folder's name in the desktop program's folder.
inline constexpr std::string_view kShareFolder = "share";

// The desktop program's share folder: `share` in its own folder (`shell::program_folder` of the host
// identifier); where a Mac keeps it under the real home when no home folder can be found otherwise, which
// then does not exist.
std::filesystem::path shareFolder();

}  // namespace wenloxShare
