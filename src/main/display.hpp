// The display the program draws on: the desktop module beside the program (wenlox-gtk.so), loaded only when
// a display is named (DISPLAY or WAYLAND_DISPLAY) so that a headless agent never maps GTK or WebKit. Without
// one, or when the module or the display cannot be opened, the program runs headless; either way it says
// which in one "[shell] …" line on standard error.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/display.hpp"

namespace wenlox {

// The one line, {} the display's name or why none opened.
inline constexpr std::string_view kDrawing = "[shell] drawing on the display {}\n";
inline constexpr std::string_view kHeadless = "[shell] running headless: {}\n";
inline constexpr std::string_view kNoDisplayNamed = "no display is named";
// Said once where this system cannot give the web pages WebKit's sandbox, {} why.
inline constexpr std::string_view kNoSandbox = "[shell] the web pages run without WebKit's sandbox: {}\n";
inline constexpr std::string_view kNoUserNamespace = "bubblewrap cannot make a user namespace here";
// As root, bubblewrap lays out a sandbox with root's rights over the folders it binds from the machine: a
// D-Bus proxy's sandbox that binds a socket's folder at the machine's root makes its mount points there, on
// the machine itself (an empty /.flatpak-info, after which GTK takes every app for a sandboxed one).
inline constexpr std::string_view kRunsAsRoot = "the program runs as root";

// Why the web pages cannot have WebKit's sandbox here (run as root, or bubblewrap cannot make a user
// namespace, which a quick, time-limited run of it tells); nothing when they can.
std::optional<std::string_view> no_sandbox();

// The display opened on the calling thread, which is to be the main thread; nothing when the program runs
// headless.
std::shared_ptr<shell::Display> open_display();

}  // namespace wenlox
