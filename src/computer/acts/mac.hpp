// The Mac's own places as the file acts show them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace computer::acts::mac {

// A cloud folder a listing shows although it lies in ~/Library.
struct Cloud {
    std::string name;  // as Finder shows it
    std::filesystem::path path;
    bool operator==(const Cloud&) const = default;
};

// The cloud places to show beside the entries when `folder` is listed. For the home folder: iCloud Drive
// first (when it is there), then each cloud-storage provider's folder. For iCloud Drive: each app's own
// Documents folder in iCloud. For every other folder: none. Folders are taken in path order, hidden ones and
// what cannot be read are left out.
std::vector<Cloud> clouds(const std::filesystem::path& home, const std::filesystem::path& folder);

}  // namespace computer::acts::mac
