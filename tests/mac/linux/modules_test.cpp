// The modules beside the program, loaded from their files as the program loads them, by a program of the
// tests' own that links none of them in (tests/modules-load/): their first uses all at once, from many
// threads, in many orders. A loader that can deadlock hangs some round; each round is given far longer than
// it needs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/proc.hpp"
#include "support/stand_ins.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 100;
// Rounds run side by side, each a process of its own.
constexpr int kSideBySide = 4;
constexpr auto kRoundLimit = 90s;
// On a slow or busy machine no round starts after this, so that the test ends inside its runner's limit with
// the rounds it had time for.
constexpr auto kStartRoundsWithin = 150s;

TEST(Modules, LoadTogetherFromManyThreadsInAnyOrderWithoutAHang) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The libraries keep what they made for the life of the process; the round's end is no leak of ours.
    const std::string sanitizer = std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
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
                                                  .env = {{"ASAN_OPTIONS", sanitizer}}});
                });
        }
        for (int i = 0; i < kSideBySide && first + i < kRounds; ++i)
            ASSERT_TRUE(results[i].ok())
                << "round " << first + i << " ended " << static_cast<int>(results[i].end) << " ("
                << results[i].code << "): " << results[i].err;
    }
}

}  // namespace
