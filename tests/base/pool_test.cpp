#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "base/threads.hpp"
#include "support/processes.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::eventually;

TEST(Pool, GivesAJobsValueBack) {
    base::Pool pool;
    auto number = pool.spawn([] { return 42; });
    auto text = pool.spawn([](std::stop_token) { return std::string("with a token"); });
    std::atomic<bool> ran = false;
    auto nothing = pool.spawn([&] { ran = true; });

    EXPECT_EQ(number.get(), 42);
    EXPECT_EQ(text.get(), "with a token");
    EXPECT_TRUE(nothing.get().has_value());
    EXPECT_TRUE(ran);
    EXPECT_EQ(number.get(), std::unexpected(std::string(base::kJobTaken)));
}

TEST(Pool, GivesAThrowingJobBackAsAnError) {
    base::Pool pool;
    auto known = pool.spawn([]() -> int { throw std::runtime_error("disk gone"); });
    auto unknown = pool.spawn([] { throw 7; });

    EXPECT_EQ(known.get(), std::unexpected(std::string("the job failed: disk gone")));
    EXPECT_EQ(unknown.get(), std::unexpected(std::string("the job failed: an exception of an unknown type")));
}

TEST(Pool, AWaitingJobDoesNotHoldUpTheOthers) {
    base::Pool pool;
    std::latch gate{1};
    auto waiting = pool.spawn([&] {
        gate.wait();
        return 1;
    });
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(pool.spawn([i] { return i; }).get(), i);

    EXPECT_FALSE(waiting.ready());
    gate.count_down();
    EXPECT_EQ(waiting.get(), 1);
}

TEST(Pool, JobsBeyondTheMostThreadsWaitTheirTurn) {
    base::Pool pool{2};
    std::latch gate{1};
    auto first = pool.spawn([&] { gate.wait(); });
    auto second = pool.spawn([&] { gate.wait(); });
    auto third = pool.spawn([] { return 3; });

    base::ManualClock clock;
    EXPECT_FALSE(third.wait_for(clock, 0s));
    EXPECT_EQ(pool.threads(), 2u);
    gate.count_down();
    EXPECT_EQ(third.get(), 3);
    EXPECT_TRUE(first.get() && second.get());
}

TEST(Pool, AJobThatWaitsForAnotherNeverStarvesThePool) {
    base::Pool pool{1};
    auto outer = pool.spawn([&pool] { return pool.spawn([] { return 2; }).get().value_or(0) + 1; });
    EXPECT_EQ(outer.get(), 3);
}

TEST(Pool, RunWaitsForAJobAndOnThePoolRunsItRightThere) {
    base::Pool pool{1};
    const auto here = std::this_thread::get_id();
    EXPECT_NE(pool.run([] { return std::this_thread::get_id(); }), here);
    EXPECT_EQ(pool.run([]() -> int { throw std::runtime_error("no"); }),
              std::unexpected(std::string("the job failed: no")));

    // A task on the pool that waits for a step of its own keeps its thread busy rather than idle.
    auto task = pool.spawn([&pool] {
        const auto task_thread = std::this_thread::get_id();
        return pool.run([] { return std::this_thread::get_id(); }) == task_thread;
    });
    EXPECT_EQ(task.get(), true);
}

TEST(Pool, EndingDropsQueuedJobsAndStopsRunningOnes) {
    std::optional<base::Job<bool>> running;
    std::optional<base::Job<int>> queued;
    {
        base::Pool pool{1};
        std::latch started{1};
        running = pool.spawn([&](std::stop_token stop) {
            started.count_down();
            std::mutex mutex;
            std::condition_variable_any cv;
            std::unique_lock lock{mutex};
            cv.wait(lock, stop, [] { return false; });
            return stop.stop_requested();
        });
        queued = pool.spawn([] { return 1; });
        started.wait();
    }
    EXPECT_EQ(running->get(), true);
    EXPECT_EQ(queued->get(), std::unexpected(std::string(base::kJobDropped)));
}

TEST(Pool, AnIdleThreadEndsAfterItsKeepTime) {
    base::ManualClock clock;
    base::Pool pool{4, clock, 10s};
    EXPECT_EQ(pool.spawn([] { return 1; }).get(), 1);
    EXPECT_EQ(pool.threads(), 1u);

    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(9s);
    EXPECT_EQ(pool.threads(), 1u);
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));

    EXPECT_EQ(pool.spawn([] { return 2; }).get(), 2);
}

TEST(Pool, TheProcessHasOne) {
    EXPECT_EQ(&base::blocking(), &base::blocking());
    EXPECT_EQ(base::blocking().spawn([] { return 5; }).get(), 5);
}

}  // namespace
