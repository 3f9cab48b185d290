#include "computer/files/mac.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/details.hpp"

namespace computer::files::mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kICloudDriveName = "iCloud Drive";

fs::path library(const fs::path& home) {
    return home / "Library";
}
fs::path icloud_drive(const fs::path& home) {
    return library(home) / "Mobile Documents" / "com~apple~CloudDocs";
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The folders in `folder` (links followed) whose names do not begin with a dot, in path order.
std::vector<fs::path> visible_folders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it{folder, error}, end; !error && it != end; it.increment(error)) {
        const fs::path& entry = it->path();
        if (entry.filename().native().starts_with('.') || !is_folder(entry)) continue;
        found.push_back(entry);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::vector<Cloud> clouds(const fs::path& home, const fs::path& folder) {
    std::vector<Cloud> places;
    const fs::path drive = icloud_drive(home);
    if (same_path(folder.native(), home.native())) {
        if (is_folder(drive)) places.push_back({std::string{kICloudDriveName}, drive});
        for (auto& provider : visible_folders(library(home) / "CloudStorage"))
            places.push_back({details::shown_name(provider), std::move(provider)});
    } else if (same_path(folder.native(), drive.native())) {
        for (const auto& container : visible_folders(drive.parent_path())) {
            const fs::path documents = container / "Documents";
            if (same_path(container.native(), drive.native()) || !is_folder(documents)) continue;
            std::string name = details::shown_name(documents);
            if (name == "Documents") {
                // An app's container is named like iCloud~com~example~Notes: the app's name is the last part.
                const std::string own = container.filename().string();
                name = base::text::lossy(std::string_view{own}.substr(own.find_last_of('~') + 1));
            }
            places.push_back({std::move(name), documents});
        }
    }
    return places;
}

std::string_view matched_text(Matched matched) {
    return matched == Matched::name ? "name" : "words";
}

std::vector<Hit> index_hits(const std::vector<std::string>& paths, std::string_view query, std::size_t most) {
    std::vector<Hit> hits;
    for (const auto& path : paths) {
        if (hits.size() == most) break;
        if (path.empty()) continue;
        const bool by_name =
            base::text::lower(acts::leaf_of(fs::path{path})).find(query) != std::string::npos;
        hits.push_back({path, by_name ? Matched::name : Matched::words});
    }
    return hits;
}

}  // namespace computer::files::mac
