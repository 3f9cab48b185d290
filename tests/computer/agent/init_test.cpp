#include "computer/agent/init.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/hook.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/core/tasks.hpp"
#include "computer/frame.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace computer::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;

class Starting : public ::testing::Test {
protected:
    fs::path file() const { return dir.path() / kIdentifier / "computer.json"; }

    test_support::TempDir dir;
    // The application's configuration folder on this build.
    test_support::ScopedEnv folder{"XDG_CONFIG_HOME", dir.path().string()};
    shell::Headless app;
    base::ManualClock clock;
};

TEST_F(Starting, RepairsOnlySettingsWithoutALayoutOrAnIdentifier) {
    struct Case {
        std::string_view what;
        std::optional<std::string> before;
        bool rewritten;
    };
    const Case cases[] = {
        {"no file", std::nullopt, true},
        {"no layout version", R"({"enabled": true, "machine": "m-1", "later": 1})", true},
        {"no identifier", R"({"schema": 1, "folders": ["/srv/a"]})", true},
        {"an intact file, unknown keys and all", R"({"schema": 2, "machine": "m-1", "later": 1})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file().parent_path());
        if (c.before) {
            fs::create_directories(file().parent_path());
            write_file(file(), *c.before);
        }
        const Config loaded = c.before ? *parse_config(*c.before) : Config{};

        const auto started = init(app, clock);
        ASSERT_TRUE(started);
        const auto& agent = *started;
        const Config now = agent->computer().snapshot();
        EXPECT_EQ(agent->computer().path(), file());
        if (!c.rewritten) {
            EXPECT_EQ(read_file(file()), *c.before);
            EXPECT_EQ(now, loaded);
            continue;
        }
        EXPECT_EQ(now.schema, 1u);
        if (loaded.machine.empty())
            EXPECT_EQ(now.machine.size(), 36u) << now.machine;
        else
            EXPECT_EQ(now.machine, loaded.machine);
        Config rest = now;
        rest.schema = loaded.schema;
        rest.machine = loaded.machine;
        EXPECT_EQ(rest, loaded);
        EXPECT_EQ(read_file(file()), serialise(now));
    }
}

TEST_F(Starting, KeepsTheIdentifierFromOneStartToTheNext) {
    const auto first = init(app, clock).value()->computer().snapshot().machine;
    const auto second = init(app, clock).value()->computer().snapshot().machine;
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(second, first);
}

TEST_F(Starting, StartsNothingWhileAnotherAgentRunsOnTheSameSettings) {
    auto first = init(app, clock);
    ASSERT_TRUE(first);
    const std::string settings = read_file(file());
    EXPECT_EQ(read_file(lock_file(file())), std::to_string(::getpid()) + "\n");

    const auto second = init(app, clock);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().settings, file());
    EXPECT_EQ(second.error().pid, ::getpid());
    EXPECT_EQ(read_file(file()), settings);

    first->reset();
    EXPECT_TRUE(init(app, clock));
}

TEST_F(Starting, TakesItsStepsInOrderAndGivesTheFrameAStopThatReachesTheService) {
    test_support::Executor executor;
    Config config;
    config.schema = 1;
    config.machine = "m-1";
    config.pairing = Pairing{.token = "tok", .api = executor.api(), .user = "member"};
    fs::create_directories(file().parent_path());
    write_file(file(), *serialise(config));

    std::mutex mutex;
    std::vector<std::string> steps;
    const auto step = [&](std::string name) {
        std::lock_guard hold{mutex};
        steps.push_back(std::move(name));
    };
    std::shared_ptr<Computer> managed;
    std::function<void(std::string)> stop;
    base::Replaced manage{starting::manage, [&](shell::App&, const std::shared_ptr<Computer>& computer) {
                              managed = computer;
                              step("manage");
                          }};
    base::Replaced share{starting::share, [&](shell::App&, Agent&) { step("share"); }};
    base::Replaced finder{starting::finder, [&](shell::App&, Agent&) { step("finder"); }};
    base::Replaced framed{frame::init, [&](shell::App&, std::function<void(std::string)> callback) {
                              stop = std::move(callback);
                              step("frame");
                          }};
    base::Replaced figma{starting::follow_figma, [&](shell::App&) { step("figma"); }};

    const auto started = init(app, clock);
    ASSERT_TRUE(started);
    const auto& agent = *started;
    ASSERT_TRUE(tasks::settle(base::system_clock(), 10s));
    EXPECT_EQ(steps, (std::vector<std::string>{"manage", "share", "finder", "frame", "figma"}));
    EXPECT_EQ(managed, agent->shared());

    ASSERT_TRUE(stop);
    stop("turn-1");
    ASSERT_TRUE(tasks::settle(base::system_clock(), 10s));
    std::vector<test_support::Recorded> stops;
    for (const auto& request : executor.requests())
        if (request.path == "/api/executor/stop") stops.push_back(request);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].body, R"({"nonce":"turn-1"})");
    EXPECT_EQ(stops[0].header("X-Wenlox-Executor"), "desktop/" WENLOX_VERSION);
    EXPECT_TRUE(agent->stop());
}

}  // namespace
}  // namespace computer::agent
