// The Finder state as the page and the lookups of a location's folder use it.
#include "computer/finder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>

#include "computer/core/computer.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "test-builds/finder_domains.hpp"

namespace computer::finder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::read_file;
using test_support::write_file;

// A clock that moves 100 ms every time it is read.
class Ticking final : public base::Clock {
public:
    base::Instant now() const override { return base::Instant{} + std::chrono::milliseconds(100 * ticks_++); }
    base::WallTime wall() const override { return {}; }
    bool wait_until(std::condition_variable_any&, std::unique_lock<std::mutex>&, base::Instant,
                    std::stop_token, const std::function<bool()>& done) override {
        return done();
    }

private:
    mutable long ticks_ = 0;
};

// A clock that never moves: a wait on it lasts until what it waits for comes.
class Still final : public base::Clock {
public:
    base::Instant now() const override { return {}; }
    base::WallTime wall() const override { return {}; }
    bool wait_until(std::condition_variable_any&, std::unique_lock<std::mutex>&, base::Instant,
                    std::stop_token, const std::function<bool()>& done) override {
        return done();
    }
};

class FinderState : public ::testing::Test {
protected:
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
};

TEST_F(FinderState, StatusSaysWhetherLocationsAreSupportedOnAndWhich) {
    Finder without;
    EXPECT_EQ(base::json::compact(status(computer, without)),
              R"({"supported":false,"browser":"finder","on":true,"locations":[]})");

    Finder with{dir.path() / "wenlox-finder"};
    with.replace_locations({{{"id", "w1"}, {"name", "Plans"}, {"enabled", true}, {"path", "/x/Plans"}}});
    computer.update([](Config& config) { config.finder_off = true; });
    EXPECT_EQ(base::json::compact(status(computer, with)),
              R"({"supported":true,"browser":"finder","on":false,)"
              R"("locations":[{"id":"w1","name":"Plans","enabled":true,"path":"/x/Plans"}]})");
}

TEST_F(FinderState, SwitchingOffForgetsTheTagsAndWakesTheLoopOnce) {
    base::ManualClock clock;
    Finder finder;
    finder.keep_tag("w1", "t1");

    EXPECT_EQ(finder_set_enabled(computer, finder, false), (Json{{"on", false}}));
    EXPECT_TRUE(computer.snapshot().finder_off);
    EXPECT_EQ(finder.tag("w1"), std::nullopt);
    EXPECT_EQ(finder.wake().wait_for(clock, 0s), base::Notifier::Woke::notified);
    EXPECT_EQ(finder.wake().wait_for(clock, 0s), base::Notifier::Woke::timed_out);
    ASSERT_TRUE(finder.relisting().has_value());

    // Switching on keeps what is known, and wakes the loop too.
    finder.keep_tag("w1", "t2");
    EXPECT_EQ(finder_set_enabled(computer, finder, true), (Json{{"on", true}}));
    EXPECT_FALSE(computer.snapshot().finder_off);
    EXPECT_EQ(finder.tag("w1"), "t2");
    EXPECT_EQ(finder.wake().wait_for(clock, 0s), base::Notifier::Woke::notified);

    // Once a pass went through the locations, a workspace without a tag is new again, not changed.
    finder.relisted(*finder.relisting());
    EXPECT_EQ(finder.relisting(), std::nullopt);
}

TEST_F(FinderState, AFolderComesFromTheCachedLocationsElseFromTheToolOnce) {
    const fs::path domains = write_file(dir.path() / "domains.json", R"({"domains": [
        {"id": "w1", "name": "Plans", "path": "/x/Plans"},
        {"id": "w2", "name": "Two", "path": ""},
        {"id": "w3", "name": "Three", "enabled": false, "path": "/x/Three"}]})");
    test_support::ScopedEnv file{std::string(test_builds::kDomainsFileVariable), domains.string()};
    Finder finder{test_support::test_build("wenlox-finder")};

    // Nothing cached: the tool is asked and the cache takes its answer.
    EXPECT_EQ(place_of(finder, "w1"), fs::path{"/x/Plans"});
    EXPECT_EQ(finder.locations().size(), 3u);
    for (const char* workspace : {"w2", "w3", "w9", "W1"})
        EXPECT_EQ(place_of(finder, workspace), std::nullopt) << workspace;

    // A cached folder is given without asking: the first enabled record of the workspace decides. A tool that
    // says nothing leaves the cache as it was.
    write_file(domains, R"({"answers": false})");
    finder.replace_locations({{{"id", "w5"}, {"enabled", false}, {"path", "/x/Off"}},
                              {{"id", "w5"}, {"enabled", true}, {"path", "/x/Five"}},
                              {{"id", "w5"}, {"enabled", true}, {"path", "/x/Later"}}});
    EXPECT_EQ(place_of(finder, "w5"), fs::path{"/x/Five"});
    EXPECT_EQ(place_of(finder, "w1"), std::nullopt);
    EXPECT_EQ(finder.locations().size(), 3u);
}

// Quitting waits for the locations to leave, but not on a tool held up by a busy mount: that one finishes on
// its own once the program has gone on.
TEST_F(FinderState, QuittingWaitsForTheToolToRestButNotLongerThanItsWait) {
    const fs::path rested = dir.path() / "rested";
    const auto tool = [&](std::string_view name, std::string_view before) {
        const fs::path script = write_file(
            dir.path() / name,
            fmt::format("#!/bin/sh\n{}\n[ \"$1\" = rest ] && touch '{}'\n", before, rested.string()));
        ::chmod(script.c_str(), 0755);
        return script;
    };

    Still still;
    rest(tool("quick", ""), still);
    EXPECT_TRUE(fs::exists(rested));

    fs::remove(rested);
    // Time passes at every look: the wait is over at once, whatever the machine does meanwhile.
    Ticking ticking;
    rest(tool("held", "sleep 2"), ticking);
    EXPECT_FALSE(fs::exists(rested));
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(rested); }));
}

TEST_F(FinderState, WhatTheToolSaysOnItsErrorsIsSaidOnThisProgramsOwn) {
    // The folders' hosts speak through the tool's standard error: a pairing they cannot take, a file put
    // aside.
    const fs::path tool = write_file(dir.path() / "tool",
                                     "#!/bin/sh\necho 'the pairing is not taken' >&2\necho >&2\n"
                                     "echo 'a file was put aside' >&2\necho '{\"rest\": true}'\n");
    ::chmod(tool.c_str(), 0755);

    ::testing::internal::CaptureStderr();
    const auto answer = ask(tool, {"rest"});
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["rest"], Json(true));
    EXPECT_EQ(said, "[finder] the pairing is not taken\n[finder] a file was put aside\n");
}

}  // namespace
}  // namespace computer::finder
