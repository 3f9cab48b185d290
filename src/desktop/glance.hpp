// The glance panel: a small borderless window of the web app's glance page that drops down under the
// menu-bar icon. A left click on the icon shows or hides it, a double click brings the main window up
// instead, and the panel hides itself when it loses the focus; a click that took the focus away does not open
// it again at once. It is made at most once a run, and only shown and hidden after.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "base/threads.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace shell {
class App;
}

namespace desktop::resident {

// The panel's label and title, and its size in logical points.
inline constexpr std::string_view kGlance = "glance";
inline constexpr std::string_view kGlanceTitle = "wenlox";
inline constexpr double kGlanceWidth = 380;
inline constexpr double kGlanceHeight = 540;
// The panel's distance from the icon and from the screen's edges, and the radius of its corners, in points.
inline constexpr double kMargin = 6;
inline constexpr double kCornerRadius = 12;
// A click this soon after the panel hid itself for losing the focus leaves it hidden: it was the click that
// took the focus away.
inline constexpr auto kRefocusGap = std::chrono::milliseconds{350};

// How the panel is made, its page being the build's glance page; nothing when that address does not read.
std::optional<shell::WindowSettings> glance_settings();

// The panel, made hidden (corners rounded, hiding itself when it loses the focus) when there is none yet;
// nothing when its page's address does not read or the window cannot be made.
std::shared_ptr<shell::Window> glance(shell::App& app);

// Moves the panel under the icon (its rectangle in physical pixels, as a click reports it): centred below
// it, 6 points down, kept 6 points inside the screen that holds the icon's top-left corner, if any. A panel
// whose size cannot be read is left where it is.
void place(shell::App& app, shell::Window& window, shell::Position icon, shell::Size icon_size);

// A click on the menu-bar icon (main thread): a left release toggles the panel unless it ends a double
// click; a left double click hides the panel and shows the main window. Nothing without the menu-bar state.
void on_icon(shell::App& app, const shell::IconClick& click);

// The toggle of a left release: hides the panel when it is shown; shows it under the icon when it is hidden,
// unless it hid itself for losing the focus less than `kRefocusGap` ago. With no panel yet, a task of the
// blocking pool makes, places and shows it: its job.
std::optional<base::Job<void>> toggle_glance(shell::App& app, const shell::IconClick& click);

// The system's part, through the Mac layer.
namespace mac {
// Rounds the panel's corners, on the main thread.
void round(shell::App& app, const shell::Window& window);
// Whether the icon is on screen, asked on the main thread: true for no icon, or one that cannot tell;
// nothing when the main thread could not be reached.
std::optional<bool> shown(shell::App& app, std::shared_ptr<shell::Tray> icon);
}  // namespace mac

}  // namespace desktop::resident
