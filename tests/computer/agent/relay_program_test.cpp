// The `wenlox` program itself relaying to a server on this computer that does not answer: acts that wait on
// the network hold no place another act needs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "computer/core/tasks.hpp"
#include "support/executor.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"

namespace {

using base::Json;
using namespace std::chrono_literals;

std::size_t answers_to(const test_support::Executor& executor, std::string_view call) {
    std::size_t count = 0;
    for (const auto& request : executor.requests())
        if (request.method == "POST" && request.path == "/api/executor/acts/" + std::string(call)) ++count;
    return count;
}

TEST(ProgramRelays, AsManyRelaysAsActsRunAtOnceWaitingOnASlowServerHoldUpNoOtherAct) {
    test_support::Executor slow;
    slow.hold("/mcp");
    test_support::PairedProgram program;
    program.servers = {fmt::format("127.0.0.1:{}", slow.port())};
    Json acts = Json::array();
    for (std::size_t i = 0; i < computer::tasks::kMostActs; ++i)
        acts.push_back({{"name", "Relay"},
                        {"call_id", fmt::format("r-{}", i)},
                        {"nonce", "n-1"},
                        {"by", "Ada"},
                        {"arguments", {{"url", slow.api() + "/mcp"}, {"method", "POST"}, {"body", "{}"}}}});
    // Handed last, after every relay has taken a place.
    acts.push_back({{"name", "ComputerFiles"},
                    {"call_id", "c-1"},
                    {"nonce", "n-2"},
                    {"by", "Ada"},
                    {"arguments", {{"path", "~"}}}});
    program.executor().hand_out(acts);
    ASSERT_TRUE(program.start());

    // The listing is answered while every relay still waits on the server.
    EXPECT_TRUE(test_support::eventually([&] { return answers_to(program.executor(), "c-1") == 1; }));
    EXPECT_EQ(answers_to(program.executor(), "r-0"), 0u);

    slow.release();
    EXPECT_TRUE(test_support::eventually([&] {
        for (std::size_t i = 0; i < computer::tasks::kMostActs; ++i)
            if (answers_to(program.executor(), fmt::format("r-{}", i)) != 1) return false;
        return true;
    }));
}

}  // namespace
