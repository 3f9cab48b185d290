#include "computer/frame/stage.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

#include "computer/frame.hpp"
#include "support/fake_panels.hpp"
#include "support/faked.hpp"

namespace computer::frame {
namespace {

using platform::Seen;

Seen window(std::int64_t pid, std::int64_t number, double width = 300, double height = 400,
            std::int64_t layer = 0) {
    return {.owner = "App",
            .pid = pid,
            .layer = layer,
            .x = 100,
            .y = 50,
            .width = width,
            .height = height,
            .number = number};
}

TEST(FrameWindows, OnlyWindowsWithAnOwnerANumberAndBoundsAreSeen) {
    const ::mac::WindowInfo whole{
        .owner = "Mail", .pid = 7, .layer = 0, .x = 1, .y = 2, .width = 3, .height = 4, .number = 5};
    auto no_owner = whole;
    no_owner.owner.reset();
    no_owner.layer.reset();
    auto no_pid = whole;
    no_pid.pid.reset();
    auto no_number = whole;
    no_number.number.reset();
    auto no_height = whole;
    no_height.height.reset();
    EXPECT_EQ(platform::seen({whole, no_owner, no_pid, no_number, no_height}),
              (std::vector<Seen>{{"Mail", 7, 0, 1, 2, 3, 4, 5}, {"", 7, -1, 1, 2, 3, 4, 5}}));
}

TEST(FrameWindows, TheFrameGoesAroundTheAppsFrontmostNormalWindowOfAtLeast200Points) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Seen> windows;
        std::optional<std::int64_t> framed;
    };
    const std::vector<Case> cases = {
        {"no window", {}, std::nullopt},
        {"only 150 points wide", {window(7, 1, 150, 400)}, std::nullopt},
        {"only 199 points high", {window(7, 1, 300, 199)}, std::nullopt},
        {"exactly 200 by 200", {window(7, 1, 200, 200)}, 1},
        {"a height that is no number", {window(7, 1, 300, nan)}, std::nullopt},
        {"another app's window", {window(8, 1)}, std::nullopt},
        {"a palette above the normal layer", {window(7, 1, 300, 400, 3)}, std::nullopt},
        {"the front one of two", {window(8, 1), window(7, 2, 150, 150), window(7, 3), window(7, 4)}, 3},
    };
    for (const auto& c : cases) {
        const auto found = platform::front_among(c.windows, 7);
        EXPECT_EQ(found ? std::optional(found->number) : std::nullopt, c.framed) << c.what;
    }
}

TEST(FrameWindows, PanelsAreInPlaceRightAboveTheirWindowWithOnlyItsOwnAppBetween) {
    // The pill is 11, the border 10, the framed window 20 of app 7.
    struct Case {
        const char* what;
        std::vector<Seen> windows;
        bool in_place;
    };
    const std::vector<Case> cases = {
        {"pill, border, window", {window(0, 11), window(0, 10), window(7, 20)}, true},
        {"the app's sheet between",
         {window(0, 11), window(0, 10), window(7, 21, 50, 50), window(7, 20)},
         true},
        {"another app's window between", {window(0, 11), window(0, 10), window(8, 30), window(7, 20)}, false},
        {"a menu of another layer between",
         {window(0, 11), window(0, 10), window(8, 30, 300, 400, 25), window(7, 20)},
         true},
        {"a window between pill and border",
         {window(0, 11), window(7, 21), window(0, 10), window(7, 20)},
         false},
        {"the border in front of the pill", {window(0, 10), window(0, 11), window(7, 20)}, false},
        {"the window in front", {window(7, 20), window(0, 11), window(0, 10)}, false},
        {"the pill off screen", {window(0, 10), window(7, 20)}, false},
        {"the window gone", {window(0, 11), window(0, 10)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_place(c.windows, 11, 10, 20), c.in_place) << c.what;
}

}  // namespace
}  // namespace computer::frame

namespace computer::frame::mac {
namespace {

using platform::Seen;
using test_support::Faked;
using test_support::FakePanels;
using Lines = std::vector<std::string>;

// App 7's window at (100, 50), 300 by 400, on a screen 900 high: its border goes at (100, 450).
constexpr std::int64_t kMail = 7, kWindow = 55;

Seen mail_window(double width = 300, double height = 400) {
    return {.owner = "Mail",
            .pid = kMail,
            .layer = 0,
            .x = 100,
            .y = 50,
            .width = width,
            .height = height,
            .number = kWindow};
}
Seen ours(std::int64_t number) {
    return {
        .owner = "wenlox", .pid = 1, .layer = 0, .x = 0, .y = 0, .width = 1, .height = 1, .number = number};
}
Seen other(std::int64_t pid, std::int64_t number) {
    return {.owner = "Other",
            .pid = pid,
            .layer = 0,
            .x = 0,
            .y = 0,
            .width = 500,
            .height = 500,
            .number = number};
}

// The first piece (tag 1) has its pill as 1003 and its border as 1002; in place, they lie right above Mail.
const std::vector<Seen> kInPlace = {ours(1003), ours(1002), mail_window()};

// "Ada is working here" is 19 bytes: the label 133 wide, Stop at 155, the pill 201 wide, centred at 150.
const Lines kFirstPass = {
    "1 make Continue Stop",
    "1 label Ada is working here",
    "1 go hidden",
    "1 label fit",
    "1 label at 14 7",
    "1 halt fit",
    "1 halt at 155 4",
    "1 border frame 100 450 300 400",
    "1 pill frame 150 464 201 30",
    "1 border above 55",
    "1 pill above 1002",
};

class FrameLayout : public ::testing::Test {
protected:
    FrameLayout() {
        post.keep_stop([this](std::string_view nonce) { stopped.emplace_back(nonce); });
    }

    void lay(std::vector<Seen> windows) { stage.lay(post.swept(), windows); }

    base::ManualClock clock;
    Post post{clock, [] {}};
    std::vector<std::string> stopped;
    Faked<::mac::Panels, FakePanels> panels;
    Stage stage{post};
};

TEST_F(FrameLayout, FramesTheWindowAndLeavesAStillWindowAlone) {
    post.worked("t", "Ada", kMail, false);
    lay({mail_window()});
    EXPECT_EQ(panels->taken(), kFirstPass);
    EXPECT_TRUE(stage.panels());

    lay(kInPlace);
    EXPECT_EQ(panels->taken(), Lines{});
}

TEST_F(FrameLayout, AWindowBelowTheSizeLimitIsNotFramedUntilItGrows) {
    post.worked("t", "Ada", kMail, false);
    lay({mail_window(150, 400)});
    EXPECT_EQ(panels->taken(), Lines(kFirstPass.begin(), kFirstPass.begin() + 7));

    // The pill, a point wider than the window, goes under it rather than over its controls.
    lay({mail_window(200, 200)});
    EXPECT_EQ(panels->taken(), (Lines{"1 border frame 100 650 200 200", "1 pill frame 100 614 201 30",
                                      "1 border above 55", "1 pill above 1002"}));
}

TEST_F(FrameLayout, ThePillStaysOnTheScreenAndOffANarrowWindow) {
    // The screen is 1440 by 900 unless a case gives two; the pill is 201 wide.
    const std::vector<::mac::Rect> one = {{.x = 0, .y = 0, .width = 1440, .height = 900}};
    const std::vector<::mac::Rect> two = {{.x = 0, .y = 0, .width = 1440, .height = 900},
                                          {.x = 1440, .y = 0, .width = 1280, .height = 900}};
    const struct {
        const char* name;
        Seen window;
        std::vector<::mac::Rect> screens;
        std::string pill;
    } cases[] = {
        {"narrow, at the screen's left edge: below it, from the edge",
         {.owner = "Calc", .pid = kMail, .layer = 0, .x = 0, .y = 50, .width = 200, .height = 400, .number = kWindow},
         one, "1 pill frame 0 414 201 30"},
        {"narrow, at the screen's bottom: above it",
         {.owner = "Calc", .pid = kMail, .layer = 0, .x = 600, .y = 650, .width = 200, .height = 240,
          .number = kWindow},
         one, "1 pill frame 600 256 201 30"},
        {"as tall as the screen: over it, as a wide window's",
         {.owner = "Calc", .pid = kMail, .layer = 0, .x = 600, .y = 0, .width = 200, .height = 900, .number = kWindow},
         one, "1 pill frame 600 14 201 30"},
        {"wide, partly off the screen's right edge: inside the screen",
         {.owner = "Mail", .pid = kMail, .layer = 0, .x = 1300, .y = 50, .width = 300, .height = 400,
          .number = kWindow},
         one, "1 pill frame 1239 464 201 30"},
        {"narrow, at the right edge of the second screen: inside that screen",
         {.owner = "Calc", .pid = kMail, .layer = 0, .x = 2560, .y = 50, .width = 200, .height = 400,
          .number = kWindow},
         two, "1 pill frame 2519 414 201 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage fresh{post};
        panels->shown_screens = c.screens;
        post.worked("t", "Ada", kMail, false);
        fresh.lay(post.swept(), {c.window});
        const Lines laid = panels->taken();
        EXPECT_NE(std::ranges::find(laid, c.pill), laid.end()) << ::testing::PrintToString(laid);
        fresh.rest();
        panels->taken();
    }
}

TEST_F(FrameLayout, PausingRelabelsAndRecentresThePillAndContinueTurnsItBack) {
    post.worked("t", "Ada", kMail, false);
    lay({mail_window()});
    panels->taken();

    // "Paused — you're working here" is 30 bytes: the label 210 wide, the pill 342 wide, centred at 79 and,
    // wider than the window, under it.
    post.came_forward(kMail);
    lay(kInPlace);
    EXPECT_EQ(panels->taken(), (Lines{
                                   "1 label Paused \u2014 you're working here",
                                   "1 go shown",
                                   "1 label fit",
                                   "1 label at 14 7",
                                   "1 go fit",
                                   "1 go at 232 4",
                                   "1 halt fit",
                                   "1 halt at 296 4",
                                   "1 border frame 100 450 300 400",
                                   "1 pill frame 79 414 342 30",
                               }));

    post.pressed("t", false);
    lay(kInPlace);
    EXPECT_EQ(panels->taken(), Lines(kFirstPass.begin() + 1, kFirstPass.end() - 2));
}

TEST_F(FrameLayout, AForeignWindowInBetweenReordersThePanelsAndTheAppsOwnDoesNot) {
    post.worked("t", "Ada", kMail, false);
    lay({mail_window()});
    panels->taken();

    Seen sheet = mail_window(150, 100);
    sheet.number = 56;
    lay({ours(1003), ours(1002), sheet, mail_window()});
    EXPECT_EQ(panels->taken(), Lines{});

    lay({ours(1003), ours(1002), other(9, 77), mail_window()});
    EXPECT_EQ(panels->taken(), (Lines{"1 border above 55", "1 pill above 1002"}));
}

TEST_F(FrameLayout, AWindowThatLeavesTheScreenTakesItsPanelsOffUntilItComesBack) {
    post.worked("t", "Ada", kMail, false);
    lay({mail_window()});
    panels->taken();

    lay({ours(1003), ours(1002)});  // minimised
    EXPECT_EQ(panels->taken(), (Lines{"1 pill out", "1 border out"}));
    lay({});
    EXPECT_EQ(panels->taken(), Lines{});

    lay({mail_window()});  // restored where it was
    EXPECT_EQ(panels->taken(), (Lines{"1 border above 55", "1 pill above 1002"}));

    panels->height.reset();  // no screen
    lay(kInPlace);
    EXPECT_EQ(panels->taken(), (Lines{"1 pill out", "1 border out"}));
}

TEST_F(FrameLayout, StopOnAPillStopsTheTurnAndTheNextPassClosesItsFrame) {
    post.worked("t", "Ada", kMail, false);
    lay({mail_window()});
    panels->taken();

    stage.press(1, true);
    EXPECT_EQ(stopped, std::vector<std::string>{"t"});
    lay(kInPlace);
    EXPECT_EQ(panels->taken(), Lines{"1 close"});
    EXPECT_FALSE(stage.panels());

    // A Continue or Stop from a pill whose turn is over does nothing.
    stage.press(1, false);
    stage.press(1, true);
    EXPECT_EQ(stopped, std::vector<std::string>{"t"});
}

TEST_F(FrameLayout, APieceThatCannotBeMadeIsTriedAgainOnTheNextPass) {
    post.worked("t", "Ada", kMail, false);
    panels->makes = false;
    lay({mail_window()});
    EXPECT_EQ(panels->taken(), Lines{"1 make Continue Stop"});
    EXPECT_FALSE(stage.panels());

    panels->makes = true;
    lay({mail_window()});
    EXPECT_EQ(panels->taken().front(), "2 make Continue Stop");
}

TEST_F(FrameLayout, RestClosesEveryPiece) {
    post.worked("t", "Ada", kMail, false);
    post.worked("u", "Bo", 9, false);
    lay({mail_window(), other(9, 77)});
    panels->taken();

    stage.rest();
    EXPECT_EQ(panels->taken(), (Lines{"1 close", "2 close"}));
    EXPECT_FALSE(stage.panels());
}

}  // namespace
}  // namespace computer::frame::mac
