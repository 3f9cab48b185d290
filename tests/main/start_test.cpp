#include "main/start.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/autostart.hpp"
#include "support/fake_builder.hpp"

namespace wenlox {
namespace {

using test_support::FakeBuilder;

// The stack the calling thread was given.
std::size_t own_stack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

TEST(Start, RegistersInOrderMakesTheContextOnItsOwnThreadThenBuildsAndRuns) {
    FakeBuilder builder;
    std::size_t stack = 0;
    const std::vector<std::string> arguments{"/usr/bin/wenlox", "--hidden"};
    const int code = start(arguments, builder, std::make_shared<Services>(),
                           [&](context::Assets assets) {
                               builder.note("context thread");
                               stack = own_stack();
                               return context::make(std::move(assets));
                           },
                           {});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(builder.log(),
              (std::vector<std::string>{
                  "plugin single-instance", "plugin opener", "plugin deep-link", "plugin updater",
                  "plugin dialog", "plugin autostart", "handler", "state desktop::update::Pending",
                  "state desktop::downloads::Saved", "state desktop::notify::Notify",
                  "state desktop::update::Checking", "state desktop::window::Shape",
                  "state desktop::window::Pinned", "setup", "context thread", "build", "run"}));
    EXPECT_EQ(stack, kContextStack);
    // The opener without its link script, the login item with exactly one argument.
    EXPECT_FALSE(std::get<shell::plugin::Opener>(builder.plugins[1]).link_script);
    EXPECT_EQ(std::get<shell::plugin::LoginItem>(builder.plugins[5]).arguments,
              std::vector<std::string>{"--hidden"});
    ASSERT_TRUE(builder.blueprint);
    EXPECT_EQ(builder.blueprint->scheme, "wenlox");
    EXPECT_NE(builder.blueprint->permissions, nullptr);
}

TEST(Start, RemovesPlacesOnlyForTheWholeArgument) {
    const struct {
        std::vector<std::string> arguments;
        bool removes;
    } cases[] = {
        {{"wenlox", "--share", "a", "--remove-places"}, true},
        {{"wenlox", "--remove-places"}, true},
        {{"wenlox", "--Remove-places"}, false},
        {{"wenlox", "--remove-places=1"}, false},
        {{"wenlox", "--remove-place"}, false},
        {{"wenlox"}, false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(removes_places(each.arguments), each.removes) << each.arguments.back();
}

TEST(Start, AContextThatFailsIsOneLineAndStatus101) {
    FakeBuilder builder;
    testing::internal::CaptureStderr();
    const int code = start({}, builder, std::make_shared<Services>(),
                           [](context::Assets) -> std::expected<context::Context, std::string> {
                               return std::unexpected(std::string("a literal does not parse"));
                           },
                           {});
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[wenlox] the generated application context failed while being created: a literal does not parse\n");
    EXPECT_EQ(code, kContextStatus);
    EXPECT_EQ(builder.log().back(), "setup");
}

TEST(Start, AFailingBuildIsItsLine) {
    FakeBuilder builder;
    builder.failing = "no display and no headless shell";
    testing::internal::CaptureStderr();
    const int code = start({}, builder, std::make_shared<Services>(), &context::make, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error while building wenlox: no display and no headless shell\n");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(builder.log().back(), "build");
}

TEST(Start, AContextWithoutAnUpdaterSectionFailsTheBuild) {
    auto made = context::make({});
    ASSERT_TRUE(made) << made.error();
    made->settings.plugins.erase("updater");
    FakeBuilder builder;
    const auto built = build(builder, *made);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), context::kNoUpdater);
    // The framework was never asked.
    EXPECT_TRUE(builder.log().empty());
}

TEST(Start, RunsTheRunEventsThroughTheExitSteps) {
    FakeBuilder builder;
    std::vector<std::string> steps;
    auto services = std::make_shared<Services>();
    services->stop_agent = [&] {
        steps.push_back("stop");
        return true;
    };
    services->install_update = [&](shell::App&) { steps.push_back("install"); };
    builder.running = [](shell::App& app, const shell::OnRunEvent& on_run_event) {
        on_run_event(app, {.kind = shell::RunEvent::Kind::exit, .code = 4});
        return 4;
    };
    EXPECT_EQ(start({}, builder, services, &context::make, {}), 4);
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "install"}));
}

}  // namespace
}  // namespace wenlox
