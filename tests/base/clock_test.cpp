#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;

TEST(ManualClock, StartsAtTheSameTimeEveryRun) {
    const base::ManualClock a;
    const base::ManualClock b;
    EXPECT_EQ(a.now(), b.now());
    EXPECT_EQ(a.wall(), b.wall());
    EXPECT_NE(a.now().time_since_epoch(), base::Duration::zero());
}

TEST(ManualClock, AdvanceMovesBothTimesAndSetWallOnlyTheCalendar) {
    base::ManualClock clock;
    const base::Instant start = clock.now();
    const base::WallTime wall = clock.wall();

    clock.advance(90s);
    EXPECT_EQ(clock.now() - start, 90s);
    EXPECT_EQ(clock.wall() - wall, 90s);

    const base::WallTime later = wall + std::chrono::days{400};
    clock.set_wall(later);
    EXPECT_EQ(clock.wall(), later);
    EXPECT_EQ(clock.now() - start, 90s);
}

TEST(ManualClock, AWaitEndsOnceTheClockIsAdvancedPastItsDeadline) {
    base::ManualClock clock;
    auto sleeper = std::async(std::launch::async, [&] { return clock.sleep_for(30s); });
    ASSERT_TRUE(clock.await_waiting(1));

    clock.advance(29s);
    EXPECT_EQ(sleeper.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(clock.waiting(), 1u);

    clock.advance(1s);
    EXPECT_TRUE(sleeper.get());
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST(ManualClock, TellsTheEarliestDeadlineOfItsWaiters) {
    base::ManualClock clock;
    const base::Instant start = clock.now();
    EXPECT_EQ(clock.next_deadline(), std::nullopt);

    auto late = std::async(std::launch::async, [&] { return clock.sleep_for(15s); });
    auto soon = std::async(std::launch::async, [&] { return clock.sleep_for(250ms); });
    ASSERT_TRUE(clock.await_waiting(2));
    EXPECT_EQ(clock.next_deadline(), start + 250ms);

    clock.advance(*clock.next_deadline() - clock.now());
    EXPECT_TRUE(soon.get());
    EXPECT_EQ(clock.next_deadline(), start + 15s);  // the ended wait is no longer counted

    clock.advance(15s);
    EXPECT_TRUE(late.get());
    EXPECT_EQ(clock.next_deadline(), std::nullopt);
}

TEST(ManualClock, AWaitEndsWhenItsConditionHoldsWithoutTimeMoving) {
    base::ManualClock clock;
    std::mutex mutex;
    std::condition_variable_any cv;
    bool ready = false;
    auto waiter = std::async(std::launch::async, [&] {
        std::unique_lock lock{mutex};
        return clock.wait_until(cv, lock, clock.now() + 1h, {}, [&] { return ready; });
    });
    ASSERT_TRUE(clock.await_waiting(1));
    {
        std::lock_guard hold{mutex};
        ready = true;
    }
    cv.notify_all();
    EXPECT_TRUE(waiter.get());
}

TEST(SystemClock, AWaitEndsWhenItsConditionHolds) {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool ready = false;
    auto waiter = std::async(std::launch::async, [&] {
        std::unique_lock lock{mutex};
        auto& clock = base::system_clock();
        return clock.wait_until(cv, lock, clock.now() + 1h, {}, [&] { return ready; });
    });
    {
        std::lock_guard hold{mutex};
        ready = true;
    }
    cv.notify_all();
    EXPECT_TRUE(waiter.get());
}

TEST(Clock, StopEndsASleepOnEitherClock) {
    base::ManualClock manual;
    for (base::Clock* clock : {static_cast<base::Clock*>(&manual), &base::system_clock()}) {
        std::stop_source stop;
        auto sleeper = std::async(std::launch::async, [&] { return clock->sleep_for(1h, stop.get_token()); });
        if (clock == &manual) {
            ASSERT_TRUE(manual.await_waiting(1));
        }
        stop.request_stop();
        EXPECT_FALSE(sleeper.get());
    }
}

}  // namespace
