#include "desktop/window.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace desktop::window {
namespace {

using base::Json;
using Op = shell::Kept::Op;

Json shape(bool ok, bool compact, bool pinned, std::optional<std::string> error = std::nullopt) {
    Json answer{{"ok", ok}, {"compact", compact}, {"pinned", pinned}};
    if (error) answer["error"] = *error;
    return answer;
}

Json event(bool compact, bool pinned) {
    return Json{{"compact", compact}, {"pinned", pinned}};
}

class Shapes : public ::testing::Test {
protected:
    void SetUp() override {
        manage(app);
        // A Retina screen of 2,880 pixels beside a plain one of 300.
        app.set_screens({{.size = {2880, 1800}, .position = {0, 0}, .scale = 2.0},
                         {.size = {300, 1000}, .position = {2880, 0}, .scale = 1.0}});
        main = *app.build_window({.label = "main", .width = 640, .height = 430});
        place({1000, 700}, {300, 120});
    }

    // Puts the main window somewhere, as the member would.
    void place(shell::Size size, shell::Position at) {
        ASSERT_TRUE(main->set_inner_size(size));
        ASSERT_TRUE(main->set_outer_position(at));
        app.settle();
    }
    shell::Kept::Look look() const { return *app.look("main"); }
    std::vector<std::pair<std::string, Json>> events() const { return app.emitted(); }

    test_support::FakeApp app;
    std::shared_ptr<shell::Window> main;
};

TEST_F(Shapes, CompactFoldsTheWindowToTheRightEdgeOfItsScreen) {
    const struct {
        std::string_view what;
        shell::Position at;
        shell::Size size;
        shell::Position place;
    } cases[] = {
        // Margin 24, width 800: 2,880 - 24 - 800.
        {"scale 2, width 2,880", {300, 120}, {800, 700}, {2056, 120}},
        // 300 - 2 × 12 = 276, 12 pixels from the screen's left edge.
        {"scale 1, width 300", {2900, 35}, {276, 700}, {2892, 35}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window_full(app);
        place({1000, 700}, c.at);
        EXPECT_EQ(window_compact(app), shape(true, true, false));
        app.settle();
        EXPECT_EQ(look().inner, c.size);
        EXPECT_EQ(look().outer, c.place);
        EXPECT_FALSE(look().on_top);
        EXPECT_EQ(events().back(), std::pair(std::string(kShapeEvent), event(true, false)));
    }
}

TEST_F(Shapes, ASecondCompactKeepsTheFirstShapeForFull) {
    EXPECT_EQ(window_compact(app), shape(true, true, false));
    EXPECT_EQ(window_compact(app), shape(true, true, false));
    EXPECT_EQ(events().size(), 1u) << "the second compact changes nothing";
    EXPECT_EQ(window_full(app), shape(true, false, false));
    app.settle();
    EXPECT_EQ(look().inner, (shell::Size{1000, 700}));
    EXPECT_EQ(look().outer, (shell::Position{300, 120}));
    EXPECT_EQ(events().back().second, event(false, false));
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(Shapes, FullOnAFullWindowTouchesAndTellsNothing) {
    const auto before = app.changes().size();
    EXPECT_EQ(window_full(app), shape(true, false, false));
    app.settle();
    EXPECT_EQ(app.changes().size(), before);
    EXPECT_TRUE(events().empty());
}

TEST_F(Shapes, PinningAFullWindowRecordsTheWishForTheNextCompact) {
    EXPECT_EQ(window_pin(app, true), shape(true, false, true));
    app.settle();
    EXPECT_FALSE(look().on_top);
    EXPECT_EQ(events().back().second, event(false, true));
    EXPECT_EQ(window_status(app), event(false, true));

    EXPECT_EQ(window_compact(app), shape(true, true, true));
    app.settle();
    EXPECT_TRUE(look().on_top);
    // Full keeps the wish while the window leaves the top.
    EXPECT_EQ(window_full(app), shape(true, false, true));
    app.settle();
    EXPECT_FALSE(look().on_top);
    EXPECT_EQ(events().back().second, event(false, true));
}

TEST_F(Shapes, AHiddenWindowIsLeftAsItIs) {
    ASSERT_TRUE(main->hide());
    app.settle();
    EXPECT_EQ(window_compact(app), shape(true, false, false));
    app.fail("main", Op::visible, "gone");
    ASSERT_TRUE(main->show());
    app.settle();
    EXPECT_EQ(window_compact(app), shape(true, false, false)) << "a visibility that cannot be read";
    EXPECT_TRUE(events().empty());
}

TEST_F(Shapes, AFailingStepAnswersItsTextAndLeavesTheStepsTaken) {
    const struct {
        Op op;
        bool moved;  // whether the window was already narrowed when the step failed
    } cases[] = {
        {Op::inner_size, false},     {Op::outer_position, false},    {Op::screen, false},
        {Op::set_inner_size, false}, {Op::set_outer_position, true}, {Op::set_always_on_top, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        place({1000, 700}, {300, 120});
        app.fail("main", c.op, "the window went away");
        EXPECT_EQ(window_compact(app), shape(false, false, false, "the window went away"));
        app.fail("main", c.op, std::nullopt);
        app.settle();
        EXPECT_EQ(look().inner.width, c.moved ? 800u : 1000u);
    }
    EXPECT_TRUE(events().empty());

    // A full whose first step fails forgets the saved shape.
    place({1000, 700}, {300, 120});
    ASSERT_EQ(window_compact(app), shape(true, true, false));
    app.fail("main", Op::set_always_on_top, "no");
    EXPECT_EQ(window_full(app), shape(false, false, false, "no"));
    EXPECT_EQ(window_pin(app, true), shape(false, false, true, "no")) << "the wish is kept";
}

TEST_F(Shapes, AWindowOnNoScreenHasNowhereToGo) {
    place({1000, 700}, {-5000, 0});
    EXPECT_EQ(window_compact(app), shape(false, false, false, std::string(kNoScreen)));
}

TEST(ShapesWithoutAWindow, AnswerThatItIsNotThereButTheStatusStillAnswers) {
    test_support::FakeApp app;
    manage(app);
    const Json gone = shape(false, false, false, std::string(kNotThere));
    EXPECT_EQ(window_compact(app), gone);
    EXPECT_EQ(window_full(app), gone);
    EXPECT_EQ(window_pin(app, true), gone);
    EXPECT_EQ(window_status(app), event(false, false)) << "the wish was left as it was";
    EXPECT_TRUE(app.emitted().empty());

    test_support::FakeApp bare;  // nothing registered
    EXPECT_EQ(window_status(bare), event(false, false));
}

}  // namespace
}  // namespace desktop::window
