// Acting in other apps through Accessibility: pressing or setting the control a reading's ref names, pressing
// a menu item, and the add-in starter's reach into panels (finding and pressing a control by its label,
// picking an entry from a button's list, checking a menu item, bringing an app forward). The refusals that
// protect the member live here: no Quit item is pressed, no password field typed into, no menu item "set".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/platform/controls.hpp"
#include "computer/platform/mac/waking.hpp"

namespace computer::platform::mac {

inline constexpr std::string_view kNoMenuItem = "no menu item at {}";
inline constexpr std::string_view kMenuItemNotSet = "a menu item is pressed, not set";
inline constexpr std::string_view kNoQuitting = "wenlox does not quit their apps";
inline constexpr std::string_view kIsAMenu =
    "\u201c{}\u201d is a menu \u2014 read it with AppRead, menu \u201c{}\u201d";
inline constexpr std::string_view kGreyed = "\u201c{}\u201d is greyed out there right now{}";
inline constexpr std::string_view kGreyedBehind =
    " \u2014 {} is not in front, and an app behind another greys the commands that act on its document; ask "
    "them to bring it forward";
inline constexpr std::string_view kNoWindow = "{} has no window";
inline constexpr std::string_view kNoControl = "no control at {}";
inline constexpr std::string_view kSignIn = "signin";
// What the system said: macOS on a Mac, the desktop's accessibility bus here.
inline constexpr base::Worded kValueNotTakens{
    .on_mac = "\u201c{}\u201d did not take the value (macOS said {})",
    .on_linux = "\u201c{}\u201d did not take the value (the accessibility bus said {})"};
inline constexpr std::string_view kValueNotTaken = kValueNotTakens.here();
inline constexpr std::string_view kNoAnswerAfterPress =
    "{} did not answer after the press \u2014 read it again to see whether it took";
inline constexpr base::Worded kPressNotTakens{
    .on_mac = "\u201c{}\u201d did not take the press (macOS said {})",
    .on_linux = "\u201c{}\u201d did not take the press (the accessibility bus said {})"};
inline constexpr std::string_view kPressNotTaken = kPressNotTakens.here();
inline constexpr std::string_view kUnknownAction = "unknown action";
// The `error` of an answer whose control no longer carries the name the agent saw; `now` holds its name.
inline constexpr std::string_view kNameChanged = "name";

inline constexpr base::Worded kSystemSaids{.on_mac = "macOS said {}",
                                           .on_linux = "the accessibility bus said {}"};
inline constexpr std::string_view kSystemSaid = kSystemSaids.here();
inline constexpr std::string_view kButtonRefused = "its {} button did not take the press";
inline constexpr std::string_view kNoPlace = "its place on the screen could not be read";

// Waiting for a button's list.
inline constexpr auto kListPoll = 200ms;
inline constexpr auto kPressAgainAfter = 3s;
inline constexpr auto kMostListWait = 10s;
// Bringing an app forward: how often it is asked whether it came, how long it is given, and the pause once it
// came, so that what follows reaches the window in front.
inline constexpr auto kForwardPoll = 50ms;
inline constexpr auto kMostForward = 2s;
inline constexpr auto kSettle = 150ms;

// Presses ("press") or sets ("set", to `setting`) the element at `ref` in the app's front window, or presses
// the menu item of a "menu:" ref, after checking that it still carries `expected`, compared byte for byte.
// {ok: true, value_after} when done; {error: "name", now} when the name changed; {error} otherwise.
base::Json act(std::string_view name, std::int64_t pid, bool frontmost, std::string_view ref,
               std::string_view expected, std::string_view action, std::string_view setting,
               const Engine& at = engine());

// What the system answered pressing an element.
::mac::Code pressed(const Held& element);

// Chooses the window to work in: its title and its document (a file URL), each empty when missing.
using WindowTest = std::function<bool(std::string_view title, std::string_view document)>;

// Looks (a `search`, never inside a popover) in the first of the app's windows that passes `holds` for an
// element of one of the roles whose label is the same name as `label`; presses it when `press` and it is not
// already on.
Control control(std::int64_t pid, const WindowTest& holds, const std::vector<std::string>& roles,
                std::string_view label, bool press, const Engine& at = engine());

// Presses the button named `button` in the first window that passes `holds`, waits for the list (a popover)
// it opens, and clicks the entry named `entry` at its centre. Presses the button once more when no list came
// after 3 seconds; gives up after 10, closing a list that came without the entry.
Control from_list(std::int64_t pid, const WindowTest& holds, std::string_view button, std::string_view entry,
                  const Engine& at = engine());

// Whether the menu item at the path is enabled; nothing when there is no such app or item.
std::optional<bool> menu_item(std::int64_t pid, std::string_view path);

// Brings the app to the front; true once it is there.
bool forward(std::int64_t pid, const Engine& at = engine());

}  // namespace computer::platform::mac
