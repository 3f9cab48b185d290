// Reading other apps through Accessibility: an app's front window as a flat list of controls, each with the
// ref the acting resolves back to the same element, and one menu of its menu bar as a list of items. The app
// acts hand these answers to the agent almost as they are, so every key, limit and sentence reaches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/platform/mac/waking.hpp"

namespace computer::platform::mac {

// A reading stops quietly with what it found at the first of these limits; being breadth-first, it always
// loses the deepest controls first.
inline constexpr std::size_t kMostListed = 150;
inline constexpr std::size_t kMostVisited = 900;
inline constexpr auto kMostReading = 20s;
// After waking an app, the reading looks again this often, for at most this long, until the window fills.
inline constexpr auto kWakePoll = 250ms;
inline constexpr auto kWakeWait = 5s;

// The notes of a reading that woke the app (first hole: the app's name; second: kWebsite).
inline constexpr std::string_view kStillThin =
    "{} is built like a web page and its window is listing none of its controls: it is behind other windows, "
    "or it draws what it shows itself. {}. Otherwise its menus are read one at a time (`menu`), AppSee looks "
    "at the window, and it lists its controls once they bring it forward.";
inline constexpr std::string_view kFilledIn =
    "{} is built like a web page; this is its window as an assistive tool is given it. {} \u2014 a change "
    "made "
    "there is exact, and this window shows it.";
inline constexpr std::string_view kWebsite =
    "If it is the window of a website, the thing itself is there: work it in a tab of your own, when you "
    "hold "
    "their browser";

inline constexpr std::string_view kNoMenu = "no menu \u201c{}\u201d \u2014 its menus are {}";
inline constexpr std::string_view kNotInFront =
    "{} is not in front: an app behind another greys the commands that act on its document, so an item not "
    "enabled here may be enabled once they bring it forward. It does not mean no document is open.";
// The key that says the app's controls could not be read, and the windows of such an app.
inline constexpr std::string_view kUnreadKey = "controls_readable";
inline constexpr std::string_view kWindowsKey = "windows";

// A menu item's ref: "menu:", the menu path, " > " and the item's title.
inline constexpr std::string_view kMenuRef = "menu:{} > {}";

// The app's front window: {window, elements, menus} and, after a wake, {note}; the not-open answer for a
// process id below 1 or an app without an application element. An app that gives no tree at all (no window,
// no menu bar: it keeps its controls from assistive tools) while the window list shows windows of its is
// answered with what that list knows: {window (the front one's title), elements and menus (empty),
// `kUnreadKey` false, windows: each {title, x, y, width, height}, front to back}. Each element is {ref, role,
// name, value}: the ref is the dotted path of child indices from the window (counting every child, listed or
// not), the role loses its first "AX".
base::Json read(std::string_view name, std::int64_t pid, const Engine& at = engine());

// One menu of the menu bar, named by its path of titles: {menu, items} and, when an item is greyed while the
// app is behind another, {note}. Each item is {ref, name, enabled, submenu}; separators are left out. A path
// that names nothing answers {error} naming the app's menus. Never wakes an app.
base::Json menu(std::string_view name, std::int64_t pid, bool frontmost, std::string_view path,
                const Engine& at = engine());

// The app's standard windows, in their order, asked with a messaging limit of 1 second.
struct Window {
    std::string title;
    std::string document;  // a file URL; empty when it shows none
    bool operator==(const Window&) const = default;
};
std::vector<Window> windows(std::int64_t pid);

}  // namespace computer::platform::mac
