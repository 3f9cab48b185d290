// Where the Mac keeps what the add-ins depend on, and which Office apps hold the add-in's manifest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plugins::mac {

// Figma's settings file under a home folder: Library/Application Support/Figma/settings.json. Looks at
// nothing on disk.
std::filesystem::path figma_settings(const std::filesystem::path& home);

// The Office apps, by name and in the table's order, whose add-in folder under the home folder holds a
// regular file wenlox.xml. It only looks for the file; it neither reads nor checks it, and takes no lock.
std::vector<std::string> office_laid(const std::filesystem::path& home);

}  // namespace plugins::mac
