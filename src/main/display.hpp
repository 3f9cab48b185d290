// The display the program draws on: the desktop module beside the program (wenlox-gtk.so), loaded only when
// a display is named (DISPLAY or WAYLAND_DISPLAY) so that a headless agent never maps GTK or WebKit. Without
// one, or when the module or the display cannot be opened, the program runs headless; either way it says
// which in one "[shell] …" line on standard error.
#pragma once

#include <memory>
#include <string_view>

#include "shell/display.hpp"

namespace wenlox {

inline constexpr std::string_view kDisplayModule = "wenlox-gtk.so";
// The one line, {} the display's name or why none opened.
inline constexpr std::string_view kDrawing = "[shell] drawing on the display {}\n";
inline constexpr std::string_view kHeadless = "[shell] running headless: {}\n";
inline constexpr std::string_view kNoDisplayNamed = "no display is named";
// Said once where this system cannot give the web pages WebKit's sandbox.
inline constexpr std::string_view kNoSandbox =
    "[shell] the web pages run without WebKit's sandbox: bubblewrap cannot make a user namespace here\n";

// Whether bubblewrap can make a user namespace here (a quick run of it, time-limited).
bool sandbox_works();

// The display opened on the calling thread, which is to be the main thread; nothing when the program runs
// headless.
std::shared_ptr<shell::Display> open_display();

}  // namespace wenlox
