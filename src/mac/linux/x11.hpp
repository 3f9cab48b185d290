// The X display as this build's window list, window pictures, clicks and running apps reach it (through
// xcb, which may be called from any thread). The display is DISPLAY's, opened at first use and again once
// the connection broke; one that cannot be opened is tried again only after a pause. The windows are the
// window manager's clients (EWMH's _NET_CLIENT_LIST), or, with no window manager, the top-level windows
// that name their program; each with the facts the Mac's window server gives of a window.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/pictures.hpp"

namespace mac::x11 {

// The window server's layer of a window (the Mac's window levels): the app's own windows lie at 0.
inline constexpr std::int64_t kNormalLayer = 0;
inline constexpr std::int64_t kFloatingLayer = 3;
inline constexpr std::int64_t kDockLayer = 20;
inline constexpr std::int64_t kStatusLayer = 25;
inline constexpr std::int64_t kPopUpLayer = 101;
inline constexpr std::int64_t kHelpLayer = 200;
inline constexpr std::int64_t kDraggingLayer = 500;
inline constexpr std::int64_t kDesktopLayer = -2147483623;

struct Client {
    std::uint32_t id = 0;             // the X window
    std::optional<std::int64_t> pid;  // none for a window of another computer's program
    std::string title;                // _NET_WM_NAME, else WM_NAME; empty when it has none
    std::string instance;             // WM_CLASS's two names; empty when it has none
    std::string app_class;
    std::int64_t layer = kNormalLayer;
    std::int32_t x = 0, y = 0;  // on the screen, in pixels from its top left
    std::uint32_t width = 0, height = 0;
    bool on_screen = false;  // mapped, not minimised, on the desktop shown
    bool desktop = false;    // the desktop's own background window
    bool taskbar =
        false;  // an app's window the member switches to: neither a pop-up nor kept off the taskbar
    bool operator==(const Client&) const = default;
};

// Whether the display can be reached.
bool reachable();
// Whether the session is a Wayland one (WAYLAND_DISPLAY named, or XDG_SESSION_TYPE "wayland"), whose X
// display, XWayland, knows only the apps that use it, and where no program may picture another's window or
// place its own around one.
bool wayland_session();
// The clients, front to back; empty without a display.
std::vector<Client> clients();
// The window the member works in now; nothing when none is.
std::optional<std::uint32_t> active();
// Asks a window to close as its close button would (the window manager's close, else the window's own
// WM_DELETE_WINDOW); false when it takes neither or there is no display. Nothing is ever killed.
bool close(std::uint32_t window);
// Brings a window to the front and gives it the keyboard.
bool activate(std::uint32_t window);
// The window's own pixels: where the server keeps a copy of them (Composite), whole, its covered parts
// included and the windows over it left out; else as the screen shows them, the part off the screen left
// out. The server's words when it cannot (a window not mapped, one of a depth this does not read).
std::expected<Bitmap, std::string> picture(std::uint32_t window);
// A left click at a point of the screen, through the XTEST extension; false when there is none.
bool click(double x, double y);

}  // namespace mac::x11
