// The computer's settings as the Mac keeps them: its name, whether this program has Full Disk Access and may
// drive other apps and see the screen, and System Settings opened at one of its privacy lists.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace computer::settings::mac {

// What System Settings is opened with, followed by the anchor of one privacy list ("Privacy_AllFiles").
inline constexpr std::string_view kPrivacyAddress =
    "x-apple.systempreferences:com.apple.preference.security?";
// The desktop's own Settings panels that stand for a privacy list where the desktop has one, by the list's
// anchor: GNOME Settings' Accessibility panel, the panel's desktop entry (an app the opener starts). The
// desktop keeps no list of the apps that may record the screen (its Settings have no such panel: a picture
// of the screen is asked for each time, through its portal), none for the other lists, nor for Full Disk
// Access.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kDesktopPanels = {{
    {"Privacy_Accessibility", "gnome-universal-access-panel"},
}};
// Where macOS keeps the member's privacy decisions, from the home folder: only a program with Full Disk
// Access may open it.
inline constexpr std::string_view kPrivacyDatabase = "Library/Application Support/com.apple.TCC/TCC.db";

// The Mac's name as the member set it: valid UTF-8 (an invalid byte becomes U+FFFD) without white space at
// either end. Empty when the system does not say; never fails.
std::string name();

// Whether this program has Full Disk Access: whether it may open the privacy database for reading. Nothing is
// read from it.
bool full_disk();

// Whether macOS lets this program drive other apps and see the screen: {"accessibility", "screen"}.
base::Json switches();

// Opens the desktop's own Settings panel for the privacy list of the anchor where `kDesktopPanels` names one
// that opens, else System Settings at the list, through the default handler of its address: true exactly when
// an opening succeeded.
bool open_pane(std::string_view anchor);

}  // namespace computer::settings::mac
