// Prints what the page tests load, as the program carries it:
//
//     page-print page                   the start page as Assets::get expands it from this build's table
//     page-print desktop-address        the web app's desktop page, the start page's built-in target
//     page-print app-address ADDRESS    the main window's app-address script for ADDRESS
//     page-print file-drop-guard        the main window's file drop guard script
//     page-print title-bar-marks        the main window's title-bar marks script
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "context/assets.hpp"
#include "main/window_scripts.hpp"

namespace {

std::optional<std::string> printed(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "page" && argc == 2) return context::embedded().get("/index.html");
    if (what == "desktop-address" && argc == 2) return wenlox::scripts::desktop_address();
    if (what == "app-address" && argc == 3) return wenlox::scripts::app_address(argv[2]);
    if (what == "file-drop-guard" && argc == 2) return std::string{wenlox::scripts::kFileDropGuard};
    if (what == "title-bar-marks" && argc == 2) return std::string{wenlox::scripts::kTitleBarMarks};
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const auto text = printed(argc, argv);
    if (!text) {
        std::fputs(
            "usage: page-print page | desktop-address | app-address ADDRESS | file-drop-guard | "
            "title-bar-marks\n",
            stderr);
        return 2;
    }
    return std::fwrite(text->data(), 1, text->size(), stdout) == text->size() ? 0 : 1;
}
