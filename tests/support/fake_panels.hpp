// Panels that draw nothing and record every call the frame makes, one line each, so a test reads what a
// layout pass did ("1 border frame 100 468 300 400"); the window list the test sets for the frame and the
// window pictures to read.
// Each piece carries its tag first; its border has the window number 1000 + 2 × tag, its pill the next one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mac/panels.hpp"
#include "mac/window_list.hpp"

namespace test_support {

struct FakePanels final : mac::Panels {
    std::optional<double> height = 900;  // the first screen's
    // One screen, 1440 by the first screen's height.
    std::vector<mac::Rect> shown_screens = {{.x = 0, .y = 0, .width = 1440, .height = 900}};
    bool makes = true;                   // false: no piece can be made
    std::vector<std::string> calls;
    mac::PanelEvents events;  // what `listen` was given

    // Sizes `fit` gives: the label 7 points a byte by 16, Continue 64 by 22, Stop 40 by 22.
    static constexpr double kLetter = 7, kLabelHeight = 16, kContinueWidth = 64, kStopWidth = 40,
                            kButtonHeight = 22;

    static std::int64_t border_of(std::int64_t tag) { return 1000 + 2 * tag; }
    static std::int64_t pill_of(std::int64_t tag) { return 1001 + 2 * tag; }

    std::optional<double> screen_height() override { return height; }
    std::vector<mac::Rect> screens() override { return height ? shown_screens : std::vector<mac::Rect>{}; }
    std::unique_ptr<mac::FramePanels> make(std::int64_t tag, std::string_view go,
                                           std::string_view halt) override;
    void listen(mac::PanelEvents given) override { events = std::move(given); }

    // The calls made since the last look, and none kept.
    std::vector<std::string> taken() { return std::exchange(calls, {}); }
};

// Both lists are the one the test sets; `asked` counts the reads of the whole list.
struct FakeWindowList final : mac::WindowList {
    std::vector<mac::WindowInfo> windows;
    int asked = 0;
    std::vector<mac::WindowInfo> on_screen() override { return windows; }
    std::vector<mac::WindowInfo> all() override {
        ++asked;
        return windows;
    }
};

}  // namespace test_support
