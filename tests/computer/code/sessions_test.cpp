#include "computer/code/sessions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "computer/acts/answers.hpp"
#include "computer/code/reading.hpp"
#include "computer/code/shown.hpp"
#include "support/claude.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;
using test_support::split_at_nul;
using test_support::Variables;

const std::string kId = "6b1f3c2a-9d4e-4f7a-8b21-0c5d9e3f7a64";

class Coding : public ::testing::Test {
protected:
    test_support::TempDir dir;
    base::ManualClock clock;
    Sessions sessions{clock};  // ends before the clock its threads read
    fs::path folder = dir.path() / "x" / "y";

    void SetUp() override { fs::create_directories(folder); }

    // A stand-in Claude Code answering as told.
    Agent agent(const Variables& variables, std::string_view name = "claude") {
        return Agent{.version = "2.1.0",
                     .path = test_support::place_claude(dir.path() / "bin" / name, variables),
                     .supports = true};
    }

    static Asked asked(std::string brief = "Make the tests pass.") {
        return Asked{.brief = std::move(brief), .id = kId, .resume = std::nullopt, .mode = "acceptEdits"};
    }

    std::shared_ptr<Session> begun(const Agent& agent, const fs::path& where) {
        auto session = sessions.begin(where, agent, asked());
        EXPECT_TRUE(session) << (session ? "" : session.error());
        return session ? *session : nullptr;
    }

    // The pids the stand-in wrote once it was set up: its own and its child's (0 for none).
    static std::pair<pid_t, pid_t> pids_in(const fs::path& file) {
        EXPECT_TRUE(eventually([&] { return fs::exists(file); })) << file;
        std::istringstream in{read_file(file)};
        pid_t own = 0, child = 0;
        in >> own >> child;
        return {own, child};
    }

    // The pid that the one a stand-in left behind wrote.
    static pid_t left_in(const fs::path& file) {
        EXPECT_TRUE(eventually([&] { return fs::exists(file); })) << file;
        return static_cast<pid_t>(std::stol(read_file(file)));
    }

    // A session of a stand-in that leaves one behind as the variables say, in a folder `name` of its own:
    // the session, and the pid the one left behind wrote.
    std::pair<std::shared_ptr<Session>, pid_t> leaving(Variables variables, const std::string& name) {
        const fs::path left_file = dir.path() / ("left-" + name);
        fs::create_directories(dir.path() / name);
        variables.emplace_back("STAND_IN_LEFT", left_file.string());
        auto session = begun(agent(variables, "claude-" + name), dir.path() / name);
        return {session, session ? left_in(left_file) : 0};
    }

    static std::optional<Exit> exit_of(const Session& session) {
        eventually([&] { return !session.running(); });
        std::lock_guard hold{session.exit_mutex};
        return session.exit;
    }

    static std::optional<Stopped> stopped_of(const Session& session) {
        std::lock_guard hold{session.stop_mutex};
        return session.stopped;
    }
};

TEST(Argv, StartsANewSessionOrResumesOne) {
    Asked fresh{.brief = "b", .id = kId, .resume = std::nullopt, .mode = "acceptEdits"};
    EXPECT_EQ(argv(fresh), (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose",
                                                     "--permission-prompts", "none", "--permission-mode",
                                                     "acceptEdits", "--session-id", kId}));
    Asked resumed{.brief = "b", .id = kId, .resume = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a", .mode = "auto"};
    EXPECT_EQ(argv(resumed),
              (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose",
                                        "--permission-prompts", "none", "--permission-mode", "auto",
                                        "--resume", "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a"}));
}

TEST(WithinSettings, RefusesEveryForbiddenArgumentAloneOrWithAValue) {
    struct Case {
        std::string argument;
        bool allowed;
    };
    const Case cases[] = {
        {"--dangerously-skip-permissions", false},
        {"--allow-dangerously-skip-permissions", false},
        {"bypassPermissions", false},
        {"dontAsk=1", false},
        {"--allowedTools=Bash", false},
        {"--allowed-tools", false},
        {"--add-dir", false},
        {"--settings=x", false},
        {"--permission-prompt-tool=mcp", false},
        {"--add-directory", true},
        {"x--settings", true},
        {"--settings-file", true},
        {"--settings:x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(within_settings({"-p", c.argument}, "auto"), c.allowed) << c.argument;
    for (std::string_view mode : {"auto", "acceptEdits"})
        EXPECT_TRUE(within_settings({"-p"}, mode)) << mode;
    for (std::string_view mode : {"bypassPermissions", "plan", "default", "Auto", ""})
        EXPECT_FALSE(within_settings({"-p"}, mode)) << mode;
}

TEST_F(Coding, RefusesMoreThanTheSettingsAllowAndStartsNothing) {
    const fs::path args = dir.path() / "args";
    const Agent claude = agent({{"STAND_IN_ARGS", args.string()}});
    Asked resumed = asked();
    resumed.resume = "--settings=x";
    Asked bypassing = asked();
    bypassing.mode = "bypassPermissions";
    const std::string refusal = acts::why(
        "no_means",
        "Nothing was handed over: Claude Code would have been started with more than its own settings "
        "allow.");

    for (const Asked& request : {resumed, bypassing}) {
        auto refused = sessions.begin(folder, claude, request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), refusal);
    }
    EXPECT_TRUE(sessions.list().empty());
    EXPECT_FALSE(fs::exists(args));
}

TEST_F(Coding, RunsInTheFolderWithTheBriefAndFoldsWhatItSays) {
    const fs::path args = dir.path() / "args", input = dir.path() / "input", cwd = dir.path() / "cwd";
    const fs::path stream = test_support::stand_in("streams") / "session.jsonl";
    const Agent claude = agent({{"STAND_IN_ARGS", args.string()},
                                {"STAND_IN_INPUT", input.string()},
                                {"STAND_IN_CWD", cwd.string()},
                                {"STAND_IN_STREAM", stream.string()},
                                {"STAND_IN_ERR", "npm warn deprecated\n"},
                                {"STAND_IN_EXIT", "3"}});
    const std::string brief = "  Make sum() add.\nThen run the tests.  ";

    auto session = sessions.begin(folder, claude, asked(brief));
    ASSERT_TRUE(session) << session.error();
    const auto exit = exit_of(**session);

    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit,
              (Exit{.ended_at = "2026-01-01T00:00:00Z", .exited = true, .code = 3, .at = clock.now()}));
    EXPECT_TRUE((*session)->done.load());
    EXPECT_EQ((*session)->started_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(split_at_nul(read_file(args)), argv(asked()));
    EXPECT_EQ(read_file(input), brief);
    EXPECT_EQ(read_file(cwd), folder.string());
    Report expected;
    const std::string bytes = read_file(stream);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        expected.line(std::string_view{bytes}.substr(at, end - at));
        at = end + 1;
    }
    std::lock_guard report{(*session)->report_mutex};
    EXPECT_EQ((*session)->report, expected);
    std::lock_guard tail{(*session)->tail_mutex};
    EXPECT_EQ((*session)->tail, "npm warn deprecated\n");
}

TEST_F(Coding, TellsTheExitWrittenOnlyOnceTheLastLinesAreInTheReport) {
    // The program ends at once; a child it left holds the output and writes the closing record later.
    const fs::path go = dir.path() / "go";
    const Agent claude =
        agent({{"STAND_IN_CHILD", "1"},
               {"STAND_IN_GO", go.string()},
               {"STAND_IN_LATE", R"({"type":"result","subtype":"success","result":"late"})"}});
    auto session = begun(claude, folder);
    ASSERT_TRUE(session);

    ASSERT_TRUE(eventually([&] { return session->done.load(); }));
    EXPECT_TRUE(session->running());  // the clock stands, so only the output's end lets the waiter on
    test_support::write_file(go, "");
    ASSERT_TRUE(exit_of(*session));
    std::lock_guard hold{session->report_mutex};
    ASSERT_TRUE(session->report.finish);
    EXPECT_EQ(session->report.finish->result, "late");
}

TEST_F(Coding, ASecondSessionInTheSameFolderIsBusyUntilTheFirstEnds) {
    const Agent claude = agent({{"STAND_IN_SLEEP", "60"}});
    auto first = begun(claude, folder);
    ASSERT_TRUE(first);

    const fs::path written_otherwise = dir.path().string() + "/x/./y/";
    auto second = sessions.begin(written_otherwise, claude, asked());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), acts::why("busy",
                                        "Nothing was handed over: Claude Code is already working in y for "
                                        "wenlox \xe2\x80\x94 one session in a folder at a time. Read it, or "
                                        "stop it, before handing over more."));
    EXPECT_EQ(sessions.list().size(), 1u);

    first->halt(Stopped::stop);
    ASSERT_TRUE(exit_of(*first));
    auto third = begun(claude, written_otherwise);
    ASSERT_TRUE(third);
    EXPECT_EQ(sessions.list().front(), third);
    third->halt(Stopped::stop);
}

TEST_F(Coding, TheLimitOnTheClockEndsTheSessionWithTwoHours) {
    auto session = begun(agent({{"STAND_IN_SLEEP", "60"}}), folder);
    ASSERT_TRUE(session);
    clock.advance(kLimit);
    const auto exit = exit_of(*session);
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->exited);  // SIGTERM ended it
    EXPECT_EQ(stopped_of(*session), Stopped::two_hours);
}

TEST_F(Coding, HaltingKeepsTheFirstReasonAndAnEndedSessionSaysNo) {
    auto session = begun(agent({{"STAND_IN_SLEEP", "60"}}), folder);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->halt(Stopped::stop));
    EXPECT_TRUE(session->halt(Stopped::off));
    ASSERT_TRUE(exit_of(*session));
    EXPECT_FALSE(session->halt(Stopped::quit));
    EXPECT_EQ(stopped_of(*session), Stopped::stop);
}

TEST_F(Coding, AfterAHaltNothingOfItsGroupIsLeft) {
    const Variables cases[] = {
        {},                               // ends on SIGTERM
        {{"STAND_IN_IGNORE_TERM", "1"}},  // ends only on SIGKILL
        {{"STAND_IN_CHILD", "1"}},        // ends on SIGTERM; its child ignores it and holds the output
        // Its child, which ignores SIGTERM too, left the group for a session of its own.
        {{"STAND_IN_CHILD", "1"}, {"STAND_IN_SETSID", "1"}},
        // The same, an orphan from its start.
        {{"STAND_IN_CHILD", "1"}, {"STAND_IN_SETSID", "1"}, {"STAND_IN_ORPHAN", "1"}},
    };
    int n = 0;
    for (Variables variables : cases) {
        const fs::path pid_file = dir.path() / ("pid" + std::to_string(n));
        const fs::path left_file = dir.path() / ("left" + std::to_string(n));
        const fs::path where = dir.path() / ("folder" + std::to_string(n++));
        fs::create_directories(where);
        const bool leaves =
            std::ranges::any_of(variables, [](const auto& v) { return v.first == "STAND_IN_CHILD"; });
        variables.emplace_back("STAND_IN_PID", pid_file.string());
        variables.emplace_back("STAND_IN_LEFT", left_file.string());
        variables.emplace_back("STAND_IN_SLEEP", "60");
        auto session = begun(agent(variables, "claude" + std::to_string(n)), where);
        ASSERT_TRUE(session);
        pids_in(pid_file);
        const pid_t left = leaves ? left_in(left_file) : 0;

        ASSERT_TRUE(session->halt(Stopped::stop));
        // The kill falls due from the halt's instant, so the clock may move before the session's waiter
        // sleeps again; and a program that ends on SIGTERM may have left it nothing to wait for by now.
        clock.advance(kGrace);
        EXPECT_TRUE(test_support::group_ends(session->pid)) << n;
        if (left != 0) {
            EXPECT_TRUE(test_support::process_ends(left)) << n;
        }
        EXPECT_TRUE(exit_of(*session)) << n;
    }
}

// The ways what a session's program started may outlive it: each leaves one behind that ignores SIGTERM.
constexpr std::string_view kCleared =
    "an orphan of its own session from its start that cleared its environment, the mark with it";
struct Leaving {
    std::string_view name;
    Variables variables;
};
const Leaving kLeaving[] = {
    {"a child left in its group holding its output", {{"STAND_IN_CHILD", "1"}}},
    {"a child that calls setsid()", {{"STAND_IN_CHILD", "1"}, {"STAND_IN_SETSID", "1"}}},
    {"a child of its own session, an orphan from its start",
     {{"STAND_IN_CHILD", "1"}, {"STAND_IN_SETSID", "1"}, {"STAND_IN_ORPHAN", "1"}}},
    {"a child of its own session that lets go of the output",
     {{"STAND_IN_CHILD", "1"}, {"STAND_IN_SETSID", "1"}, {"STAND_IN_QUIET", "1"}}},
    {"a program that ignores SIGTERM and leaves a child of its own session",
     {{"STAND_IN_IGNORE_TERM", "1"}, {"STAND_IN_CHILD", "1"}, {"STAND_IN_SETSID", "1"}}},
    // Followed only where the system gives the family a control group of its own.
    {kCleared,
     {{"STAND_IN_RUN",
       "env -i LEFT=\"$LEFT\" setsid sh -c '(trap \"\" TERM; exec sleep 120) & "
       "echo $! > \"$LEFT.new\"; mv \"$LEFT.new\" \"$LEFT\"'"}}},
};

TEST_F(Coding, NothingItStartedOutlivesTheProgramsExit) {
    int n = 0;
    for (const auto& way : kLeaving) {
        if (way.name == kCleared && !test_support::families_held_in_groups()) continue;
        const auto [session, left] = leaving(way.variables, "exit-" + std::to_string(n++));
        ASSERT_TRUE(session);

        // The program has ended; what it left is sent SIGTERM, which it ignores, and the session still runs.
        ASSERT_TRUE(eventually([&] { return session->done.load(); })) << way.name;
        ASSERT_TRUE(clock.await_waiting(1)) << way.name;
        EXPECT_TRUE(test_support::process_runs(left)) << way.name;
        EXPECT_TRUE(session->running()) << way.name;

        // Once the grace has passed it gets SIGKILL, and only then is the session's end told.
        clock.advance(kGrace);
        EXPECT_TRUE(test_support::process_ends(left)) << way.name;
        const auto exit = exit_of(*session);
        ASSERT_TRUE(exit) << way.name;
        EXPECT_TRUE(exit->exited) << way.name;
        EXPECT_EQ(stopped_of(*session), std::nullopt) << way.name;
        EXPECT_FALSE(session->alive()) << way.name;
    }
}

TEST_F(Coding, CodeStopEndsWhatTheProgramLeftByItsIdOrItsFolder) {
    Config settings;
    settings.folders = {dir.path().string()};
    int n = 0;
    for (const auto& way : kLeaving) {
        if (way.name == kCleared && !test_support::families_held_in_groups()) continue;
        for (const bool by_id : {true, false}) {
            const std::string name = "stop-" + std::to_string(n++);
            const auto [session, left] = leaving(way.variables, name);
            ASSERT_TRUE(session);
            const fs::path where = dir.path() / name;
            ASSERT_TRUE(eventually([&] { return session->done.load(); })) << way.name;

            const Json arguments = by_id ? Json{{"session", kId}} : Json{{"folder", where.string()}};
            Json answer;
            {
                std::jthread stopping{[&] { answer = stop(settings, sessions, arguments); }};
                // The session's waiter and the act wait on the clock.
                ASSERT_TRUE(clock.await_waiting(2)) << way.name;
                clock.advance(kGrace);
            }
            EXPECT_EQ(answer["state"], "stopped") << way.name << (by_id ? " by id" : " by folder");
            EXPECT_EQ(answer["record"]["changed"], true) << way.name;
            EXPECT_TRUE(test_support::process_ends(left)) << way.name;
            EXPECT_FALSE(session->running()) << way.name;
        }
    }
}

TEST_F(Coding, RestEndsSessionsThatIgnoreSigtermOnceTheGraceHasPassed) {
    const Variables ignoring = {
        {"STAND_IN_IGNORE_TERM", "1"}, {"STAND_IN_CHILD", "1"}, {"STAND_IN_SLEEP", "60"}};
    std::vector<std::shared_ptr<Session>> both;
    for (std::string name : {"a", "b"}) {
        const fs::path where = dir.path() / name;
        fs::create_directories(where);
        Variables variables = ignoring;
        variables.emplace_back("STAND_IN_PID", (dir.path() / ("pid-" + name)).string());
        both.push_back(begun(agent(variables, "claude-" + name), where));
        ASSERT_TRUE(both.back());
        pids_in(dir.path() / ("pid-" + name));
    }
    EXPECT_TRUE(sessions.running());

    std::jthread quitting{[&] { sessions.rest(); }};
    // The two waiters and rest itself wait on the clock.
    ASSERT_TRUE(clock.await_waiting(3));
    for (const auto& session : both) {
        EXPECT_EQ(stopped_of(*session), Stopped::quit);
        EXPECT_FALSE(test_support::running_in_group(session->pid).empty());
    }
    clock.advance(kGrace);
    quitting.join();

    for (const auto& session : both) {
        EXPECT_TRUE(test_support::group_ends(session->pid));
        EXPECT_TRUE(exit_of(*session));
    }
    EXPECT_FALSE(sessions.running());
}

TEST_F(Coding, KeepsFiftyEndedSessionsAndEveryRunningOne) {
    const Agent sleeping = agent({{"STAND_IN_SLEEP", "60"}});
    const fs::path first_folder = dir.path() / "first", last_folder = dir.path() / "last";
    fs::create_directories(first_folder);
    fs::create_directories(last_folder);
    auto first = begun(sleeping, first_folder);
    ASSERT_TRUE(first);
    const Agent quick{.version = "1.0.0", .path = "/bin/true", .supports = true};
    std::vector<std::shared_ptr<Session>> ended;
    for (int i = 0; i < 51; ++i) {
        ended.push_back(begun(quick, folder));
        ASSERT_TRUE(ended.back() && exit_of(*ended.back()));
    }
    // A quick one may end before its own start is done, so the count is judged at a start that keeps running.
    auto last = begun(sleeping, last_folder);
    ASSERT_TRUE(last);

    const auto list = sessions.list();
    EXPECT_EQ(list.size(), 52u);
    EXPECT_EQ(list.front(), last);
    EXPECT_EQ(list.back(), first);
    EXPECT_EQ(std::ranges::count(list, ended[0]), 0);
    EXPECT_EQ(std::ranges::count(list, ended[1]), 1);
}

TEST_F(Coding, AProgramThatCannotStartIsRefusedAndNotListed) {
    const Agent missing{.version = "2.1.0", .path = dir.path() / "gone" / "claude", .supports = true};
    auto refused = sessions.begin(folder, missing, asked());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), acts::why("no_means",
                                         "Nothing was handed over: Claude Code could not be started in y "
                                         "(No such file or directory)."));
    EXPECT_TRUE(sessions.list().empty());
    EXPECT_FALSE(sessions.running());
}

TEST(Lines, HoldAtMostOneMebibyteHoweverLongALineRuns) {
    // 400 MB without a line feed, then a line that is read: what is held never passes the bound.
    Lines lines;
    std::vector<std::string> read;
    const auto keep = [&](std::string_view line) { read.emplace_back(line); };
    const std::string chunk(8192, 'x');
    std::size_t most_held = 0;
    for (int i = 0; i < 400 * 128; ++i) {
        lines.feed(chunk, keep);
        most_held = std::max(most_held, lines.held());
    }
    lines.feed("\n{\"type\":\"result\"}\n", keep);
    EXPECT_LE(most_held, kMostLine);
    EXPECT_EQ(read, std::vector<std::string>{R"({"type":"result"})"});
    EXPECT_EQ(lines.rest(), std::nullopt);
}

TEST(Lines, ALineOfTheBoundIsReadAndOneByteMoreIsDropped) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
        std::optional<std::string> rest;
    };
    const std::string bound(kMostLine, 'a');
    const Case cases[] = {
        {"one\ntwo\n\nthree", {"one", "two", ""}, "three"},
        {bound + "\n", {bound}, std::nullopt},
        {bound + "a\nnext\n", {"next"}, std::nullopt},
        {"b" + bound, {}, std::nullopt},
        {bound, {}, bound},
    };
    for (const auto& c : cases) {
        // Fed in pieces that split lines anywhere.
        Lines lines;
        std::vector<std::string> read;
        for (std::size_t at = 0; at < c.bytes.size(); at += 4093)
            lines.feed(std::string_view{c.bytes}.substr(at, 4093),
                       [&](std::string_view line) { read.emplace_back(line); });
        EXPECT_EQ(read, c.lines);
        const auto rest = lines.rest();
        EXPECT_EQ(rest ? std::optional<std::string>{*rest} : std::nullopt, c.rest);
    }
}

TEST_F(Coding, AnOverlongLineIsPassedByAndTheNextIsRead) {
    const fs::path stream = test_support::write_file(
        dir.path() / "stream", std::string(3 * kMostLine, '{') + "\n" +
                                   R"({"type":"result","subtype":"success","result":"done"})" + "\n");
    auto session = begun(agent({{"STAND_IN_STREAM", stream.string()}}), folder);
    ASSERT_TRUE(session);
    ASSERT_TRUE(exit_of(*session));
    std::lock_guard hold{session->report_mutex};
    ASSERT_TRUE(session->report.finish);
    EXPECT_EQ(session->report.finish->result, "done");
}

TEST(KeepTail, KeepsTheLastBytesFromACharactersStart) {
    struct Case {
        std::vector<std::string> chunks;
        std::string tail;
    };
    const std::string a2047(2047, 'a');
    const Case cases[] = {
        {{"one\n", "two\n"}, "one\ntwo\n"},
        {{std::string(3000, 'x')}, std::string(2048, 'x')},
        // Cutting 2048 bytes from the end would start inside the euro sign.
        {{"\xe2\x82\xac" + a2047}, a2047},
        {{"\xe2\x82\xac", std::string(2045, 'b')}, "\xe2\x82\xac" + std::string(2045, 'b')},
        // Each chunk is read by itself: a character split between two reads is lost to both.
        {{"ok \xe2\x82", "\xac!"}, "ok \xef\xbf\xbd\xef\xbf\xbd!"},
    };
    for (const auto& c : cases) {
        std::string tail;
        for (const auto& chunk : c.chunks)
            keep_tail(tail, chunk);
        EXPECT_EQ(tail, c.tail);
        EXPECT_LE(tail.size(), kTailBytes);
    }
}

TEST(Now, WritesTheClocksCalendarTimeInUtc) {
    base::ManualClock clock;
    clock.set_wall(base::WallTime{std::chrono::seconds{1772528702}});
    EXPECT_EQ(now(clock), "2026-03-03T09:05:02Z");
    clock.set_wall(base::WallTime{-std::chrono::seconds{86400}});
    EXPECT_EQ(now(clock), "1970-01-01T00:00:00Z");
}

TEST(Leaf, NamesTheFolderByItsLastComponent) {
    test_support::ScopedEnv home{"HOME", "/Users/member"};
    const std::pair<std::string, std::string> cases[] = {
        {"/Users/member/Code/app", "app"}, {"/Users/member/Code/app/", "app"}, {"/", "/"},
        {"/Users/member", "member"},       {"/x/caf\xe9", "caf\xef\xbf\xbd"},
    };
    for (const auto& [folder, leaf_text] : cases)
        EXPECT_EQ(leaf(folder), leaf_text) << folder;
    EXPECT_EQ(shown("/Users/member/Code/app"), "~/Code/app");
}

}  // namespace
}  // namespace computer::code
