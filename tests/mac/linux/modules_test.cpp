// The modules beside the program, loaded from their files as the program loads them, by a program of the
// tests' own that links none of them in (tests/modules-load/): their first uses all at once, from many
// threads, in many orders. A loader that can deadlock hangs some round; each round is given far longer than
// it needs. And the one meeting of two loadings known to deadlock, made to happen every time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/proc.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 100;
// Rounds run side by side, each a process of its own.
constexpr int kSideBySide = 4;
constexpr auto kRoundLimit = 90s;
// On a slow or busy machine no round starts after this, so that the test ends inside its runner's limit with
// the rounds it had time for.
constexpr auto kStartRoundsWithin = 150s;

// The meeting below takes well under a second when the locks are taken in one order; a program still running
// after this has deadlocked.
constexpr auto kMeetingLimit = 60s;

// The loader's lock and GModule's, made to cross (tests/modules-lock-order/): one thread opens a module as the
// program opens its modules, and that module's constructor takes GModule's lock, but only once another thread,
// opening a module through GModule, has gone to sleep on a lock the first holds. Taken in GModule's order,
// the second sleeps on GModule's lock and the first goes on; taken the loader's lock first, each waits for the
// other for good.
TEST(Modules, AModuleWhoseConstructorTakesGModulesLockOpensWhileAnotherOpensThroughGModule) {
    // The libraries a program loads keep what they made for the life of the process: its end is no leak of ours.
    const auto result = base::proc::run(
        {.program = WENLOX_MODULES_LOCK_ORDER, .limit = kMeetingLimit, .env = {test_support::without_leak_look()}});
    ASSERT_NE(result.end, base::proc::Result::End::timed_out)
        << "the two openings deadlocked: the module's constructor waited for GModule's lock, held by the other "
           "thread waiting for the loader's";
    EXPECT_TRUE(result.ok()) << static_cast<int>(result.end) << " (" << result.code << "): " << result.err;
}

TEST(Modules, LoadTogetherFromManyThreadsInAnyOrderWithoutAHang) {
    const auto sanitizer = test_support::without_leak_look();
    const auto began = std::chrono::steady_clock::now();
    for (int first = 0; first < kRounds && std::chrono::steady_clock::now() - began < kStartRoundsWithin;
         first += kSideBySide) {
        std::vector<base::proc::Result> results(kSideBySide);
        {
            std::vector<std::jthread> rounds;
            for (int i = 0; i < kSideBySide && first + i < kRounds; ++i)
                rounds.emplace_back([&, i] {
                    results[i] = base::proc::run({.program = test_support::tool("wenlox-modules-load"),
                                                  .args = {std::to_string(first + i)},
                                                  .limit = kRoundLimit,
                                                  .env = {sanitizer}});
                });
        }
        for (int i = 0; i < kSideBySide && first + i < kRounds; ++i)
            ASSERT_TRUE(results[i].ok())
                << "round " << first + i << " ended " << static_cast<int>(results[i].end) << " ("
                << results[i].code << "): " << results[i].err;
    }
}

}  // namespace
