// Where the Mac keeps what the add-ins depend on.
#pragma once

#include <filesystem>

namespace plugins::mac {

// Figma's settings file under a home folder: Library/Application Support/Figma/settings.json. Looks at
// nothing on disk.
std::filesystem::path figma_settings(const std::filesystem::path& home);

}  // namespace plugins::mac
