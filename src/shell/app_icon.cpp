#include "shell/app_icon.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "shell/paths.hpp"

namespace shell {

namespace fs = std::filesystem;

std::vector<std::pair<int, fs::path>> icon_pictures() {
    std::vector<std::pair<int, fs::path>> pictures;
    const auto folder = resource_folder();
    if (!folder) return pictures;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(*folder / kIconPictures, failed)) {
        if (entry.path().extension() != ".png") continue;
        const std::string stem = entry.path().stem().string();
        int side = 0;
        const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), side);
        if (error != std::errc{} || end != stem.data() + stem.size() || side <= 0) continue;
        pictures.emplace_back(side, entry.path());
    }
    std::ranges::sort(pictures);
    return pictures;
}

std::vector<fs::path> window_icon() {
    std::vector<fs::path> pictures;
    for (auto& [side, picture] : icon_pictures())
        if (side <= kLargestWindowIcon) pictures.push_back(std::move(picture));
    return pictures;
}

std::optional<fs::path> icon_theme(std::string_view identifier) {
    const auto data = data_folder(identifier);
    if (!data) return std::nullopt;
    return data->parent_path() / "icons" / "hicolor";
}

Result<void> keep_icon(std::string_view identifier) {
    const auto theme = icon_theme(identifier);
    if (!theme) return std::unexpected(std::string(kNoDataFolder));
    const std::string name = std::string(identifier) + ".png";
    bool laid = false;
    for (const auto& [side, picture] : icon_pictures()) {
        const auto bytes = base::read_regular(picture);
        if (!bytes) return std::unexpected(fmt::format(fmt::runtime(kIconNotLaid), base::error_text(bytes.error())));
        const fs::path place = *theme / fmt::format("{0}x{0}", side) / "apps" / name;
        if (base::read_regular(place).value_or("") == *bytes) continue;
        std::error_code failed;
        fs::create_directories(place.parent_path(), failed);
        if (auto written = base::replace_file(place, *bytes); !written)
            return std::unexpected(
                fmt::format(fmt::runtime(kIconNotLaid), base::error_text(written.error().error)));
        laid = true;
    }
    // The theme's folder, touched: its time is what a desktop looks at before it reads the theme again.
    if (laid && ::utimensat(AT_FDCWD, theme->c_str(), nullptr, 0) != 0)
        return std::unexpected(fmt::format(fmt::runtime(kIconNotLaid), base::error_text(errno)));
    return {};
}

}  // namespace shell
