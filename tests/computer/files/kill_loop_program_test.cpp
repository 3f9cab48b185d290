// The `wenlox` program killed (SIGKILL) again and again while the file acts are under way, each time at
// another change in the member's folder, and started anew: in the end no member file is lost, torn or
// hidden, nothing the program sets aside is left, and every item it moved to the Trash can be restored.
#include <sys/inotify.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "computer/core/executor.hpp"
#include "support/acts_program.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::act;
using namespace std::chrono_literals;

// At most this many rounds, and no new round once this much real time has passed: a busy machine runs fewer.
constexpr int kRounds = 50;
constexpr auto kLoopTime = 75s;
constexpr int kBigFiles = 1'000;
constexpr int kErasedFiles = 50;
constexpr std::string_view kSaved = "the workspace's bytes";

std::size_t entries_counted(const fs::path& folder) {
    std::size_t count = 0;
    for (auto entry = fs::directory_iterator(folder); entry != fs::directory_iterator{}; ++entry)
        ++count;
    return count;
}

TEST(ProgramKilledAgainAndAgain, LosesTearsAndHidesNothingAndLeavesEveryTrashedItemRestorable) {
    test_support::ActsProgram wenlox;
    const fs::path docs = wenlox.home() / "Documents";
    for (int i = 0; i < kBigFiles; ++i)
        test_support::write_file(docs / "Big" / fmt::format("f{:04}.txt", i), "x");
    test_support::write_file(docs / "known.txt", "version initial");
    for (int round = 0; round < kRounds; ++round) {
        test_support::write_file(docs / fmt::format("trash-{}.txt", round), fmt::format("trash {}", round));
        for (int i = 0; i < kErasedFiles; ++i)
            test_support::write_file(docs / fmt::format("erase-{}", round) / fmt::format("{}.txt", i), "e");
    }
    wenlox.executor().answer("GET", std::string(computer::kFilePath),
                             test_support::Reply{.body = std::string(kSaved),
                                                 .content_type = "application/octet-stream"});

    int rounds = 0;
    for (const auto began = std::chrono::steady_clock::now();
         rounds < kRounds && std::chrono::steady_clock::now() - began < kLoopTime; ++rounds) {
        const std::string n = std::to_string(rounds);
        test_support::Watched changes{docs, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO};
        ASSERT_TRUE(wenlox.start());
        ASSERT_TRUE(wenlox.hand({act("ComputerReadFile", "read-" + n, {{"path", "~/Documents/known.txt"}})}));
        (void)wenlox.answers({"read-" + n});
        ASSERT_TRUE(wenlox.hand({
            act("ComputerWriteFile", "write-" + n,
                {{"path", "~/Documents/known.txt"}, {"text", "version " + n}}),
            act("ComputerWriteFile", "new-" + n,
                {{"path", "~/Documents/new-" + n + ".txt"}, {"text", "new " + n}}),
            act("ComputerErase", "card-" + n, {{"path", "~/Documents/Big"}}),
            act("ComputerTrash", "trash-" + n, {{"path", "~/Documents/trash-" + n + ".txt"}}),
            act("ComputerErase", "erase-" + n, {{"path", "~/Documents/erase-" + n}},
                {{"approvals", Json::array()}}),
            act("ComputerSaveFile", "save-" + n,
                {{"from", "/workspace/saved.txt"}, {"to", "~/Documents/saved.txt"}, {"workspace", "w"}}),
        }));
        // Killed at another change in the folder each round, or once the changes are over.
        for (int seen = 0, at = 1 + (rounds * 7) % 13; seen < at && changes.await(); ++seen) {
        }
        wenlox.kill();
    }
    ASSERT_GT(rounds, 0);

    // Started once more: what the rounds left is settled before the first poll.
    ASSERT_TRUE(wenlox.start());
    EXPECT_EQ(test_support::left_aside(wenlox.home()), std::vector<std::string>{}) << wenlox.said();
    EXPECT_EQ(entries_counted(docs / "Big"), static_cast<std::size_t>(kBigFiles));
    std::set<std::string> versions{"version initial"};
    for (int round = 0; round < rounds; ++round)
        versions.insert(fmt::format("version {}", round));
    EXPECT_TRUE(versions.contains(test_support::read_file(docs / "known.txt")))
        << test_support::read_file(docs / "known.txt");
    if (fs::exists(docs / "saved.txt")) {
        EXPECT_EQ(test_support::read_file(docs / "saved.txt"), kSaved);
    }

    std::vector<Json> restores;
    std::vector<std::string> calls;
    for (int round = 0; round < rounds; ++round) {
        const fs::path made = docs / fmt::format("new-{}.txt", round);
        if (fs::exists(made)) {
            EXPECT_EQ(test_support::read_file(made), fmt::format("new {}", round));
        }
        const fs::path erased = docs / fmt::format("erase-{}", round);
        if (fs::exists(erased)) {
            EXPECT_EQ(entries_counted(erased), static_cast<std::size_t>(kErasedFiles)) << erased;
        }
        if (!fs::exists(docs / fmt::format("trash-{}.txt", round))) {
            calls.push_back(fmt::format("restore-{}", round));
            restores.push_back(
                act("ComputerRestore", calls.back(), {{"path", fmt::format("~/Documents/trash-{}.txt", round)}}));
        }
    }
    ASSERT_TRUE(wenlox.hand(restores));
    for (const auto& [call, answer] : wenlox.answers(calls))
        EXPECT_EQ(answer["success"], true) << call << ": " << answer;
    for (int round = 0; round < rounds; ++round)
        EXPECT_EQ(test_support::read_file(docs / fmt::format("trash-{}.txt", round)), fmt::format("trash {}", round));
}

}  // namespace
