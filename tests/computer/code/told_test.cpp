#include "computer/code/told.hpp"

#include <gtest/gtest.h>

#include "computer/code/shown.hpp"
#include "support/stand_ins.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;

const std::string kToldId = "6b1f3c2a-9d4e-4f7a-8b21-0c5d9e3f7a64";

// The lead of every answer about the session below, up to its state.
std::string lead(std::string_view receipt, std::string_view state) {
    return R"({"success":true,"receipt":")" + std::string(receipt) +
           R"(","record":{"act":"read","subject":"~/Code/app","changed":false},"session":")" + kToldId +
           R"(","folder":"~/Code/app","agent":{"name":"Claude Code","version":"2.1.0"},"state":")" +
           std::string(state) + R"(",)";
}

// A session with no program in ~/Code/app, begun at the manual clock's start, whose parts a test fills.
class Told : public ::testing::Test {
protected:
    test_support::ScopedEnv home{"HOME", "/Users/member"};
    base::ManualClock clock;

    std::unique_ptr<Session> session(std::string_view mode = kAcceptEdits) {
        return std::make_unique<Session>(clock, "/Users/member/Code/app",
                                         Agent{.version = "2.1.0", .path = "/bin/claude", .supports = true},
                                         Asked{.brief = "Make the tests pass.",
                                               .id = kToldId,
                                               .resume = std::nullopt,
                                               .mode = std::string(mode)});
    }

    static void ended(Session& session, bool exited, std::uint8_t code) {
        std::lock_guard hold{session.exit_mutex};
        session.exit = Exit{.ended_at = "2026-01-01T00:10:00Z", .exited = exited, .code = code, .at = {}};
    }

    static Ran ran(std::string id, std::string command, std::string output, std::optional<bool> ok) {
        return Ran{.id = std::move(id), .command = std::move(command), .output = std::move(output), .ok = ok};
    }

    static std::string told(const Session& session, const Extra& extra = {}) {
        return *base::json::compact(session.told(extra));
    }
};

TEST_F(Told, AFinishedRunTellsWhatItChangedAndRan) {
    auto run = session();
    run->report.files = {"/Users/member/Code/app/src/a.rs", "/Users/member/elsewhere/b.rs"};
    run->report.commands = 1;
    run->report.ran = {ran("t1", "cargo test", "ok", true)};
    run->report.last_said = "All tests pass.";
    ended(*run, true, 0);
    EXPECT_EQ(
        told(*run),
        lead("Claude Code finished in app: 2 files changed, 1 command run.", "finished") +
            R"("full_control":false,"started_at":"2026-01-01T00:00:00Z","ended_at":"2026-01-01T00:10:00Z",)"
            R"("result":"All tests pass.","files":["src/a.rs","~/elsewhere/b.rs"],)"
            R"("commands":[{"command":"cargo test","ok":true,"tail":"ok"}],"denied":[]})");
}

TEST_F(Told, AFailedRunSaysWhy) {
    const std::string tail = R"("full_control":false,"started_at":"2026-01-01T00:00:00Z",)"
                             R"("ended_at":"2026-01-01T00:10:00Z",)";
    const std::string empty = R"("result":"","files":[],"commands":[],"denied":[]})";
    const std::string zero = "0 files changed, 0 commands run";
    const struct {
        bool exited;
        std::uint8_t code;
        std::string errors;
        std::string answer;
    } cases[] = {
        {true, 1, "",
         lead("Claude Code ended on an error in app: it exited with code 1", "failed") + tail +
             R"("error":"it exited with code 1",)" + empty},
        {false, 0, "",
         lead("Claude Code ended on an error in app: it ended without saying why", "failed") + tail +
             R"("error":"it ended without saying why",)" + empty},
        {true, 2, "warning: slow\r\n  disk full  \r\n\n",
         lead("Claude Code ended on an error in app: disk full", "failed") + tail +
             R"("error":"disk full",)" + empty},
        {true, 1, "Starting\nInvalid API key\n\n",
         lead("Claude Code is not signed in on this computer, so it did nothing in app. The member signs in "
              "to "
              "Claude Code themselves (run `claude`, then /login); tell them in one line \u2014 wenlox never "
              "signs in for them.",
              "failed") +
             tail + R"("error":"signin",)" + empty},
    };
    for (const auto& c : cases) {
        auto run = session();
        run->tail = c.errors;
        ended(*run, c.exited, c.code);
        EXPECT_EQ(told(*run), c.answer) << c.errors;
    }
    EXPECT_EQ(summary(Report{}, kAcceptEdits), zero);
}

TEST_F(Told, AFinishThatDidNotFailOutweighsARecordedStop) {
    auto run = session(kFullControl);
    run->report.finish =
        Finish{.failed = false, .result = "  Done: added the check.  ", .turns = 3, .cost_usd = 0.25};
    run->report.commands = 1;
    run->report.denied = {Denied{.tool = "Bash", .what = "rm -rf build"}};
    run->report.cut = true;
    {
        std::lock_guard hold{run->stop_mutex};
        run->stopped = Stopped::off;
    }
    ended(*run, false, 0);
    EXPECT_EQ(
        told(*run),
        lead("Claude Code finished in app: 0 files changed, 1 command run, 1 denied by Claude's safety "
             "check.",
             "finished") +
            R"("full_control":true,"started_at":"2026-01-01T00:00:00Z","ended_at":"2026-01-01T00:10:00Z",)"
            R"("turns":3,"cost_usd":0.25,"result":"Done: added the check.","files":[],"commands":[],)"
            R"("denied":[{"tool":"Bash","input":"rm -rf build"}],"cut":true})");
}

TEST_F(Told, AStoppedRunNamesItsStop) {
    auto run = session();
    run->report.files = {"/Users/member/Code/app/a.rs", "/Users/member/Code/app/b.rs"};
    run->report.commands = 1;
    run->report.denied = {Denied{.tool = "", .what = "{}"}};
    {
        std::lock_guard hold{run->stop_mutex};
        run->stopped = Stopped::taken_back;
    }
    ended(*run, false, 0);
    EXPECT_EQ(
        told(*run, {{"sessions", Json::array()}, {"agents", Json::array()}}),
        lead("Claude Code was stopped in app when the member took this folder back in Settings; what it "
             "changed stays: 2 files changed, 1 command run, 1 denied by its settings.",
             "stopped") +
            R"("full_control":false,"started_at":"2026-01-01T00:00:00Z","ended_at":"2026-01-01T00:10:00Z",)"
            R"("stopped":"taken_back","sessions":[],"agents":[],"result":"","files":["a.rs","b.rs"],)"
            R"("commands":[],"denied":[{"tool":"","input":"{}"}]})");
}

TEST_F(Told, ARunningSessionShowsItsLastFiveCommands) {
    auto run = session();
    run->report.commands = 7;
    run->report.cwd = "/Users/member/Code";
    run->report.files = {"/Users/member/Code/lib/c.rs"};
    for (int i = 1; i <= 7; ++i)
        run->report.ran.push_back(
            ran("t" + std::to_string(i), "step " + std::to_string(i), "", std::nullopt));
    run->report.ran[2].ok = false;
    run->report.last_said = "Working on it.";
    std::string commands;
    for (int i = 3; i <= 7; ++i)
        commands += std::string(i > 3 ? "," : "") + R"({"command":"step )" + std::to_string(i) +
                    R"(","ok":)" + (i == 3 ? "false" : "null") + R"(,"tail":""})";
    EXPECT_EQ(told(*run),
              lead("Claude Code is still working in app: 1 file changed, 7 commands run so far.", "running") +
                  R"("full_control":false,"started_at":"2026-01-01T00:00:00Z",)"
                  R"("commands_not_shown":2,"result":"Working on it.","files":["lib/c.rs"],)"
                  R"("commands":[)" +
                  commands + R"(],"denied":[]})");

    ended(*run, true, 0);
    EXPECT_EQ(run->told()["commands"].size(), 7u);
    EXPECT_FALSE(run->told().contains("commands_not_shown"));
}

TEST_F(Told, ALongAnswerLosesItsOldestCommandsUntilItFits) {
    auto run = session();
    for (int i = 0; i < 40; ++i)
        run->report.ran.push_back(
            ran("t" + std::to_string(i), std::string(300, 'a' + i % 26), std::string(450, 'z'), true));
    run->report.commands = 40;
    ended(*run, true, 0);  // some 31,000 bytes told whole

    const Json answer = run->told();
    const std::string text = *base::json::compact(answer);
    EXPECT_LE(text.size(), kMostAnswerBytes);
    EXPECT_EQ(answer["cut"], true);
    const Json& commands = answer["commands"];
    ASSERT_FALSE(commands.empty());
    // The newest stay, and no more went than had to.
    EXPECT_EQ(commands.back()["command"], std::string(300, 'a' + 39 % 26));
    const std::size_t one = base::json::compact(commands.front())->size() + 1;
    EXPECT_GT(text.size() + one, kMostAnswerBytes);
}

TEST_F(Told, ANoLongerFittingResultIsHalved) {
    auto run = session();
    run->report.finish =
        Finish{.failed = false, .result = std::string(4000, 'r'), .turns = {}, .cost_usd = {}};
    Json big = Json::array();
    for (int i = 0; i < 17; ++i)
        big.push_back(std::string(1000, 's'));
    ended(*run, true, 0);
    const Json answer = run->told({{"sessions", big}});
    EXPECT_LE(base::json::compact(answer)->size(), kMostAnswerBytes);
    EXPECT_EQ(answer["result"], std::string(2000, 'r'));
    EXPECT_EQ(answer["cut"], true);
}

TEST_F(Told, ListsASessionInOneEntry) {
    auto run = session();
    EXPECT_EQ(*base::json::compact(run->listed()),
              R"({"session":")" + kToldId +
                  R"(","folder":"~/Code/app","state":"running","started_at":"2026-01-01T00:00:00Z",)"
                  R"("brief":"Make the tests pass."})");
    ended(*run, true, 3);
    EXPECT_EQ(run->listed()["state"], "failed");
    EXPECT_EQ(run->listed()["ended_at"], "2026-01-01T00:10:00Z");
}

TEST(Shown, WritesTimesAndFoldersForTheAgent) {
    test_support::ScopedEnv home{"HOME", "/Users/member"};
    base::ManualClock clock;
    clock.set_wall(base::WallTime{std::chrono::seconds{1772528702}});
    EXPECT_EQ(now(clock), "2026-03-03T09:05:02Z");
    clock.set_wall(base::WallTime{std::chrono::seconds{-5}});
    EXPECT_EQ(now(clock), "1970-01-01T00:00:00Z");
    EXPECT_EQ(leaf("/"), "/");
    EXPECT_EQ(leaf("/Users/member/Code/app"), "app");
    EXPECT_EQ(shown("/Users/member/Code/app"), "~/Code/app");
}

TEST(StoppedBy, ReadsTheSettingsPhrasesBack) {
    EXPECT_EQ(stopped_by(kSwitchingOff), Stopped::off);
    EXPECT_EQ(stopped_by(kTakenBack), Stopped::taken_back);
    EXPECT_EQ(stopped_by("by Stop"), Stopped::stop);
    EXPECT_EQ(stopped_by("when the member switched This computer off."), std::nullopt);
}

}  // namespace
}  // namespace computer::code
