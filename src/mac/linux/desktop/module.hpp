// The module that carries this build's services over GLib: the file index (Tracker), opening and revealing,
// the workspace (GIO), the notification center (libnotify) and other apps' elements on the accessibility bus
// (AT-SPI spoken through GIO's D-Bus client), the login session and the computer's pretty name (logind, the
// screensaver, hostnamed), the system's package manager (PackageKit), pictures of the screen through the
// desktop's portal, and the desktop's own settings (GSettings). GIO and Tracker bring their own shared
// libraries and some megabytes of start-up work, so the program loads them only when one of these services is
// first asked for (mac/linux/desktop.cpp).
// A program that links the module's sources in (the tests, the benchmarks) is served by them directly. Each
// entry that gives a service hands out a new one, which the caller owns.
#pragma once

#include <string>

#include "mac/accessibility.hpp"
#include "mac/file_index.hpp"
#include "mac/host.hpp"
#include "mac/notifications.hpp"
#include "mac/opener.hpp"
#include "mac/packages.hpp"
#include "mac/session.hpp"
#include "mac/workspace.hpp"

extern "C" {
mac::FileIndex* wenlox_desktop_file_index();
// The opener waits `reveal_limit_ms` for the file manager before it opens the item's folder instead.
mac::Opener* wenlox_desktop_opener(long long reveal_limit_ms);
mac::Workspace* wenlox_desktop_workspace();
mac::Notifications* wenlox_desktop_notifications();
mac::Accessibility* wenlox_desktop_accessibility();
// The screen lock and the idle time from logind, else the desktop's screensaver.
mac::Session* wenlox_desktop_session();
// The pretty name hostnamed keeps (empty where it gives none).
mac::Host* wenlox_desktop_host();
// The system's package manager, PackageKit on the system bus.
mac::Packages* wenlox_desktop_packages();
// Whether the desktop's accessibility bus answers (mac/linux/a11y.hpp).
bool wenlox_desktop_accessibility_bus();
// Whether the member's desktop settings ask for less motion: 1 they do, 0 they do not, -1 they keep no such
// setting.
int wenlox_desktop_reduce_motion();
// Whether the desktop's screenshot portal answers on the session bus.
bool wenlox_desktop_screenshot_portal();
// A picture of the whole screen from that portal, within `limit_ms` (it may ask the member first), or where
// `interactive` the one the member takes in its own dialog: true and its file (the caller removes it once
// read) in `file_or_why`, else false and why not there.
bool wenlox_desktop_screenshot(long long limit_ms, bool interactive, std::string* file_or_why);
}
