// Closing to the menu bar: closing the main window only hides it, so the agent keeps working; the first time
// ever, a message says where the program went. The main window comes back through `show_main` (the icon, the
// menu, the Dock, a deep link, a notification) and through the glance page's `resident_open`, which also
// tells every page which surface to open.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"

namespace shell {
class App;
class Window;
}  // namespace shell

namespace desktop::resident {

// The message shown the first time the main window is closed. {} are where it runs (`kInMenuBar`) and one of
// the two endings: the first while the menu-bar icon is on screen, the second while it is not.
inline constexpr std::string_view kStillHereTitle = "wenlox is still here";
// What keeps going, in words a member here can place.
inline constexpr base::Worded kStillHereMessages{
    .on_mac = "wenlox keeps running in {}, so your agent can keep working and your saves keep coming back. {}",
    .on_linux = "wenlox keeps running in {}, so your agent can keep working on this computer while this window "
                "is closed. {}"};
inline constexpr std::string_view kStillHereMessage = kStillHereMessages.here();
inline constexpr std::string_view kClickTheIcon = "Click its icon there to see what is going on, or to quit.";
// Without a Dock, a Linux desktop brings the window back by opening the program again: a second launch.
inline constexpr base::Worded kClickTheDocks{
    .on_mac = "Its icon does not fit on this screen right now, so click wenlox in the Dock to bring this window "
              "back.",
    .on_linux = "Its icon is not shown on this desktop right now, so open wenlox again from your applications to "
                "bring this window back."};
inline constexpr std::string_view kClickTheDock = kClickTheDocks.here();

// The event every page hears when the glance page asks for a surface, with {surface, params}.
inline constexpr std::string_view kOpenEvent = "resident-open";
// A surface's name: 1 to this many bytes of ASCII letters, digits, "-" and "_".
inline constexpr std::size_t kLongestSurface = 40;

// Makes a close request of the main window hide it instead, noting when; the first close ever also shows the
// message (noted as told before it shows, and not waited for).
void keep_when_closed(shell::App& app, const std::shared_ptr<shell::Window>& main_window);

// Shows, un-minimises and focuses the main window when there is one (each failure ignored; none is made),
// and notes it as no longer hidden.
void show_main(shell::App& app);

// The glance page's command: for a valid surface and flat params (none: empty), shows the main window, hides
// the panel and sends every page the event; answers {ok}. Anything else answers ok false and does nothing.
base::Json resident_open(shell::App& app, std::string_view surface,
                         const std::optional<std::vector<std::pair<std::string, std::string>>>& params);

}  // namespace desktop::resident
