#include "computer/programs/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using computer::programs::run;
using computer::programs::ToolRun;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::split_at_nul;
using test_support::stand_in;

constexpr auto kAmple = 60s;

TEST(ToolRuns, GiveTheToolItsArgumentsAndTheFixedEnvironment) {
    test_support::TempDir dir;
    ScopedEnv args{"STAND_IN_ARGS", (dir.path() / "args").string()};
    ScopedEnv env{"STAND_IN_ENV", (dir.path() / "env").string()};
    ScopedEnv input{"STAND_IN_INPUT", (dir.path() / "input").string()};
    ScopedEnv path{"PATH", "/elsewhere"};
    ScopedEnv hints{"HOMEBREW_NO_ENV_HINTS", std::nullopt};
    const std::vector<std::string> given = {"info", "--json=v2", "two words", "", "$(not a shell)"};

    const auto ran = run(stand_in("record-args"), given, kAmple);

    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->ok);
    EXPECT_EQ(split_at_nul(read_file(dir.path() / "args")), given);
    EXPECT_EQ(read_file(dir.path() / "input"), "");
    const auto variables = split_at_nul(read_file(dir.path() / "env"));
    for (const std::string expected :
         {"PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "HOMEBREW_NO_ENV_HINTS=1"})
        EXPECT_EQ(std::ranges::count(variables, expected), 1) << expected;
}

TEST(ToolRuns, TellTheOutcomeWithWhatTheToolPrinted) {
    struct Case {
        std::string out, err, exit;
        ToolRun expected;
    };
    const Case cases[] = {
        {"done\n", "", "0", {.out = "done\n", .ok = true, .err = ""}},
        // An exit of 1 is a failure even with something on standard output.
        {"half\n", "went wrong\n", "1", {.out = "half\n", .ok = false, .err = "went wrong\n"}},
        {"caf\xe9", "\xff", "0", {.out = "caf\uFFFD", .ok = true, .err = "\uFFFD"}},
    };
    for (const auto& c : cases) {
        ScopedEnv out{"STAND_IN_OUT", c.out};
        ScopedEnv err{"STAND_IN_ERR", c.err};
        ScopedEnv exit{"STAND_IN_EXIT", c.exit};
        EXPECT_EQ(run(stand_in("record-args"), {}, kAmple), c.expected) << c.out;
    }
    EXPECT_EQ(run(stand_in("kill-self"), {}, kAmple), (ToolRun{.ok = false}));
}

TEST(ToolRuns, ALotOnStandardErrorAloneDoesNotHang) {
    constexpr std::size_t kBytes = 5'000'000;
    const auto ran = run(stand_in("write-bytes"), {std::to_string(kBytes), "err"}, kAmple);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->ok);
    EXPECT_EQ(ran->out, "");
    EXPECT_EQ(ran->err.size(), kBytes);
}

TEST(ToolRuns, GiveNothingForAToolThatDidNotStart) {
    EXPECT_EQ(run({}, {}, kAmple), std::nullopt);
    EXPECT_EQ(run(stand_in("no-such-tool"), {}, kAmple), std::nullopt);
}

TEST(ToolRuns, GiveNothingPastTheLimitAndLeaveNothingRunning) {
    test_support::TempDir dir;
    const fs::path pid_file = dir.path() / "pid";
    ScopedEnv pid{"STAND_IN_PID", pid_file.string()};

    const auto started = std::chrono::steady_clock::now();
    const auto ran = run(stand_in("leave-child"), {}, 300ms);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(ran, std::nullopt);
    // Not a measure of speed: a runner that waited for the tool would sit out its whole minute of sleep.
    EXPECT_LT(took, 30s);
    pid_t grandchild = 0;
    std::istringstream{read_file(pid_file)} >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test_support::process_ends(grandchild))
        << "the tool's child " << grandchild << " outlived it";
}

}  // namespace
