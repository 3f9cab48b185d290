// The GTK module beside the program (wenlox-gtk.so, built from shell/gtk/), loaded only where a display is
// named: it opens the display (shell/display.hpp) and shows the share sheet (shell/sheet.hpp) for the desktop
// framework, and draws the working frame's panels, this build's `Panels` on an X display (panels.cpp loads
// them), each through an entry of its own, so that what loads it links nothing of GTK.
#pragma once

#include <string>
#include <string_view>

namespace mac {

struct Panels;  // mac/panels.hpp

namespace gtk {

inline constexpr std::string_view kModule = "wenlox-gtk.so";

inline constexpr const char* kOpenPanels = "wenlox_open_panels";
// The panels on the display GTK opens, on the calling thread, which is the main thread; nothing, with why
// in `why`, when GTK cannot open the display or it is not an X display (a Wayland session, where no
// program may place windows around another's or learn where they lie).
using OpenPanels = Panels* (*)(std::string* why);

}  // namespace gtk
}  // namespace mac
