// The panels of the working frame: for each app window an agent works in, a border laid over the window and
// a pill near its bottom edge with a label and two buttons. The frame decides what they say and where they
// go; this service makes them, reports their buttons and the apps that come to the front, and does what it is
// told, every call on the main thread. Frames are in points, origin at the bottom left of the first screen, y
// upwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "mac/geometry.hpp"
#include "mac/installed.hpp"

namespace mac {

// The two windows of one frame. The border is a rounded outline in the frame's colour with a soft glow that
// every click goes through; the pill is a capsule of that colour, with white text and buttons, that never
// takes the front from the member's app when clicked. Both sit at the normal window level, so that ordered
// right above the framed window they move with it through the window stack.
class FramePanels {
public:
    enum class Window { border, pill };
    enum class View { label, go, halt };  // the pill's text, its Continue button and its Stop button

    virtual ~FramePanels() = default;

    virtual void set_label(std::string_view text) = 0;
    virtual void set_hidden(View view, bool hidden) = 0;
    // Sizes the view to what it shows; its new size.
    virtual Size fit(View view) = 0;
    // Moves the view's bottom left corner to (x, y) in the pill.
    virtual void place(View view, double x, double y) = 0;
    // Moves and sizes the window, and redraws it.
    virtual void set_frame(Window window, Rect frame) = 0;
    // The window server's number for the window; it may be negative before the window has been shown.
    virtual std::int64_t number(Window window) = 0;
    // Puts the window on screen right above the window with that number.
    virtual void order_above(Window window, std::int64_t number) = 0;
    // Takes the window off screen, keeping it for later.
    virtual void order_out(Window window) = 0;
    // Closes the pill, then the border; nothing is called after.
    virtual void close() = 0;
};

// What the panels report, on the main thread.
struct PanelEvents {
    std::function<void(std::int64_t pid)> fronted;             // an app came to the front
    std::function<void(std::int64_t tag, bool stop)> pressed;  // Continue (stop false) or Stop on a pill
};

struct Panels {
    virtual ~Panels() = default;
    // The height of the first screen; nothing without a screen.
    virtual std::optional<double> screen_height() = 0;
    // Every screen's frame; none when there is no screen or it cannot be told.
    virtual std::vector<Rect> screens() = 0;
    // Makes one frame: the border, and the pill with an empty label and the buttons titled `go` and `halt`,
    // both carrying `tag`. Nothing when any of it cannot be made; what was made is closed again.
    virtual std::unique_ptr<FramePanels> make(std::int64_t tag, std::string_view go,
                                              std::string_view halt) = 0;
    // Starts telling `events` of app activations and button presses; called once.
    virtual void listen(PanelEvents events) = 0;
};

template <>
std::unique_ptr<Panels> built_in<Panels>();

inline Panels& panels() {
    return Slot<Panels>::get();
}

}  // namespace mac
