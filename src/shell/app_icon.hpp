// The program's icon on a Linux desktop: the pictures the build lays among the resources (`icons/N.png`,
// N × N pixels, one for each size an icon theme holds), laid in the member's icon theme under the bundle
// identifier so that the desktop entries can name it (`Icon={identifier}`), and put on the windows a display
// draws, whose window list and task bar show it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/window.hpp"

namespace shell {

// The pictures' folder among the resources.
inline constexpr std::string_view kIconPictures = "icons";

// The framework's words when a picture cannot be laid in the icon theme; {} the system's.
inline constexpr std::string_view kIconNotLaid = "the program's icon could not be laid in the icon theme: {}";

// The pictures by their side in pixels, smallest first: every `N.png` in the folder; none when the build
// laid none.
std::vector<std::pair<int, std::filesystem::path>> icon_pictures();

// The pictures a window carries, the largest left out: each window holds its icon's pixels in the window
// system, and a task bar or a window switcher asks for no more than this.
inline constexpr int kLargestWindowIcon = 256;
std::vector<std::filesystem::path> window_icon();

// The icon theme's own folder in the member's data folder ($XDG_DATA_HOME, else ~/.local/share):
// `icons/hicolor`, the theme every desktop falls back to; nothing when no home folder can be found.
std::optional<std::filesystem::path> icon_theme(std::string_view identifier);

// Lays each picture as `NxN/apps/{identifier}.png` in the icon theme where it is missing or says anything
// else, then marks the theme's folder as changed, as the icon theme's rules ask, so that a desktop that keeps
// the theme's files in memory reads them anew; the framework's words when one cannot be written.
Result<void> keep_icon(std::string_view identifier);

}  // namespace shell
