#include "desktop/glance.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "computer/core/switching.hpp"
#include "desktop/links.hpp"
#include "desktop/resident.hpp"
#include "mac/presence.hpp"
#include "support/fake_app.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace desktop::resident {
namespace {

using namespace std::chrono_literals;
using Click = shell::IconClick;
using Op = shell::Kept::Op;

// The Mac layer's part: the reduce-motion setting a test gives, and the windows it was asked to round.
struct FakePresence final : ::mac::Presence {
    bool reduce_motion() override { return reduce; }
    void round(std::string_view window, double radius) override {
        std::lock_guard hold{mutex};
        rounded.emplace_back(window, radius);
    }
    bool reduce = false;
    std::mutex mutex;
    std::vector<std::pair<std::string, double>> rounded;
};

Click at(Click::Kind kind, shell::Position position = {2850, 0}, Click::Button button = Click::Button::left) {
    return {.button = button, .kind = kind, .position = position, .size = {44, 44}};
}

class Glance : public ::testing::Test {
protected:
    void SetUp() override {
        load(app, std::vector<std::string>{"wenlox"}, dir.path(), clock);
        resident = app.state<Resident>();
        // A Retina screen of 2,880 × 1,800 pixels, the icon near its right edge.
        app.set_screens({{.size = {2880, 1800}, .position = {0, 0}, .scale = 2.0}});
        main = *app.build_window({.label = "main", .visible = false});
        // The icon as the menu bar builds it, its clicks handed to `on_icon`.
        ASSERT_TRUE(app.build_tray({.id = "wenlox",
                                    .icon = {1, 1, {0, 0, 0, 0}},
                                    .on_click = [this](const Click& click) { on_icon(app, click); }}));
    }
    void TearDown() override { computer::set_offer_login(nullptr); }

    // Each click and window event, with the changes it posted to the main thread done.
    void click(Click::Kind kind) {
        ASSERT_TRUE(app.click_icon("wenlox", at(kind)));
        app.settle();
    }
    void fire(shell::WindowEvent::Kind kind) {
        ASSERT_TRUE(app.fire_event("glance", kind));
        app.settle();
    }
    void left_click() {
        click(Click::Kind::pressed);
        click(Click::Kind::released);
    }
    bool panel_shown() const { return app.look(kGlance)->visible; }
    bool main_shown() const { return app.look("main")->visible; }

    test_support::Faked<::mac::Presence, FakePresence> presence;
    test_support::TempDir dir;
    base::ManualClock clock;
    test_support::FakeApp app;
    std::shared_ptr<Resident> resident;
    std::shared_ptr<shell::Window> main;
};

TEST_F(Glance, ThePanelIsMadeOnceHiddenOnTopAndRounded) {
    const auto panel = glance(app);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(glance(app), panel);
    const auto look = *app.look("glance");
    EXPECT_EQ(look.settings.label, "glance");
    EXPECT_EQ(look.settings.address, "https://www." + std::string{build::kWebHost} + "/glance");
    EXPECT_EQ(look.settings.title, "wenlox");
    EXPECT_EQ(look.settings.width, 380);
    EXPECT_EQ(look.settings.height, 540);
    EXPECT_FALSE(look.settings.resizable);
    EXPECT_FALSE(look.settings.decorations);
    EXPECT_FALSE(look.settings.visible);
    EXPECT_TRUE(look.settings.always_on_top);
    EXPECT_FALSE(look.settings.focused);
    EXPECT_FALSE(look.visible);
    EXPECT_TRUE(look.on_top);
    // The page's new windows go out as the main window's do.
    const auto* handler = look.settings.on_new_window.target<bool (*)(std::string_view)>();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(*handler, static_cast<bool (*)(std::string_view)>(&links::new_window));
    // Its corners are rounded once, on the main thread, with a radius of 12 points.
    app.settle();
    std::lock_guard hold{presence->mutex};
    EXPECT_EQ(presence->rounded, (std::vector<std::pair<std::string, double>>{{"glance", 12.0}}));
}

TEST_F(Glance, TheFirstClickShowsThePanelMadeAheadUnderTheIcon) {
    ASSERT_NE(glance(app), nullptr);
    left_click();
    const auto look = *app.look(kGlance);
    EXPECT_TRUE(look.visible);
    EXPECT_TRUE(look.focused);
    // 760 × 1,080 pixels at scale 2, centred under the icon would pass the right edge: it stops 12 pixels
    // before it, 12 pixels below the icon.
    EXPECT_EQ(look.outer, (shell::Position{2880 - 12 - 760, 44 + 12}));
    // The next click hides it again.
    left_click();
    EXPECT_FALSE(panel_shown());
}

TEST_F(Glance, AClickWithNoPanelYetMakesItOnTheBlockingPool) {
    ASSERT_EQ(app.window(kGlance), nullptr);
    auto job = toggle_glance(app, at(Click::Kind::released));
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->get());
    app.settle();
    EXPECT_TRUE(panel_shown());
    EXPECT_EQ(app.look(kGlance)->outer, (shell::Position{2880 - 12 - 760, 56}));
}

TEST_F(Glance, ADoubleClickBringsUpTheMainWindowAndItsLastReleaseOpensNothing) {
    ASSERT_NE(glance(app), nullptr);
    resident->set_hidden_at(clock.now());
    // A double click: its first click opens the panel, the double click hides it and shows the main window,
    // and the release that ends it leaves the panel hidden.
    left_click();
    ASSERT_TRUE(panel_shown());
    click(Click::Kind::pressed);
    click(Click::Kind::double_click);
    EXPECT_FALSE(panel_shown());
    EXPECT_TRUE(main_shown());
    EXPECT_EQ(resident->hidden_at(), std::nullopt);
    click(Click::Kind::released);
    EXPECT_FALSE(panel_shown());
    // The click after it toggles again.
    left_click();
    EXPECT_TRUE(panel_shown());
}

TEST_F(Glance, AClickThatTookTheFocusAwayDoesNotReopenThePanel) {
    ASSERT_NE(glance(app), nullptr);
    left_click();
    ASSERT_TRUE(panel_shown());
    // The member clicks the icon while the panel is open: the panel loses the focus first and hides.
    fire(shell::WindowEvent::Kind::focus_lost);
    EXPECT_FALSE(panel_shown());
    EXPECT_EQ(resident->glance_hidden_at(), clock.now());
    clock.advance(300ms);
    left_click();
    EXPECT_FALSE(panel_shown());
    clock.advance(49ms);
    left_click();
    EXPECT_FALSE(panel_shown());
    // 400 ms after that hide, a click opens it again.
    clock.advance(51ms);
    left_click();
    EXPECT_TRUE(panel_shown());
}

TEST_F(Glance, OnlyAShownPanelHidesOnFocusLossAndTogglingNotesNothing) {
    ASSERT_NE(glance(app), nullptr);
    fire(shell::WindowEvent::Kind::focus_lost);
    EXPECT_EQ(resident->glance_hidden_at(), std::nullopt);
    left_click();
    left_click();
    EXPECT_FALSE(panel_shown());
    EXPECT_EQ(resident->glance_hidden_at(), std::nullopt);
    // Gaining the focus does nothing either.
    left_click();
    fire(shell::WindowEvent::Kind::focus_gained);
    EXPECT_TRUE(panel_shown());
    // When it cannot tell whether it is shown, it is left alone.
    app.fail("glance", Op::visible, "no window server");
    fire(shell::WindowEvent::Kind::focus_lost);
    left_click();
    app.fail("glance", Op::visible, std::nullopt);
    EXPECT_TRUE(panel_shown());
    EXPECT_EQ(resident->glance_hidden_at(), std::nullopt);
}

TEST_F(Glance, OtherButtonsAndPointerMovesDoNothing) {
    ASSERT_NE(glance(app), nullptr);
    for (const Click& click :
         {at(Click::Kind::released, {2850, 0}, Click::Button::right),
          at(Click::Kind::double_click, {2850, 0}, Click::Button::middle), at(Click::Kind::other)})
        ASSERT_TRUE(app.click_icon("wenlox", click));
    app.settle();
    EXPECT_FALSE(panel_shown());
    EXPECT_FALSE(main_shown());
}

TEST_F(Glance, ThePanelGoesUnderTheIconInsideItsScreen) {
    const auto panel = *app.build_window({.label = "panel", .width = 380, .height = 540});
    const struct {
        std::string_view what;
        std::vector<shell::Screen> screens;
        shell::Position icon;
        shell::Size icon_size;
        shell::Position place;
    } cases[] = {
        {"near the right edge of a scale-2 screen",
         {{.size = {2880, 1800}, .position = {0, 0}, .scale = 2.0}},
         {2850, 0},
         {44, 44},
         {2880 - 12 - 760, 56}},
        {"near the left edge of a scale-1 screen",
         {{.size = {1440, 900}, .position = {0, 0}, .scale = 1.0}},
         {10, 0},
         {22, 22},
         {6, 28}},
        {"a screen to the left of the first",
         {{.size = {1440, 900}, .position = {-1440, 0}, .scale = 1.0}},
         {-20, 0},
         {22, 22},
         {-1440 + 1440 - 6 - 380, 28}},
        {"a panel taller than the screen keeps to its top",
         {{.size = {800, 500}, .position = {0, 0}, .scale = 1.0}},
         {400, 0},
         {22, 22},
         {221, 6}},
        // No screen holds the icon: the place is not clamped, and halves go away from zero.
        {"no screen, a half to the right", {}, {500, 0}, {45, 22}, {333, 28}},
        {"no screen, a half to the left", {}, {-500, -40}, {45, 22}, {-668, -12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.set_screens(c.screens);
        // The panel's size and scale are those of the screen it lies on.
        const double scale = c.screens.empty() ? 1.0 : c.screens.front().scale;
        ASSERT_TRUE(
            panel->set_outer_position(c.screens.empty() ? shell::Position{} : c.screens.front().position));
        ASSERT_TRUE(panel->set_inner_size(
            {static_cast<std::uint32_t>(380 * scale), static_cast<std::uint32_t>(540 * scale)}));
        app.settle();
        place(app, *panel, c.icon, c.icon_size);
        app.settle();
        EXPECT_EQ(app.look("panel")->outer, c.place);
    }

    // A panel whose size cannot be read stays where it is.
    app.fail("panel", Op::outer_size, "no size");
    place(app, *panel, {0, 0}, {22, 22});
    app.settle();
    EXPECT_EQ(app.look("panel")->outer, cases[std::size(cases) - 1].place);
}

TEST_F(Glance, TheIconIsOnScreenUnlessItSaysOtherwise) {
    const auto icon = app.tray("wenlox");
    EXPECT_EQ(mac::shown(app, nullptr), true);
    // An icon that cannot tell counts as on screen, as a missing status item does.
    EXPECT_EQ(mac::shown(app, icon), true);
    app.set_trays_on_screen(false);
    EXPECT_EQ(mac::shown(app, icon), false);
    app.set_trays_on_screen(true);
    EXPECT_EQ(mac::shown(app, icon), true);
    // Asked on the main thread itself, it answers there and then.
    app.set_trays_on_screen(false);
    std::optional<bool> there;
    app.run_on_main([&] { there = mac::shown(app, icon); });
    app.settle();
    EXPECT_EQ(there, false);
    // With the main thread gone there is no answer, and the caller keeps what it had.
    app.end_main_thread();
    EXPECT_EQ(mac::shown(app, icon), std::nullopt);
}

TEST(Presence, ReadsTheReduceMotionSettingOnceAtLoad) {
    test_support::Faked<::mac::Presence, FakePresence> presence;
    test_support::TempDir dir;
    for (const bool reduce : {false, true}) {
        presence->reduce = reduce;
        test_support::FakeApp app;
        load(app, std::vector<std::string>{}, dir.path());
        presence->reduce = !reduce;
        EXPECT_EQ(app.state<Resident>()->reduce_motion, reduce);
    }
    computer::set_offer_login(nullptr);
}

}  // namespace
}  // namespace desktop::resident
