// Linux fonts live where fontconfig looks: the member's ~/.local/share/fonts, then /usr/local/share/fonts for
// every user and /usr/share/fonts for the system. Debian keeps its fonts in subfolders of those two (one per
// package or format), so each is followed by every folder below it.
#include <algorithm>
#include <memory>
#include <system_error>

#include "base/home.hpp"
#include "mac/fonts.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

// The folder and every folder below it, in path order; links to folders are not followed, so a loop of
// links cannot keep the walk going. A folder that cannot be read adds only itself.
void with_folders_below(std::vector<FontFolder>& out, const fs::path& top, FontOwner owner) {
    out.push_back({top, owner});
    std::vector<fs::path> below;
    std::error_code error;
    fs::recursive_directory_iterator walk{top, fs::directory_options::skip_permission_denied, error};
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        std::error_code ignored;
        if (walk->is_directory(ignored) && !walk->is_symlink(ignored)) below.push_back(walk->path());
    }
    std::ranges::sort(below);
    for (auto& folder : below)
        out.push_back({std::move(folder), owner});
}

struct LinuxFonts final : Fonts {
    fs::path member_folder() override {
        return base::home_folder().value_or("/") / ".local" / "share" / "fonts";
    }
    std::vector<FontFolder> folders() override {
        std::vector<FontFolder> out{{member_folder(), FontOwner::member}};
        with_folders_below(out, "/usr/local/share/fonts", FontOwner::every_user);
        with_folders_below(out, "/usr/share/fonts", FontOwner::system);
        return out;
    }
};

}  // namespace

template <>
std::unique_ptr<Fonts> built_in<Fonts>() {
    return std::make_unique<LinuxFonts>();
}

}  // namespace mac
