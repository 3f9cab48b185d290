// The working frame's panels as the desktop module (shell/gtk/, wenlox-gtk.so) draws them on an X display:
// this build's `mac::Panels` where a display is there (mac/linux/panels.cpp loads it), nothing of it
// otherwise. The module's entry makes the panels, or says why it cannot.
#pragma once

#include <string>
#include <string_view>

#include "mac/panels.hpp"
#include "shell/module.hpp"

namespace shell {

inline constexpr const char* kOpenPanels = "wenlox_open_panels";
// The panels on the display GTK opens, on the calling thread, which is the main thread; nothing, with why
// in `why`, when GTK cannot open the display or it is not an X display (a Wayland session, where no
// program may place windows around another's or learn where they lie).
using OpenPanels = mac::Panels* (*)(std::string* why);

// The frame's colour, red 222, green 90, blue 43.
inline constexpr double kFrameRed = 222.0 / 255, kFrameGreen = 90.0 / 255, kFrameBlue = 43.0 / 255;

}  // namespace shell
