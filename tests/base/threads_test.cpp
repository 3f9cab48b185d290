#include "base/threads.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;
using Woke = base::Notifier::Woke;

// A wait on the manual clock from another thread.
std::future<Woke> waiting(base::Notifier& notifier, base::ManualClock& clock, base::Duration span,
                          std::stop_token stop = {}) {
    return std::async(std::launch::async,
                      [&notifier, &clock, span, stop] { return notifier.wait_for(clock, span, stop); });
}

TEST(Notifier, KeepsOneWakeForTheNextWaitOnly) {
    for (const int notifies : {1, 2, 5}) {
        base::Notifier notifier;
        base::ManualClock clock;
        for (int i = 0; i < notifies; ++i)
            notifier.notify();

        EXPECT_EQ(notifier.wait_for(clock, 1s), Woke::notified) << notifies;

        auto second = waiting(notifier, clock, 1s);
        ASSERT_TRUE(clock.await_waiting(1));
        clock.advance(1s);
        EXPECT_EQ(second.get(), Woke::timed_out) << notifies;
    }
}

TEST(Notifier, AKeptWakeEndsAnUntimedWait) {
    base::Notifier notifier;
    notifier.notify();
    EXPECT_EQ(notifier.wait(), Woke::notified);
}

TEST(Notifier, WakesAThreadAlreadyWaiting) {
    base::Notifier notifier;
    base::ManualClock clock;
    auto waiter = waiting(notifier, clock, 1h);
    ASSERT_TRUE(clock.await_waiting(1));
    notifier.notify();
    EXPECT_EQ(waiter.get(), Woke::notified);
}

TEST(Notifier, TwoNotifiesWakeTwoWaitingThreadsAndKeepNothing) {
    base::Notifier notifier;
    base::ManualClock clock;
    auto first = waiting(notifier, clock, 1h);
    auto second = waiting(notifier, clock, 1h);
    ASSERT_TRUE(clock.await_waiting(2));
    notifier.notify();
    notifier.notify();
    EXPECT_EQ(first.get(), Woke::notified);
    EXPECT_EQ(second.get(), Woke::notified);

    auto third = waiting(notifier, clock, 1s);
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(1s);
    EXPECT_EQ(third.get(), Woke::timed_out);
}

TEST(Notifier, StopEndsAWait) {
    base::Notifier notifier;
    base::ManualClock clock;

    std::stop_source timed;
    auto waiter = waiting(notifier, clock, 1h, timed.get_token());
    ASSERT_TRUE(clock.await_waiting(1));
    timed.request_stop();
    EXPECT_EQ(waiter.get(), Woke::stopped);

    std::stop_source untimed;
    auto plain = std::async(std::launch::async, [&] { return notifier.wait(untimed.get_token()); });
    untimed.request_stop();
    EXPECT_EQ(plain.get(), Woke::stopped);
}

TEST(Notifier, AStopWinsOverAKeptWakeAndLeavesItForTheNextWait) {
    base::Notifier notifier;
    base::ManualClock clock;
    notifier.notify();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(notifier.wait(stop.get_token()), Woke::stopped);
    EXPECT_EQ(notifier.wait_for(clock, 1s), Woke::notified);
}

}  // namespace
