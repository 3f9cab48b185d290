// The finder tool as the desktop program runs it: a child process reading standard input and printing one
// line, over the domain manager kept in a JSON file (and once as shipped, over this build's own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/proc.hpp"
#include "support/stand_ins.hpp"
#include "test-builds/finder_domains.hpp"
#include "wenlox-finder/finder.hpp"

namespace wenlox_finder {
namespace {

using namespace std::chrono_literals;
using base::Json;
using test_support::read_file;
using test_support::write_file;

constexpr auto kAmple = 60s;

// "Café" spelt with the precomposed é and with e and a combining acute.
const std::string kCafeComposed = "Caf\xC3\xA9";
const std::string kCafeDecomposed = "Cafe\xCC\x81";

std::string json_text(std::string_view text) {
    return base::json::compact(Json(text)).value();
}

class FinderTool : public ::testing::Test {
protected:
    test_support::TempDir dir;
    std::filesystem::path domains = dir.path() / "domains.json";

    // Runs the program and gives its one line without the newline, having checked what every call keeps
    // to: exit status 0, nothing on standard error, one line of compact JSON.
    std::string run(const std::filesystem::path& program, std::vector<std::string> args,
                    std::optional<std::string> input = std::nullopt) {
        auto done =
            base::proc::run({.program = program,
                             .args = std::move(args),
                             .limit = kAmple,
                             .input = std::move(input),
                             .env = {{std::string(test_builds::kDomainsFileVariable), domains.string()}}});
        EXPECT_TRUE(done.ok()) << done.why << " " << done.code;
        EXPECT_EQ(done.err, "");
        EXPECT_TRUE(done.out.ends_with('\n')) << done.out;
        std::string line = done.out.substr(0, done.out.size() - 1);
        auto parsed = base::json::parse(line);
        EXPECT_TRUE(parsed && base::json::compact(*parsed) == line) << line;
        return line;
    }
    std::string finder(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
        return run(test_support::test_build("wenlox-finder"), std::move(args), std::move(input));
    }

    void lay(std::string_view state) { write_file(domains, state); }
    Json state() { return base::json::parse(read_file(domains)).value_or(Json()); }
};

TEST_F(FinderTool, SyncOfAnEmptyListRemovesEveryLocation) {
    const std::string removed = R"({"ok":true,"reason":"","locations":[]})";
    EXPECT_EQ(finder({"sync"}, R"({"workspaces":[]})"), removed);  // no domains file yet

    lay(R"({"domains": [{"id": "w1", "name": "One"}, {"id": "w2", "name": "Two", "path": "/x"}]})");
    EXPECT_EQ(finder({"sync"}, R"({"workspaces": []})"), removed);
    EXPECT_EQ(state()["domains"], Json::array());
}

TEST_F(FinderTool, TheShippedToolKeepsItsLocationsUnderTheMembersHome) {
    // A home of the test's own, where nothing is registered yet.
    test_support::ScopedEnv home{"HOME", (dir.path() / "home").string()};
    test_support::ScopedEnv state{"XDG_STATE_HOME", (dir.path() / "state").string()};
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> input;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"status"}, std::nullopt, R"({"ok":true,"locations":[]})"},
        {{"sync"}, "no", R"({"ok":false,"reason":"sync takes {workspaces: [{id, name}]}."})"},
        {{"sync"}, R"({"workspaces":[]})", R"({"ok":true,"reason":"","locations":[]})"},
        {{"signal", "w1"}, std::nullopt, R"({"ok":false})"},
        {{"rest"}, std::nullopt, R"({"ok":true})"},
        {{}, std::nullopt, R"({"ok":false,"reason":"status | sync | signal <id> | rest"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(test_support::tool("wenlox-finder"), c.args, c.input), c.line) << c.line;
}

TEST_F(FinderTool, AnyOtherVerbGetsTheUsage) {
    const std::string usage = R"({"ok":false,"reason":"status | sync | signal <id> | rest"})";
    const std::vector<std::vector<std::string>> calls = {
        {}, {""}, {"Status"}, {"SYNC"}, {"stat"}, {"signals", "w1"}, {" status"}, {"status\n"}, {"--help"},
    };
    for (const auto& args : calls)
        EXPECT_EQ(finder(args, R"({"workspaces":[]})"), usage) << (args.empty() ? "(none)" : args[0]);
}

TEST_F(FinderTool, StandardInputThatIsNoListOfWorkspacesChangesNothing) {
    const std::string refused = R"({"ok":false,"reason":"sync takes {workspaces: [{id, name}]}."})";
    const std::vector<std::string> inputs = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"workspace": []})",
        R"({"workspaces": null})",
        R"({"workspaces": {"id": "w2", "name": "Two"}})",
        R"({"workspaces": [1]})",
        R"({"workspaces": [{"id": "w2", "name": "Two"}, "w3"]})",
        R"({"workspaces": [], "workspaces": []})",
        R"({"workspaces": []} trailing)",
    };
    lay(R"({"domains": [{"id": "w1", "name": "One", "path": "/x"}]})");
    const std::string before = read_file(domains);
    for (const auto& input : inputs) {
        EXPECT_EQ(finder({"sync"}, input), refused) << input;
        EXPECT_EQ(read_file(domains), before) << input;
    }
}

TEST_F(FinderTool, SyncKeepsWhatMatchesReAddsARenameAndSkipsWhatItCannotUse) {
    // The location that stays is recognisable: made fresh it would be enabled and have another folder.
    lay(R"({"domains": [
        {"id": "w1", "name": "Plans", "enabled": false, "path": "/kept/Plans"},
        {"id": "w2", "name": "Old name", "path": "/kept/Old name"},
        {"id": "w3", "name": "Gone", "path": "/kept/Gone"}]})");
    const std::string request = R"({"workspaces": [
        {"id": "w1", "name": "Plans"},
        {"id": "w2", "name": "New name"},
        {"id": "w4", "name": "First"},
        {"id": "", "name": "No id"},
        {"name": "Missing id"},
        {"id": 5, "name": "Numeric id"},
        {"id": "w5", "name": ""},
        {"id": "w6", "name": "Six", "colour": "red"},
        {"id": "w4", "name": "Second"}], "paired": true})";

    const std::string folder = dir.path().string();
    EXPECT_EQ(finder({"sync"}, request), R"({"ok":true,"reason":"","locations":[)"
                                         R"({"id":"w1","name":"Plans","enabled":false,"path":"/kept/Plans"},)"
                                         R"({"id":"w2","name":"New name","enabled":true,"path":)" +
                                             json_text(folder + "/New name") + "}," +
                                             R"({"id":"w4","name":"Second","enabled":true,"path":)" +
                                             json_text(folder + "/Second") + "}," +
                                             R"({"id":"w6","name":"Six","enabled":true,"path":)" +
                                             json_text(folder + "/Six") + "}]}");
}

TEST_F(FinderTool, ComposedAndDecomposedSpellingsAreOneLocation) {
    lay(R"({"domains": [{"id": ")" + kCafeDecomposed + R"(", "name": ")" + kCafeDecomposed +
        R"(", "path": "/kept"}, {"id": "w2", "name": "Plans", "path": "/kept/Plans"}]})");
    // The same letters in another case are another name: the location is made again.
    const std::string request = R"({"workspaces": [{"id": ")" + kCafeComposed + R"(", "name": ")" +
                                kCafeComposed + R"("}, {"id": "w2", "name": "PLANS"}]})";

    EXPECT_EQ(finder({"sync"}, request), R"({"ok":true,"reason":"","locations":[)"
                                         R"({"id":")" +
                                             kCafeDecomposed + R"(","name":")" + kCafeDecomposed +
                                             R"(","enabled":true,"path":"/kept"},)"
                                             R"({"id":"w2","name":"PLANS","enabled":true,"path":)" +
                                             json_text((dir.path() / "PLANS").string()) + "}]}");

    EXPECT_EQ(finder({"signal", kCafeComposed}), R"({"ok":true})");
    EXPECT_EQ(state()["signals"], Json::array({kCafeDecomposed}));
}

TEST_F(FinderTool, AFailedAddIsReportedAndTheOtherAddsStillRun) {
    lay(R"({"refuse": {"w1": "The volume is full.", "w2": "Not now."}})");
    EXPECT_EQ(finder({"sync"}, R"({"workspaces": [{"id": "w1", "name": "One"}, {"id": "w2", "name": "Two"},)"
                               R"( {"id": "w3", "name": "Three"}]})"),
              R"({"ok":false,"reason":"The volume is full.","locations":[{"id":"w3","name":"Three",)"
              R"("enabled":true,"path":)" +
                  json_text((dir.path() / "Three").string()) + "}]}");
}

TEST_F(FinderTool, StatusListsTheLocationsInTheSystemsOrder) {
    lay(R"({"domains": [{"id": "w2", "name": "Two", "path": "/kept/Two"},)"
        R"( {"id": "w1", "name": "One", "enabled": false}]})");
    EXPECT_EQ(finder({"status"}), R"({"ok":true,"locations":[)"
                                  R"({"id":"w2","name":"Two","enabled":true,"path":"/kept/Two"},)"
                                  R"({"id":"w1","name":"One","enabled":false,"path":""}]})");
    EXPECT_EQ(finder({"status", "ignored"}), finder({"status"}));

    lay(R"({"answers": false, "domains": [{"id": "w1", "name": "One"}]})");
    EXPECT_EQ(finder({"status"}), R"({"ok":false,"reason":"File Provider did not answer."})");
}

TEST_F(FinderTool, SignalIsOkOnlyForARegisteredLocation) {
    lay(R"({"domains": [{"id": "w1", "name": "One"}]})");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"signal", "w1"}, R"({"ok":true})"},  {{"signal"}, R"({"ok":false})"},
        {{"signal", "w9"}, R"({"ok":false})"}, {{"signal", "W1"}, R"({"ok":false})"},
        {{"signal", ""}, R"({"ok":false})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(finder(c.args), c.line) << (c.args.size() > 1 ? c.args[1] : "(no id)");
    EXPECT_EQ(state()["signals"], Json::array({"w1"}));
}

}  // namespace
}  // namespace wenlox_finder
