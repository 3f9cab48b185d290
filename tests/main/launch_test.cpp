#include "main/launch.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "main/run_event.hpp"
#include "support/fake_app.hpp"

namespace wenlox {
namespace {

// The services of a second launch, a deep link and the exit, writing to one log.
class Reaching : public ::testing::Test {
protected:
    Reaching() {
        services.share = [this](const std::vector<std::string>& arguments) {
            write("share " + std::to_string(arguments.size()));
            return std::ranges::find(arguments, "--share") != arguments.end();
        };
        services.learn = [this](std::string_view url) { write("learn " + std::string(url)); };
        services.show_main = [this](shell::App& shown) {
            const auto& fake = static_cast<test_support::FakeApp&>(shown);
            write("show after " + std::to_string(fake.emitted().size()) + " sent");
        };
        services.stop_agent = [this] {
            write("stop the agent");
            return true;
        };
        services.rest_all = [this] {
            write("rest_all");
            throw std::runtime_error("an app would not take its setting back");
        };
        services.rest_frames = [this] { write("frame rest"); };
        services.rest_code = [this] { write("code rest"); };
        services.rest_locations = [this] { write("locations rest"); };
        services.install_update = [this](shell::App&) { write("install_on_exit"); };
    }

    void write(std::string line) {
        std::lock_guard hold{mutex};
        log.push_back(std::move(line));
    }

    static std::vector<std::string> sent(const test_support::FakeApp& fake) {
        std::vector<std::string> links;
        for (const auto& [event, payload] : fake.emitted()) {
            EXPECT_EQ(event, "deep-link");
            links.push_back(payload.get<std::string>());
        }
        return links;
    }

    Services services;
    test_support::FakeApp app;
    std::mutex mutex;
    std::vector<std::string> log;
};

TEST_F(Reaching, DeepLinksAreAllTakenOrNoneIs) {
    const struct {
        std::string payload;
        std::vector<std::string> links;  // the links learned and sent, in order; none when nothing happens
    } cases[] = {
        {R"(["wenlox://auth/session?browser=Chrome","WENLOX://open/w-1"])",
         {"wenlox://auth/session?browser=Chrome", "wenlox://open/w-1"}},
        {"[\"wenlox://open/w-1\"] \t\r\n", {"wenlox://open/w-1"}},
        {R"(["wenlox://open/w-1","not a link"])", {}},
        {R"(["wenlox://open/w-1"] and more)", {}},
        {R"({"url":"wenlox://open/w-1"})", {}},
        {R"(["wenlox://open/w-1",1])", {}},
        {R"("wenlox://open/w-1")", {}},
        {"", {}},
        {"[]", {}},
    };
    for (const auto& each : cases) {
        test_support::FakeApp fresh;
        log.clear();
        on_deep_link(fresh, services, each.payload);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < each.links.size(); ++i) {
            expected.push_back("learn " + each.links[i]);
            expected.push_back("show after " + std::to_string(i) + " sent");
        }
        EXPECT_EQ(log, expected) << each.payload;
        EXPECT_EQ(sent(fresh), each.links) << each.payload;
    }
}

TEST_F(Reaching, AFailedSendDoesNotStopTheNextLink) {
    app.fail_events("the pages are gone");
    on_deep_link(app, services, R"(["wenlox://a/1","wenlox://a/2"])");
    EXPECT_EQ(log, (std::vector<std::string>{"learn wenlox://a/1", "show after 0 sent", "learn wenlox://a/2",
                                             "show after 0 sent"}));
}

TEST_F(Reaching, ASecondLaunchShowsTheMainWindowUnlessItHandsFilesOver) {
    on_second_launch(app, services, {"/usr/bin/wenlox"}, "/home/member");
    on_second_launch(app, services, {"/usr/bin/wenlox", "--share", "a", "b"}, "/home/member");
    on_second_launch(app, services, {"/usr/bin/wenlox", "--share"}, "/home/member");
    EXPECT_EQ(log, (std::vector<std::string>{"share 1", "show after 0 sent", "share 4", "share 2"}));
}

TEST(LaunchArguments, NamesHandedOverAreMadeAbsoluteInTheLaunchingFolder) {
    using Arguments = std::vector<std::string>;
    const struct {
        Arguments given;
        Arguments handed;
    } cases[] = {
        {{"/usr/bin/wenlox", "--share", "notes.txt", "./Plans/q3.pdf", "../up.txt", "/etc/hosts"},
         {"/usr/bin/wenlox", "--share", "/home/m/work/notes.txt", "/home/m/work/./Plans/q3.pdf",
          "/home/m/work/../up.txt", "/etc/hosts"}},
        // Only what comes after the first `--share` names a file; an empty name stays one, and so do the
        // program's own options among them.
        {{"wenlox", "--hidden", "--share", "", "a --share b", "--remove-places", "--hidden"},
         {"wenlox", "--hidden", "--share", "", "/home/m/work/a --share b", "--remove-places", "--hidden"}},
        {{"wenlox", "--hidden", "notes.txt"}, {"wenlox", "--hidden", "notes.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shares_made_absolute(c.given, "/home/m/work"), c.handed) << c.given.back();
    // A folder that could not be told leaves them as they are.
    const Arguments relative{"wenlox", "--share", "notes.txt"};
    EXPECT_EQ(shares_made_absolute(relative, ""), relative);
}

TEST_F(Reaching, TheExitStopsTheAgentThenRunsEveryStepInOrder) {
    on_run_event(app, services, {.kind = shell::RunEvent::Kind::exit, .code = 0});
    EXPECT_EQ(log, (std::vector<std::string>{"stop the agent", "rest_all", "frame rest", "code rest",
                                             "locations rest", "install_on_exit"}));
}

TEST_F(Reaching, AReopenShowsTheMainWindowWhateverItsFlagAndOtherEventsPass) {
    for (const bool visible : {false, true})
        on_run_event(app, services, {.kind = shell::RunEvent::Kind::reopen, .has_visible_windows = visible});
    for (const auto kind :
         {shell::RunEvent::Kind::ready, shell::RunEvent::Kind::exit_requested, shell::RunEvent::Kind::other})
        on_run_event(app, services, {.kind = kind});
    EXPECT_EQ(log, (std::vector<std::string>{"show after 0 sent", "show after 0 sent"}));
}

}  // namespace
}  // namespace wenlox
