#include "shell/headless.hpp"

#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/window.hpp"
#include "shell/feed.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Waits until the main thread has run every job posted before.
void settle(App& app) {
    std::promise<void> ran;
    auto done = ran.get_future();
    app.run_on_main([&] { ran.set_value(); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
}

TEST(Headless, RunsMainThreadJobsInOrderOnAThreadOfItsOwn) {
    Headless app;
    EXPECT_FALSE(app.on_main_thread());
    std::promise<std::thread::id> first;
    std::promise<bool> second;
    app.run_on_main([&] { first.set_value(std::this_thread::get_id()); });
    app.run_on_main([&] { second.set_value(app.on_main_thread()); });
    auto first_ran = first.get_future();
    auto second_ran = second.get_future();
    ASSERT_EQ(second_ran.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(first_ran.wait_for(0s), std::future_status::ready);
    EXPECT_NE(first_ran.get(), std::this_thread::get_id());
    EXPECT_TRUE(second_ran.get());
}

TEST(Headless, KeepsWindowsAsStateOnNoScreen) {
    Headless app;
    auto built = app.build_window({.label = "main", .width = 1280, .height = 860, .visible = false});
    ASSERT_TRUE(built) << built.error();
    const auto window = *built;
    EXPECT_EQ(app.window("main"), window);
    EXPECT_EQ(app.window("glance"), nullptr);
    EXPECT_EQ(app.build_window({.label = "main"}).error(), "a window labelled `main` is there already");
    EXPECT_EQ(app.build_window({}).error(), std::string(kNoLabel));

    EXPECT_EQ(window->visible(), false);
    EXPECT_EQ(window->inner_size(), (Size{1280, 860}));
    EXPECT_EQ(window->scale_factor(), 1.0);
    EXPECT_EQ(window->screen().value(), std::nullopt);
    EXPECT_EQ(app.screen_at({0, 0}).value(), std::nullopt);

    // What the window is told goes through the main thread, in order.
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->focus());
    ASSERT_TRUE(window->set_inner_size({400, 300}));
    ASSERT_TRUE(window->set_outer_position({-20, 40}));
    ASSERT_TRUE(window->set_always_on_top(true));
    settle(app);
    EXPECT_EQ(window->visible(), true);
    EXPECT_EQ(window->focused(), true);
    EXPECT_EQ(window->inner_size(), (Size{400, 300}));
    EXPECT_EQ(window->outer_size(), (Size{400, 300}));
    EXPECT_EQ(window->outer_position(), (Position{-20, 40}));
    EXPECT_TRUE(app.look("main")->on_top);
    ASSERT_TRUE(window->hide());
    settle(app);
    EXPECT_EQ(window->visible(), false);
    EXPECT_EQ(window->focused(), false);

    // With no screen, the compact shape has nowhere to go, and the window stays as it was.
    ASSERT_TRUE(window->show());
    settle(app);
    window::manage(app);
    const base::Json failed = window::window_compact(app);
    EXPECT_EQ(failed, (base::Json{{"ok", false},
                                  {"compact", false},
                                  {"pinned", false},
                                  {"error", "There is no screen to place it on."}}));
    EXPECT_EQ(window->inner_size(), (Size{400, 300}));
}

TEST(Headless, KeepsTheMenuBarIconWithoutTellingWhetherItIsSeen) {
    Headless app;
    const Image dot{1, 1, {0, 0, 0, 255}};
    auto built = app.build_tray({.id = "wenlox", .icon = dot, .template_icon = true, .tooltip = "wenlox"});
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(app.tray("wenlox"), *built);
    EXPECT_EQ((*built)->on_screen(), std::nullopt);
    EXPECT_EQ((*built)->set_icon(Image{2, 2, {0, 0, 0, 0}}).error(),
              "the image's pixels do not fill its 2x2 size");
    ASSERT_TRUE((*built)->set_title("3 acts"));
    ASSERT_TRUE(
        (*built)->set_menu({{.id = "open", .title = "Open wenlox"}, {.kind = MenuItem::Kind::separator}}));
    const auto look = app.tray_look("wenlox");
    EXPECT_EQ(look->settings.title, "3 acts");
    EXPECT_EQ(look->settings.menu.size(), 2u);
    EXPECT_EQ(look->settings.icon, dot);
    EXPECT_FALSE(app.build_tray({.id = "wenlox"}));
}

TEST(Headless, UpdatesFromTheBuiltFeedAndEndsWithTheFirstCodeAskedFor) {
    Headless app;
    const auto updater = app.updater();
    ASSERT_TRUE(updater) << updater.error();
    EXPECT_EQ((*updater)->install({.version = "9.0.0"}, "bytes").error(), kNoInstall);
    EXPECT_EQ(app.emit("window-shape", base::Json::object()), Result<void>{});
    auto code = std::async(std::launch::async, [&] { return app.wait_for_exit(); });
    app.exit(3);
    app.exit(0);
    ASSERT_EQ(code.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(code.get(), 3);
}

TEST(Headless, ManagesOneValueOfEachTypeFromAnyThread) {
    struct Counter {
        int value = 0;
    };
    Headless app;
    EXPECT_EQ(app.state<Counter>(), nullptr);
    const auto first = std::make_shared<Counter>(Counter{1});
    EXPECT_TRUE(app.manage(first));
    EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
    auto seen = std::async(std::launch::async, [&] { return app.state<Counter>(); });
    EXPECT_EQ(seen.get(), first);
    EXPECT_EQ(app.version(), WENLOX_VERSION);
}

}  // namespace
}  // namespace shell
