// The act that shows the agent what another app has on screen: the controls of its front window, or the items
// of one of its menus, each with the ref by which AppAct presses or sets it. The reading is the platform's;
// this finds the app, checks the permission, picks window or menu and writes the receipt. Nothing on the Mac
// is changed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/wording.hpp"

namespace computer {
class Computer;
}

namespace computer::apps {

// Framed `accessibility`. This build reaches other apps through the desktop's accessibility bus.
inline constexpr base::Worded kNoAccessibilities{
    .on_mac = "macOS is not giving the wenlox app Accessibility access.",
    .on_linux = "The desktop's accessibility bus does not answer, so wenlox cannot reach other apps."};
inline constexpr std::string_view kNoAccessibility = kNoAccessibilities.here();
// {} are the app's name and the reader's error.
inline constexpr std::string_view kCouldNotRead = "Could not read {}: {}.";
// {} are the number of items, the app's name and the menu's title.
inline constexpr std::string_view kReadItems = "Read {} items in {}'s {} menu.";
// {} are the number of controls, the app's name and the window's title (the quotes stay round an empty one).
inline constexpr std::string_view kReadControls = "Read {} controls in {}'s window \u201c{}\u201d.";
// {} is the app's name.
inline constexpr std::string_view kNoWindowOpen =
    "{} has no window open. Its menus are read one at a time (`menu`).";
// {} are the app's name, the number of its windows, "s" for more than one, and their titles, each in curly
// quotes, joined by ", ".
inline constexpr std::string_view kControlsUnread =
    "{}'s controls cannot be read: it does not give them to assistive tools, so none of them can be pressed "
    "or "
    "set. It has {} window{} open: {}. AppSee shows what is in them.";

// The reader's answer with `success` and `receipt` set after its own keys: the app's front window, or the
// menu titled `menu` when that is not blank; for an app whose controls cannot be read, the windows the window
// list shows of it and that they cannot be. The refusal text otherwise, reason-framed where it has a code.
std::expected<base::Json, std::string> app_read(Computer& computer, std::string_view app,
                                                std::string_view menu);

}  // namespace computer::apps
