#include "computer/fonts/installed.hpp"

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/paths.hpp"
#include "computer/fonts/info.hpp"
#include "mac/fonts.hpp"

namespace computer::fonts {
namespace {

namespace fs = std::filesystem;

// Font suitcases (dfont) and web fonts are not read here.
bool a_font_file(const fs::path& path) {
    const std::string kind = acts::kind_of(path);
    return kind == "ttf" || kind == "otf" || kind == "ttc";
}

std::vector<fs::path> font_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator listing{folder, error};
    for (const fs::directory_iterator end; !error && listing != end; listing.increment(error))
        if (a_font_file(listing->path())) files.push_back(listing->path());
    std::ranges::stable_sort(files);
    return files;
}

std::string_view phrase(::mac::FontOwner owner) {
    switch (owner) {
        case ::mac::FontOwner::member:
            return kYours;
        case ::mac::FontOwner::every_user:
            return kEveryUsers;
        case ::mac::FontOwner::system:
            return kTheSystems;
    }
    return kTheSystems;
}

}  // namespace

std::vector<Installed> installed_in(const std::vector<Folder>& folders) {
    std::vector<Installed> out;
    for (const auto& folder : folders) {
        for (auto& file : font_files(folder.path)) {
            auto opened = base::open_regular(file);
            if (!opened) continue;
            auto face = info(FileBytes{opened->fd.get()});
            if (!face) continue;
            out.push_back({std::move(file), std::move(face->family), std::move(face->style), folder.whose});
        }
    }
    return out;
}

std::vector<Folder> others(const std::vector<Folder>& folders, const fs::path& home) {
    std::vector<Folder> out;
    for (const auto& folder : folders)
        if (!same_path(folder.path.native(), home.native())) out.push_back(folder);
    return out;
}

namespace mac {

fs::path fonts_home() {
    return ::mac::fonts().member_folder();
}

std::vector<Folder> font_dirs() {
    std::vector<Folder> out;
    for (auto& folder : ::mac::fonts().folders())
        out.push_back({std::move(folder.path), phrase(folder.owner)});
    return out;
}

}  // namespace mac

}  // namespace computer::fonts
