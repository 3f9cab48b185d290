// The Mac's own places as the file acts show them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace computer::files::mac {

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

// How a search found a file: by its name, or only by the words in it.
enum class Matched { name, words };
std::string_view matched_text(Matched matched);  // "name" or "words"

// A file a search found: its full path as the finder gave it.
struct Hit {
    std::string path;
    Matched matched;
    bool operator==(const Hit&) const = default;
};

// The hits among the paths the computer's own index found, in its order: empty ones passed by, at most
// `most`; a hit by name when the path's last component, lower-cased, holds `query` (given lower-cased), else
// by its words.
std::vector<Hit> index_hits(const std::vector<std::string>& paths, std::string_view query, std::size_t most);

}  // namespace computer::files::mac
