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

TEST(Modules, LoadTogetherFromManyThreadsInAnyOrderWithoutAHang) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The libraries keep what they made for the life of the process; the round's end is no leak of ours.
    const std::string sanitizer = std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    for (int first = 0; first < kRounds; first += kSideBySide) {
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
