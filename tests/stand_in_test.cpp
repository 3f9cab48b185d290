// The configurable stand-in that plays the outside programs in the tests: what later tests stand on.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/proc.hpp"
#include "base/tools.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using base::proc::Result;

Result sips(std::vector<std::string> args, base::proc::Limit limit = 30s) {
    return base::proc::run({.program = base::tools::path("sips"), .args = std::move(args), .limit = limit});
}

TEST(StandIn, TheFirstRowWhoseTextsAreAllFoundAnswers) {
    StandIn stand_in{{"sips", "qlmanage"}};
    stand_in.answer({
        {.when = {"-Z", "1400"}, .out = "resized\n"},
        {.when = {"-Z"}, .exit = 3, .err = "bad size"},
        // Each text within one argument: "a b" is not found in "a" and "b".
        {.when = {"a b"}, .out = "joined"},
        {.when = {"back\\slash"}, .out = "a\\b\tc\nd"},
    });
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"-Z", "1400", "x.jpg"}, 0, "resized\n", ""},
        {{"x.jpg", "--resampleHeightWidthMax=1400", "-Z"}, 0, "resized\n", ""},
        {{"-Z", "99"}, 3, "", "bad size"},
        {{"a", "b"}, 0, "", ""},
        {{"say a b c"}, 0, "joined", ""},
        {{"my back\\slash"}, 0, "a\\b\tc\nd", ""},
        {{}, 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto run = sips(c.args);
        EXPECT_EQ(run.end, Result::End::exited);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(stand_in.calls().size(), std::size(cases));
    EXPECT_EQ(stand_in.calls()[5], (std::vector<std::string>{"my back\\slash"}));
    EXPECT_TRUE(stand_in.calls()[6].empty());

    // Without a matching row, the variables answer as before.
    ScopedEnv out{"STAND_IN_OUT", "plain"};
    EXPECT_EQ(base::proc::run({.program = base::tools::path("qlmanage"), .args = {"-t"}, .limit = 30s}).out,
              "plain");
}

TEST(StandIn, WritesAFileWhereAnArgumentSays) {
    StandIn stand_in{{"sips"}};
    const fs::path folder = stand_in.folder();
    const std::string at = (folder / "at.jpg").string();
    const struct {
        std::string write;
        std::vector<std::string> args;
        fs::path written;
    } cases[] = {
        {"--out", {"-Z", "9", "in.jpg", "--out", at}, at},
        {"-1", {"-x", at}, at},
        {"2", {"-x", at, "-y"}, at},
        {"-o/in.jpg.png", {"-t", "-o", folder.string(), "in.jpg"}, folder / "in.jpg.png"},
    };
    for (const auto& c : cases) {
        fs::remove(c.written);
        stand_in.answer({{.when = {"-"}, .out = "done", .write = c.write, .file = "JPEG\n\\bytes"}});
        const auto run = sips(c.args);
        EXPECT_TRUE(run.ok()) << c.write;
        EXPECT_EQ(read_file(c.written), "JPEG\n\\bytes") << c.write;
    }
    // An argument that is not there: nothing is written.
    stand_in.answer({{.write = "--out", .file = "x"}});
    EXPECT_TRUE(sips({"in.jpg"}).ok());
}

TEST(StandIn, HangsUntilTheLimitKillsIt) {
    StandIn stand_in{{"sips"}};
    stand_in.answer({{.when = {"slow"}, .hang = true}, {.out = "quick"}});
    EXPECT_EQ(sips({"slow"}, 300ms).end, Result::End::timed_out);
    EXPECT_EQ(sips({"fast"}).out, "quick");
}

TEST(StandIn, WaitsAtTheGateUntilTheTestOpensIt) {
    StandIn stand_in{{"sips"}};
    stand_in.answer({{.when = {"held"}, .out = "let through", .gate = true}, {.out = "quick"}});
    std::atomic<bool> done = false;
    Result held;
    std::jthread waiting{[&] {
        held = sips({"held"});
        done = true;
    }};
    ASSERT_TRUE(eventually([&] { return stand_in.calls().size() == 1; }));
    EXPECT_EQ(sips({"other"}).out, "quick");
    EXPECT_FALSE(done);
    stand_in.open_gate();
    waiting.join();
    EXPECT_TRUE(held.ok());
    EXPECT_EQ(held.out, "let through");
    EXPECT_EQ(sips({"held"}).out, "let through");
}

// Calls made at once each leave one whole record, and the log read while they are being written never
// meets half of one. The arguments are long so that a record spans more than one write.
TEST(StandIn, CallsMadeAtOnceLeaveWholeRecordsReadableMeanwhile) {
    StandIn stand_in{{"sips"}};
    const std::string long_text(20'000, 'x');
    std::atomic<bool> running = true;
    std::jthread reader{[&] {
        while (running)
            for (const auto& call : stand_in.calls())
                ASSERT_EQ(call.size(), 2u);
    }};
    {
        std::vector<std::jthread> callers;
        for (int i = 0; i < 8; ++i)
            callers.emplace_back([&, i] { sips({std::to_string(i), long_text}); });
    }
    running = false;
    reader.join();
    const auto calls = stand_in.calls();
    ASSERT_EQ(calls.size(), 8u);
    for (const auto& call : calls)
        EXPECT_EQ(call.at(1), long_text);
}

// What tests read of a file whose read fails (a folder here; a process's file in /proc once the process has
// ended between the open and the read) is nothing, never a throw out of the test.
TEST(ReadFile, AFileThatCannotBeReadIsReadAsNothing) {
    TempDir folder;
    write_file(folder.path() / "kept.txt", "kept");
    EXPECT_EQ(read_file(folder.path() / "kept.txt"), "kept");
    EXPECT_EQ(read_file(folder.path() / "missing.txt"), "");
    EXPECT_EQ(read_file(folder.path()), "");
}

}  // namespace
}  // namespace test_support
