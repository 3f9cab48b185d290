// What the working frame has on screen, and how it lays it out: one border and one pill per framed app
// window, placed over the window, relabelled when the member pauses or continues, and put back right above
// the window whenever something comes between. The stage belongs to the main thread, where every panel call
// is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "computer/frame/hands.hpp"
#include "computer/platform/windows.hpp"
#include "mac/panels.hpp"

namespace computer::frame {

class Post;

// Whether a frame's panels still sit right above the window they frame (all by window number): among the
// normal-layer windows, front to back, the border right behind the pill and the window behind the border,
// with only that window's own app's windows (its sheets and panels) between.
bool in_place(std::span<const platform::Seen> windows, std::int64_t pill, std::int64_t border,
              std::int64_t target);

}  // namespace computer::frame

namespace computer::frame::mac {

// The pill's words; {} is the agent's name.
inline constexpr std::string_view kWorkingHere = "{} is working here";
inline constexpr std::string_view kPausedHere = "Paused \u2014 you're working here";
inline constexpr std::string_view kContinue = "Continue";
inline constexpr std::string_view kStop = "Stop";

// The pill, in points: its height, the space before the label, between the label and the buttons and after
// the last button, and how far above the window's bottom edge it sits.
inline constexpr double kPillHeight = 30;
inline constexpr double kPillLead = 14;
inline constexpr double kAfterLabel = 8;
inline constexpr double kPillTail = 6;
inline constexpr double kPillAbove = 14;
// A pill wider than its window would cover the app's controls from edge to edge: it goes this far below the
// window instead, or above it where the screen has no room below.
inline constexpr double kPillOutside = 6;

class Stage {
public:
    // Presses on the pills go to `post`.
    explicit Stage(Post& post);
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // One layout pass: the frames to draw over the windows on screen now (front to back).
    void lay(const std::vector<Shown>& shown, const std::vector<platform::Seen>& windows);
    // Closes every piece: the program is ending.
    void rest();
    // Continue (`stop` false) or Stop on the pill carrying `tag`; nothing when no piece carries it any more.
    void press(std::int64_t tag, bool stop);

    // Whether any piece is left to lay out or take down; read by the drawing thread.
    bool panels() const { return panels_.load(); }

private:
    // One frame's panels and what was last done with them, so that a pass over a still window does nothing.
    struct Piece {
        std::unique_ptr<::mac::FramePanels> panels;
        std::int64_t tag = 0;
        std::optional<std::string> text;  // as last laid out; nothing before the first layout
        bool paused = false;
        ::mac::Size size;     // the pill's
        bool framed = false;  // the two frames below are the ones set
        ::mac::Rect line_frame, pill_frame;
        bool ordered = false;  // both panels are on screen

        std::int64_t number(::mac::FramePanels::Window window) const;
    };

    void relabel(Piece& piece, std::string text, bool paused);
    void place(Piece& piece, const platform::Seen& window, double screen_height,
               const std::vector<::mac::Rect>& screens, const std::vector<platform::Seen>& windows);
    static void close(Piece& piece);

    Post& post_;
    std::map<std::string, Piece, std::less<>> pieces_;  // by turn nonce
    std::int64_t tags_ = 0;
    std::atomic<bool> panels_{false};
};

}  // namespace computer::frame::mac
