#include "computer/code/reading.hpp"

#include <gtest/gtest.h>

#include "computer/code/shown.hpp"
#include "support/coding.hpp"
#include "support/processes.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::eventually;

// Sessions in a granted home: ones that end at once (/bin/true exits 0), ones a stand-in keeps running.
class CodingWork : public ::testing::Test {
protected:
    test_support::CodingMac mac;
    fs::path app = mac.folder("Code/app");
    fs::path other = mac.folder("Code/other");
    Agent quick{.version = "2.1.0", .path = "/bin/true", .supports = true};
    Agent lasting{
        .version = "2.1.0",
        .path = test_support::place_claude(mac.dir.path() / "bin" / "claude", {{"STAND_IN_SLEEP", "60"}}),
        .supports = true};

    std::shared_ptr<Session> begun(const fs::path& folder, const Agent& agent, std::string id,
                                   std::string brief = "Make the tests pass.") {
        auto session =
            mac.sessions.begin(folder, agent, Asked{.brief = std::move(brief), .id = std::move(id)});
        EXPECT_TRUE(session) << (session ? "" : session.error());
        if (session && agent.path == quick.path) {
            EXPECT_TRUE(eventually([&] { return !(*session)->running(); }));
        }
        return session ? *session : nullptr;
    }

    Json read(const Json& arguments, const std::vector<Agent>& agents = {}) {
        return code::read(mac.computer.snapshot(), mac.sessions, arguments, agents);
    }
    Json stop(const Json& arguments) { return code::stop(mac.computer.snapshot(), mac.sessions, arguments); }
};

TEST_F(CodingWork, TheOverviewCountsEveryHandOffAndListsTwenty) {
    EXPECT_EQ(read(Json::object())["receipt"],
              "No coding agent was found on this computer: Claude Code is not installed. It was let into 0 "
              "folders; 0 hand-offs since the wenlox app started.");

    mac.computer.update([&](Config& config) { config.coding = {app.string()}; });
    begun(app, quick, "s-0");
    Agent outdated = quick;
    outdated.supports = false;
    EXPECT_EQ(
        read(Json::object(), {outdated})["receipt"],
        "Claude Code 2.1.0 is on this computer, older than wenlox works with. It was let into 1 folder; 1 "
        "hand-off since the wenlox app started.");

    for (int i = 1; i < 25; ++i)
        begun(app, quick, "s-" + std::to_string(i));
    const Json overview = read({{"session", "  "}, {"folder", ""}}, {quick});
    EXPECT_EQ(
        overview["receipt"],
        "Claude Code 2.1.0 is on this computer. It was let into 1 folder; 25 hand-offs since the wenlox app "
        "started.");
    EXPECT_EQ(overview["record"], (Json{{"act", "read"}, {"subject", ""}, {"changed", false}}));
    EXPECT_EQ(overview["agents"], listed_agents({quick}));
    EXPECT_EQ(overview["folders"], Json::array({"~/Code/app"}));
    ASSERT_EQ(overview["sessions"].size(), 20u);
    EXPECT_EQ(overview["sessions"][0]["session"], "s-24");
    EXPECT_EQ(overview["sessions"][19]["session"], "s-5");
    EXPECT_EQ(overview["sessions"][0]["state"], "finished");
}

TEST_F(CodingWork, AFolderTellsItsNewestRunAndListsThemAll) {
    EXPECT_EQ(*base::json::compact(read({{"folder", "~/Code/app"}}, {quick})),
              R"({"success":true,"receipt":"Nothing has been handed to a coding agent in app yet.",)"
              R"("record":{"act":"read","subject":"~/Code/app","changed":false},"folder":"~/Code/app",)"
              R"("sessions":[],"agents":[{"name":"Claude Code","version":"2.1.0","path":"/bin/true"}]})");

    begun(app, quick, "first");
    begun(other, quick, "elsewhere");
    begun(app / "", lasting, "second");
    const Json told = read({{"folder", "~/Code/app/"}}, {quick});
    EXPECT_EQ(told["session"], "second");
    EXPECT_EQ(told["state"], "running");
    ASSERT_EQ(told["sessions"].size(), 2u);
    EXPECT_EQ(told["sessions"][0]["session"], "second");
    EXPECT_EQ(told["sessions"][1]["session"], "first");
    EXPECT_EQ(told["agents"], listed_agents({quick}));
}

TEST_F(CodingWork, ASessionIdTellsItsNewestRunInTheFolderNamed) {
    begun(app, quick, "again");
    EXPECT_EQ(read({{"session", "again"}})["state"], "finished");
    begun(app, lasting, "again");  // the same session continued
    EXPECT_EQ(read({{"session", " again "}})["state"], "running");
    EXPECT_EQ(read({{"session", "again"}, {"folder", "~/Code/app"}})["state"], "running");

    const struct {
        Json arguments;
        std::string receipt;
    } refused[] = {
        {{{"session", "again"}, {"folder", "~/Code/other"}},
         "again is not a session the wenlox app ran in other since it last started."},
        {{{"session", "never"}}, "never is not a session the wenlox app ran since it last started."},
        {{{"session", "again"}, {"folder", "~/Code/none"}}, "~/Code/none does not exist."},
    };
    for (const auto& c : refused) {
        const Json answer = read(c.arguments);
        EXPECT_EQ(answer["success"], false);
        EXPECT_EQ(answer["receipt"], c.receipt);
    }
    EXPECT_EQ(read({{"session", "never"}})["record"]["reason"], "no_means");
}

TEST_F(CodingWork, StopHaltsTheSessionNamedWhereverItRuns) {
    auto running = begun(app, lasting, "s-1");
    EXPECT_EQ(*base::json::compact(stop({{"session", "s-1"}, {"folder", "~/Code/other"}})),
              R"({"success":true,"receipt":"Stopped Claude Code in app; what it changed stays.",)"
              R"("record":{"act":"stopped","subject":"~/Code/app","changed":true},"session":"s-1",)"
              R"("folder":"~/Code/app","state":"stopped"})");
    EXPECT_FALSE(running->running());
    EXPECT_EQ(running->listed()["state"], "stopped");

    // Once it has ended, a second stop says so with its state.
    EXPECT_EQ(*base::json::compact(stop({{"folder", "~/Code/app"}, {"session", "s-1"}})),
              R"({"success":true,"receipt":"Claude Code had already ended in app; nothing was stopped.",)"
              R"("record":{"act":"stopped","subject":"~/Code/app","changed":false},"session":"s-1",)"
              R"("folder":"~/Code/app","state":"stopped"})");
    begun(other, quick, "s-2");
    EXPECT_EQ(stop({{"session", "s-2"}})["state"], "finished");
}

TEST_F(CodingWork, StopInAFolderStopsWhatRunsThere) {
    EXPECT_EQ(*base::json::compact(stop({{"folder", "~/Code/app"}})),
              R"({"success":true,"receipt":"Nothing was running in app, so nothing was stopped.",)"
              R"("record":{"act":"stopped","subject":"~/Code/app","changed":false},"folder":"~/Code/app"})");
    begun(other, lasting, "elsewhere");
    auto running = begun(app, lasting, "here");
    EXPECT_EQ(stop({{"folder", "~/Code/app/"}})["session"], "here");
    EXPECT_FALSE(running->running());
    EXPECT_TRUE(mac.sessions.running_in(other.string()));
}

TEST_F(CodingWork, StopNeedsASessionOrAFolder) {
    test_support::write_file(mac.home / "Code" / "notes.txt", "x");
    const struct {
        Json arguments;
        std::string receipt;
    } cases[] = {
        {Json::object(), "Nothing was stopped: name the session, or the folder it works in."},
        {{{"session", 7}, {"folder", " "}},
         "Nothing was stopped: name the session, or the folder it works in."},
        {{{"session", "gone"}},
         "Nothing was stopped: gone is not a session the wenlox app ran since it last started."},
        {{{"folder", " ~/Code/notes.txt "}},
         "Nothing was done: ~/Code/notes.txt is a file \u2014 a coding agent works in a folder."},
    };
    for (const auto& c : cases) {
        const Json answer = stop(c.arguments);
        EXPECT_EQ(answer["receipt"], c.receipt) << c.arguments.dump();
        EXPECT_EQ(answer["record"]["reason"], "no_means") << c.arguments.dump();
    }
}

TEST_F(CodingWork, HaltInMatchesTheFolderAsTheSettingsPageNamesIt) {
    auto here = begun(app, lasting, "here");
    auto there = begun(other, lasting, "there");
    mac.sessions.halt_in(" ~/Code/app// ", Stopped::taken_back);
    EXPECT_TRUE(eventually([&] { return !here->running(); }));
    EXPECT_EQ(here->told()["stopped"], "taken_back");
    EXPECT_TRUE(there->running());

    mac.sessions.halt_in(std::nullopt, Stopped::off);
    EXPECT_TRUE(eventually([&] { return !there->running(); }));
    EXPECT_EQ(there->told()["stopped"], "off");
    EXPECT_EQ(here->told()["stopped"], "taken_back");
}

}  // namespace
}  // namespace computer::code
