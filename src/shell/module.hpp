// The desktop module beside the program (shell/gtk/, built as wenlox-gtk.so): it opens the display
// (shell/display.hpp), draws the working frame (shell/frame.hpp) and shows the share sheet (shell/sheet.hpp),
// each through an entry of its own, so that what loads it links nothing of GTK.
#pragma once

#include <string_view>

namespace shell {

inline constexpr std::string_view kDesktopModule = "wenlox-gtk.so";

}  // namespace shell
