// Setup, run once on the main thread when the event loop is ready: the services started in their order, the
// files named on the command line handed over, the main window made, the menu-bar icon, and, last, the
// listener of deep links.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "main/services.hpp"
#include "shell/app.hpp"

namespace wenlox {

inline constexpr std::string_view kMainTitle = "wenlox";
inline constexpr double kMainWidth = 1280;
inline constexpr double kMainHeight = 860;
inline constexpr double kMainMinWidth = 380;
inline constexpr double kMainMinHeight = 480;
// Where the window buttons sit, in logical points.
inline constexpr shell::Point kButtonsAt{8, 22};
// The start page's background (bootstrap/index.html's --bg), light and dark: the main window shows it until
// the page's first frame is drawn.
inline constexpr std::string_view kStartBackgroundLight = "#faf8f5";
inline constexpr std::string_view kStartBackgroundDark = "#151413";

// The main window's settings, visible or not; its new-window and download handlers are the links' and the
// downloads'.
shell::WindowSettings main_window(shell::App& app, bool visible);

// The twelve steps; the framework's error when the main window or the menu-bar icon cannot be made.
shell::Result<void> setup(shell::App& app, std::span<const std::string> arguments,
                          const std::shared_ptr<Services>& services);

}  // namespace wenlox
