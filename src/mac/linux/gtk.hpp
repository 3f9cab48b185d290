// The GTK module beside the program (wenlox-gtk.so, built from shell/gtk/), loaded only where a display is
// named: it opens the display (shell/display.hpp) and shows the share sheet (shell/sheet.hpp) for the desktop
// framework, and draws the working frame's panels, this build's `Panels` on an X display (panels.cpp loads
// them), and pictures of web pages for `WebPages` and drags of files out of its windows for `Dragging` once
// the display is open (web_pages.cpp, dragging.cpp), each through an entry of its own, so that what loads it
// links nothing of GTK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mac/dragging.hpp"

namespace mac {

struct Panels;  // mac/panels.hpp

namespace gtk {

inline constexpr std::string_view kModule = "wenlox-gtk.so";

inline constexpr const char* kOpenPanels = "wenlox_open_panels";
// The panels on the display GTK opens, on the calling thread, which is the main thread; nothing, with why
// in `why`, when GTK cannot open the display or it is not an X display (a Wayland session, where no
// program may place windows around another's or learn where they lie).
using OpenPanels = Panels* (*)(std::string* why);

inline constexpr const char* kDrawPage = "wenlox_draw_page";
// What a page's drawing came to.
enum class Drawn { drawn, no_display, too_long, not_drawn };
// The files of the page's folder, as the program hands them to the drawing: `fetch` puts the bytes of the
// file the page names at `relative` (below its folder, "/"-separated, decoded) in `bytes`, or answers false
// where it is not given (not there, hidden, outside the folder, too large); called on the main thread.
struct PageFiles {
    bool (*fetch)(void* context, const std::string* relative, std::string* bytes);
    void* context;
};
// Draws a web page (its bytes, `mime` its type) with none of its scripts running and nothing fetched from the
// network, the files it names beside it asked of `files`: the top `width` by `height` pixels of it, written
// to the PNG file `png`, on the main thread, which it waits on for at most `limit_ms` (the drawing is stopped
// then); called from any other thread. What the page named and was not drawn with in `left_out` (a file of
// its folder by its name there, anything else by its address); the words of a failure in `why`.
using DrawPage = Drawn (*)(const std::string* bytes, const char* mime, const char* png, int width, int height,
                           long long limit_ms, const PageFiles* files, std::vector<std::string>* left_out,
                           std::string* why);

inline constexpr const char* kDragFiles = "wenlox_drag_files";
// Where the display keeps each window's label on its GTK window (object data, a text).
inline constexpr const char* kWindowLabel = "wenlox-label";
// On the main thread: begins dragging the files out of the window of that label while the pointer's first
// button is held, the source answering for the drag until it ended; false when no drag began (no such
// window, no button held), and the source then hears nothing.
using DragFiles = bool (*)(const std::string* window, const std::vector<std::string>* files,
                           Dragging::Source* source);

}  // namespace gtk
}  // namespace mac
