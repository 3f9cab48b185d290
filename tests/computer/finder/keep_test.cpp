// The keep loop's passes against the loopback executor and the finder tool's test build, whose locations lie
// in a domains file the test reads back.
#include "computer/finder/keep.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "computer/core/computer.hpp"
#include "computer/finder.hpp"
#include "computer/share.hpp"
#include "support/executor.hpp"
#include "support/stand_ins.hpp"
#include "test-builds/finder_domains.hpp"

namespace computer::finder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::read_file;
using test_support::Recorded;
using test_support::Reply;
using test_support::write_file;

const std::string kTwo =
    R"({"workspaces":[{"id":"w1","name":"Plans","role":"owner"},{"id":"w2","name":"Two"}]})";

class Keeping : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(share);
        computer.update([this](Config& config) { config.pairing = pairing; });
        executor.answer("GET", std::string(kListingPath), [this](const Recorded& request) {
            std::lock_guard hold{mutex};
            const auto tag = tags.find(request.header("X-Workspace-Id").value_or(""));
            if (tag == tags.end()) return Reply{.status = 404};
            if (request.header("If-None-Match") == "\"" + tag->second + "\"")
                return Reply{.status = 304, .body = ""};
            return Reply{.body = Json{{"tag", tag->second}, {"entries", Json::array()}}.dump()};
        });
    }

    void pass() { finder::pass(computer, finder, client, share); }
    void lay(std::string_view state) { write_file(domains, state); }
    Json state() { return base::json::parse(read_file(domains)).value_or(Json()); }
    void tag(std::string id, std::string value) {
        std::lock_guard hold{mutex};
        tags[std::move(id)] = std::move(value);
    }
    std::vector<Recorded> sent_to(std::string_view path) const {
        std::vector<Recorded> found;
        for (auto& request : executor.requests())
            if (request.path == path) found.push_back(request);
        return found;
    }
    std::vector<std::string> ids(const std::vector<Json>& locations) {
        std::vector<std::string> found;
        for (const auto& location : locations)
            found.push_back(location.value("id", ""));
        return found;
    }

    test_support::TempDir dir;
    fs::path domains = dir.path() / "domains.json";
    test_support::ScopedEnv file{std::string(test_builds::kDomainsFileVariable), domains.string()};
    fs::path share = dir.path() / "share";
    test_support::Executor executor;
    Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
    Computer computer{dir.path() / "computer.json", Config{}};
    Finder finder{test_support::test_build("wenlox-finder")};
    base::http::Client client{kRequestLimit};
    std::mutex mutex;
    std::map<std::string, std::string> tags;  // under mutex
};

TEST_F(Keeping, WithoutAPairingEveryLocationGoesAndTheServiceIsNotAsked) {
    computer.update([](Config& config) { config.pairing.reset(); });
    lay(R"({"domains": [{"id": "w1", "name": "Plans"}, {"id": "w2", "name": "Two"}]})");
    finder.replace_locations({{{"id", "w1"}}});
    pass();
    EXPECT_EQ(state()["domains"], Json::array());
    EXPECT_EQ(finder.locations(), std::vector<Json>{});
    EXPECT_TRUE(executor.requests().empty());
    EXPECT_EQ(read_file(share / share::kWorkspaces), R"({"workspaces":[]})");
}

TEST_F(Keeping, FollowsTheWorkspacesAndSignalsOnlyAChangedListing) {
    executor.answer("GET", std::string(kWorkspacesPath),
                    Reply{.body = R"({"workspaces":[{"id":"w3","name":"Three"},{"id":"w1","name":"Plans"},)"
                                  R"({"id":"w2","name":"Two","role":"owner"}]})"});
    // A location the member switched off in macOS: kept, and never asked about.
    lay(R"({"domains": [{"id": "w3", "name": "Three", "enabled": false}, {"id": "w4", "name": "Gone"}]})");
    tag("w1", "t1");
    tag("w2", "t1");
    tag("w3", "t1");

    pass();
    EXPECT_EQ(ids(finder.locations()), (std::vector<std::string>{"w3", "w1", "w2"}));
    EXPECT_EQ(
        read_file(share / share::kWorkspaces),
        R"({"workspaces":[{"id":"w3","name":"Three"},{"id":"w1","name":"Plans"},{"id":"w2","name":"Two"}]})");
    EXPECT_EQ(state()["signals"], Json::array());  // seen for the first time: only noted
    const auto fetched = sent_to(kWorkspacesPath);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(fetched[0].header("X-Wenlox-Executor"), std::nullopt);
    auto listings = sent_to(kListingPath);
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[0].header("X-Workspace-Id"), "w1");
    EXPECT_EQ(listings[0].header("If-None-Match"), std::nullopt);
    EXPECT_EQ(listings[0].header("X-Wenlox-Executor"), std::nullopt);

    pass();  // unchanged: a 304 for each
    listings = sent_to(kListingPath);
    ASSERT_EQ(listings.size(), 4u);
    EXPECT_EQ(listings[2].header("If-None-Match"), "\"t1\"");
    EXPECT_EQ(state()["signals"], Json::array());

    tag("w2", "t2");
    pass();
    pass();
    EXPECT_EQ(state()["signals"], Json::array({"w2"}));
    EXPECT_EQ(finder.tag("w2"), "t2");
}

TEST_F(Keeping, AFailedFetchOnlyReadsTheLocationsAndStillFollowsThem) {
    executor.answer("GET", std::string(kWorkspacesPath), Reply{.status = 500});
    lay(R"({"domains": [{"id": "w1", "name": "Plans", "path": "/x/Plans"}]})");
    write_file(share / share::kWorkspaces, "the list before");
    tag("w1", "t1");
    pass();
    EXPECT_EQ(state()["domains"].size(), 1u);
    EXPECT_EQ(ids(finder.locations()), std::vector<std::string>{"w1"});
    EXPECT_EQ(sent_to(kListingPath).size(), 1u);
    EXPECT_EQ(read_file(share / share::kWorkspaces), "the list before");

    // The tool saying nothing leaves the locations it last reported, and no listing is asked for.
    lay(R"({"answers": false})");
    pass();
    EXPECT_EQ(ids(finder.locations()), std::vector<std::string>{"w1"});
    EXPECT_EQ(sent_to(kListingPath).size(), 1u);
}

TEST_F(Keeping, SwitchedOffTheLocationsGoButTheShareFolderStillHearsTheWorkspaces) {
    executor.answer("GET", std::string(kWorkspacesPath), Reply{.body = kTwo});
    tag("w1", "t1");
    tag("w2", "t1");
    pass();
    EXPECT_EQ(state()["domains"].size(), 2u);

    finder_set_enabled(computer, finder, false);
    fs::remove(share / share::kWorkspaces);
    pass();
    EXPECT_EQ(state()["domains"], Json::array());
    EXPECT_EQ(finder.locations(), std::vector<Json>{});
    EXPECT_EQ(read_file(share / share::kWorkspaces),
              R"({"workspaces":[{"id":"w1","name":"Plans"},{"id":"w2","name":"Two"}]})");
    EXPECT_EQ(sent_to(kListingPath).size(), 2u);

    // Switched on again, every enabled location is signalled once.
    finder_set_enabled(computer, finder, true);
    pass();
    pass();
    EXPECT_EQ(state()["domains"].size(), 2u);
    EXPECT_EQ(state()["signals"], Json::array({"w1", "w2"}));
}

TEST_F(Keeping, WithoutToolsAPassEveryThirtySecondsKeepsTheShareFoldersList) {
    Finder none;  // as on this build
    base::ManualClock clock;
    executor.answer("GET", std::string(kWorkspacesPath), Reply{.body = kTwo});
    const fs::path list = share / share::kWorkspaces;
    std::jthread loop{[&](std::stop_token stop) { keep(computer, none, share, clock, stop); }};

    ASSERT_TRUE(clock.await_waiting(1));
    const std::string two = R"({"workspaces":[{"id":"w1","name":"Plans"},{"id":"w2","name":"Two"}]})";
    EXPECT_EQ(read_file(list), two);

    executor.answer("GET", std::string(kWorkspacesPath), Reply{.status = 503});
    clock.advance(kPass);
    ASSERT_TRUE(executor.await_requests(2));
    ASSERT_TRUE(clock.await_waiting(1));
    EXPECT_EQ(read_file(list), two);  // a failed fetch leaves the list as it was

    executor.answer("GET", std::string(kWorkspacesPath),
                    Reply{.body = R"({"workspaces":[{"id":"w3","name":"New"}]})"});
    none.wake().notify();
    ASSERT_TRUE(executor.await_requests(3));
    ASSERT_TRUE(clock.await_waiting(1));
    EXPECT_EQ(read_file(list), R"({"workspaces":[{"id":"w3","name":"New"}]})");
    EXPECT_EQ(sent_to(kListingPath).size(), 0u);  // no tool, no locations to follow
    EXPECT_EQ(state(), Json());
}

}  // namespace
}  // namespace computer::finder
