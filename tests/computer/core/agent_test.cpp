#include "computer/core/agent.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "computer/core/computer.hpp"
#include "computer/core/tasks.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

using namespace std::chrono_literals;

TEST(StoppingAgent, WaitsForItsActsOnlyUntilTheSettleHasPassedSinceItWasAskedAndBeginsNoOther) {
    base::ManualClock clock;
    test_support::TempDir dir;
    Agent agent{std::make_shared<Computer>(dir.path() / "computer.json", Config{}), clock};
    // A poll that takes three seconds to let go once it is asked to.
    agent.start(std::jthread{[&clock](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock{mutex};
        never.wait(lock, stop, [] { return false; });
        clock.advance(3s);
    }});
    // An act under way that never ends.
    auto stuck = std::make_unique<tasks::Counted>();

    auto stopped = std::async(std::launch::async, [&agent] { return agent.stop(); });
    ASSERT_TRUE(clock.await_waiting(1));
    // The wait for the acts ends when the settle is over, counted from the moment the agent was asked.
    ASSERT_TRUE(clock.next_deadline());
    EXPECT_EQ(*clock.next_deadline() - clock.now(), kSettle - 3s);
    EXPECT_TRUE(tasks::closing());
    // An act handed over now never begins.
    std::atomic<bool> ran = false;
    tasks::act([&ran] { ran = true; });
    clock.advance(kSettle - 3s);
    EXPECT_FALSE(stopped.get());
    stuck.reset();
    ASSERT_TRUE(tasks::settle(base::system_clock(), 10s));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace computer
