#include "shell/headless.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "desktop/window.hpp"
#include "shell/builder.hpp"
#include "shell/deep_link.hpp"
#include "shell/feed.hpp"
#include "shell/release.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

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
    desktop::window::manage(app);
    const base::Json failed = desktop::window::window_compact(app);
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
    // A build's own folder is no release the program may replace.
    EXPECT_EQ((*updater)->installable().error(), release::kNotReplaceable);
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

// The run events heard, by kind, in order.
std::vector<RunEvent::Kind> kinds(const std::vector<RunEvent>& events) {
    std::vector<RunEvent::Kind> out;
    for (const auto& event : events)
        out.push_back(event.kind);
    return out;
}

TEST(HeadlessRun, TheCallerBecomesTheMainThreadUntilTheExit) {
    Headless app{nullptr, Headless::Main::run};
    std::vector<RunEvent> events;
    std::vector<std::string> order;
    std::jthread other;
    const auto ended = app.run(
        [&](App& running) -> Result<void> {
            order.push_back("setup");
            EXPECT_TRUE(running.on_main_thread());
            other = std::jthread([&] {
                EXPECT_FALSE(app.on_main_thread());
                app.run_on_main([&] {
                    order.push_back(app.on_main_thread() ? "job on main" : "job elsewhere");
                    app.exit(7);
                });
            });
            return {};
        },
        [&] { order.push_back("after setup"); },
        [&](App&, const RunEvent& event) { events.push_back(event); });
    EXPECT_EQ(ended.code, 7);
    EXPECT_FALSE(ended.restart);
    EXPECT_EQ(order, (std::vector<std::string>{"setup", "after setup", "job on main"}));
    EXPECT_EQ(kinds(events),
              (std::vector{RunEvent::Kind::ready, RunEvent::Kind::exit_requested, RunEvent::Kind::exit}));
    EXPECT_EQ(events.back().code, 7);
    // The loop is over: what is posted now is dropped.
    bool ran = false;
    other.join();
    std::thread([&] { app.run_on_main([&] { ran = true; }); }).join();
    EXPECT_FALSE(ran);
}

TEST(HeadlessRun, AFailingSetupIsOneLineAndTheEnd) {
    Headless app{nullptr, Headless::Main::run};
    std::vector<RunEvent> events;
    testing::internal::CaptureStderr();
    const auto ended = app.run([](App&) -> Result<void> { return std::unexpected(std::string("no window")); },
                               nullptr, [&](App&, const RunEvent& event) { events.push_back(event); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to setup app: no window\n");
    EXPECT_EQ(ended.code, 1);
    EXPECT_TRUE(events.empty());
}

TEST(HeadlessRun, SigtermEndsTheLoopWithTheExitEvent) {
    Headless app{nullptr, Headless::Main::run};
    std::vector<RunEvent> events;
    const auto ended = app.run(
        [](App&) -> Result<void> {
            // Blocked by the run on this thread, it waits for the loop to read it.
            pthread_kill(pthread_self(), SIGTERM);
            return {};
        },
        nullptr, [&](App&, const RunEvent& event) { events.push_back(event); });
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(kinds(events).back(), RunEvent::Kind::exit);
}

TEST(HeadlessRun, ARestartIsAskedOnceTheExitEventRan) {
    Headless app{nullptr, Headless::Main::run};
    std::vector<RunEvent::Kind> events;
    const auto ended = app.run(
        [](App& running) -> Result<void> {
            running.restart();
            return {};
        },
        nullptr, [&](App&, const RunEvent& event) { events.push_back(event.kind); });
    EXPECT_TRUE(ended.restart);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(events.back(), RunEvent::Kind::exit);
}

TEST(HeadlessRun, TellsEachWindowRequestInALine) {
    Headless app;
    testing::internal::CaptureStderr();
    auto window = app.build_window({.label = "main", .width = 1280, .height = 860, .visible = false});
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->show());
    ASSERT_TRUE((*window)->unminimise());
    ASSERT_TRUE((*window)->focus());
    settle(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[shell] main: made hidden, not focused, 1280 × 860\n[shell] main: show\n"
              "[shell] main: unminimise\n[shell] main: focus\n");
}

TEST(DeepLinks, RaisesTheLinksOfItsSchemeOnTheMainThreadAndKeepsTheLatest) {
    Headless app;
    DeepLinks links{"wenlox"};
    EXPECT_EQ(links.among(std::vector<std::string>{"/usr/bin/wenlox", "--share", "wenlox://auth/session?a=b",
                                                   "https://x.example/", "WENLOX://open", "wenlox"}),
              (std::vector<std::string>{"wenlox://auth/session?a=b", "WENLOX://open"}));
    std::promise<std::pair<std::string, bool>> heard;
    app.listen(std::string(kNewUrlEvent), [&](std::string_view payload) {
        heard.set_value({std::string(payload), app.on_main_thread()});
    });
    links.open(app, {"wenlox://a/1", "wenlox://a/2"});
    auto got = heard.get_future();
    ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(got.get(), (std::pair<std::string, bool>{R"(["wenlox://a/1","wenlox://a/2"])", true}));
    EXPECT_EQ(links.current(), (std::vector<std::string>{"wenlox://a/1", "wenlox://a/2"}));

    base::Json answered;
    Call call{.command = "plugin:deep-link|get_current",
              .arguments = base::Json::object(),
              .window = "main",
              .answer = Answer("plugin:deep-link|get_current", [&](Reply reply) { answered = *reply; })};
    EXPECT_TRUE(links.module()("get_current", call));
    EXPECT_EQ(answered, base::Json::array({"wenlox://a/1", "wenlox://a/2"}));
    EXPECT_FALSE(links.module()("something_else", call));
}

// The single instance is decided before the display opens: the first launch opens it and listens, and a later
// launch hands its arguments over and ends without ever opening it (which would load the desktop module). A
// launch heard while the first is still starting is handed on once its setup ran, when its windows exist.
TEST(HeadlessBuilder, OnlyTheFirstLaunchOpensTheDisplayAndALaterOneIsHandedOnAfterSetup) {
    test_support::TempDir runtime;
    const test_support::ScopedEnv place{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::atomic<int> opened = 0;
    const auto count_opening = [&opened]() -> std::shared_ptr<Display> {
        ++opened;
        return nullptr;
    };
    std::atomic<bool> set_up = false;
    std::promise<std::pair<std::vector<std::string>, bool>> handed;
    HeadlessBuilder first{{"/usr/bin/wenlox", "--hidden"}, count_opening};
    first.plugin(plugin::SingleInstance{[&](App&, std::vector<std::string> arguments, std::string) {
        handed.set_value({std::move(arguments), set_up.load()});
    }});
    first.setup([&](App&) -> Result<void> {
        set_up = true;
        return {};
    });
    auto running = first.build({});
    ASSERT_TRUE(running.has_value()) << running.error();
    EXPECT_EQ(opened, 1);

    HeadlessBuilder later{{"/usr/bin/wenlox", "--share", "a.pdf"}, count_opening};
    later.plugin(plugin::SingleInstance{[](App&, std::vector<std::string>, std::string) {}});
    auto forwarded = later.build({});
    ASSERT_TRUE(forwarded.has_value()) << forwarded.error();
    EXPECT_EQ(opened, 1) << "the later launch opened the display";

    std::jthread loop{[&] { (void)(*running)->run(nullptr); }};
    auto heard = handed.get_future();
    ASSERT_EQ(heard.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(heard.get(), (std::pair<std::vector<std::string>, bool>{{"/usr/bin/wenlox", "--share", "a.pdf"}, true}));
    (*running)->app().exit(0);
}

}  // namespace
}  // namespace shell
