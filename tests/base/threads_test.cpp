#include "base/threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.hpp"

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

// A wait on a one-shot channel on the manual clock from another thread; the receiver goes with it.
std::future<std::optional<int>> receiving(base::Receiver<int> receiver, base::ManualClock& clock,
                                          base::Duration span, std::stop_token stop = {}) {
    return std::async(std::launch::async, [receiver = std::move(receiver), &clock, span, stop]() mutable {
        return receiver.wait_for(clock, span, stop);
    });
}

TEST(OneShot, TheFirstSendWinsAndLaterOnesAreDropped) {
    auto [sender, receiver] = base::one_shot<int>();
    auto copy = sender;
    EXPECT_TRUE(sender.send(1));
    EXPECT_FALSE(copy.send(2));
    EXPECT_FALSE(sender.send(3));
    EXPECT_EQ(receiver.wait(), 1);
}

TEST(OneShot, OfManySendersAtOnceExactlyOneGetsThrough) {
    auto [sender, receiver] = base::one_shot<int>();
    std::vector<std::future<bool>> sends;
    for (int i = 0; i < 8; ++i)
        sends.push_back(std::async(std::launch::async, [copy = sender, i] { return copy.send(i); }));
    int through = -1;
    for (int i = 0; i < 8; ++i)
        if (sends[i].get()) {
            EXPECT_EQ(through, -1) << i;
            through = i;
        }
    EXPECT_EQ(receiver.wait(), through);
}

TEST(OneShot, AWaiterGetsWhatIsSentBeforeItsDeadlineAndNothingAfter) {
    struct Case {
        base::Duration passed;
        bool taken;  // the send reaches the waiter
    };
    for (const auto& c : {Case{29s, true}, Case{30s, false}}) {
        auto [sender, receiver] = base::one_shot<int>();
        base::ManualClock clock;
        auto waiter = receiving(std::move(receiver), clock, 30s);
        ASSERT_TRUE(clock.await_waiting(1));
        clock.advance(c.passed);
        if (c.taken) {
            EXPECT_TRUE(sender.send(7));
            EXPECT_EQ(waiter.get(), 7);
        } else {
            EXPECT_EQ(waiter.get(), std::nullopt);
            EXPECT_FALSE(sender.send(7));  // the waiter gave up: a late answer is dropped
        }
    }
}

TEST(OneShot, DroppingEverySenderEndsTheWaitAtOnce) {
    auto [sender, receiver] = base::one_shot<int>();
    base::ManualClock clock;
    std::optional<base::Sender<int>> first{std::move(sender)};
    std::optional<base::Sender<int>> second{*first};
    auto waiter = receiving(std::move(receiver), clock, 1h);
    ASSERT_TRUE(clock.await_waiting(1));

    // One copy gone is not the end: the other still answers.
    first.reset();
    EXPECT_TRUE(second->send(5));
    EXPECT_EQ(waiter.get(), 5);

    auto [unsent, unanswered] = base::one_shot<int>();
    auto abandoned = receiving(std::move(unanswered), clock, 1h);
    ASSERT_TRUE(clock.await_waiting(1));
    { auto gone = std::move(unsent); }
    EXPECT_EQ(abandoned.get(), std::nullopt);  // the clock never moved
}

TEST(OneShot, StopEndsTheWait) {
    auto [sender, receiver] = base::one_shot<int>();
    base::ManualClock clock;
    std::stop_source stop;
    auto waiter = receiving(std::move(receiver), clock, 1h, stop.get_token());
    ASSERT_TRUE(clock.await_waiting(1));
    stop.request_stop();
    EXPECT_EQ(waiter.get(), std::nullopt);
}

TEST(Crew, EndingItStopsEveryThreadAndWaitsForThem) {
    std::atomic<int> ended{0};
    auto held = std::make_shared<int>(0);
    {
        base::ManualClock clock;  // outlives the crew's threads
        base::Crew crew;
        for (int i = 0; i < 3; ++i) {
            crew.start([&, held](std::stop_token stop) {
                // Sleeps until stopped: the manual clock never moves.
                clock.sleep_for(1h, stop);
                ++ended;
            });
        }
        ASSERT_TRUE(clock.await_waiting(3));
        EXPECT_EQ(ended.load(), 0);
    }
    EXPECT_EQ(ended.load(), 3);
    // Nothing a thread held outlives the crew.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(Crew, KeepsStartingThreadsAsEarlierOnesFinish) {
    std::atomic<int> ran{0};
    {
        base::Crew crew;
        for (int i = 0; i < 100; ++i)
            crew.start([&](std::stop_token) { ++ran; });
        // A work that throws ends its thread, not the program.
        crew.start([](std::stop_token) { throw std::runtime_error("lost"); });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(Crew, ReapsTheThreadsThatAreOverAndSaysWhetherAnyWorks) {
    base::Crew crew;
    EXPECT_TRUE(crew.reap());
    std::atomic<bool> go{false};
    crew.start([&](std::stop_token) {
        while (!go.load())
            std::this_thread::yield();
    });
    EXPECT_FALSE(crew.reap());
    go.store(true);
    EXPECT_TRUE(test_support::eventually([&] { return crew.reap(); }));
}

TEST(Lane, RunsJobsInTheOrderPostedOnOneThreadOfItsOwn) {
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> last;
    {
        base::Lane lane;
        EXPECT_FALSE(lane.here());
        for (int i = 0; i < 100; ++i) {
            lane.post([&, i] {
                std::lock_guard hold{mutex};
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                EXPECT_TRUE(lane.here());
            });
        }
        // A job that throws ends alone; the next still runs.
        lane.post([] { throw std::runtime_error("lost"); });
        lane.post([&] { last.set_value(); });
        ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    }
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(Lane, AJobPostedOnTheLaneRunsThereAtOnce) {
    std::vector<std::string> steps;
    std::promise<void> done;
    base::Lane lane;
    lane.post([&] {
        steps.push_back("outer begins");
        lane.post([&] { steps.push_back("inner"); });
        steps.push_back("outer ends");
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(steps, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
}

}  // namespace

TEST(Locks, OneKeyIsHeldByOneThreadAtATimeAndOtherKeysGoOn) {
    base::Locks locks;
    std::vector<std::string> order;
    std::mutex order_mutex;
    auto note = [&](std::string what) {
        const std::lock_guard guard{order_mutex};
        order.push_back(std::move(what));
    };
    {
        std::optional<base::Locks::Held> first{locks.hold("/a/report.docx")};
        EXPECT_EQ(first->key(), "/a/report.docx");
        std::jthread second{[&] {
            auto held = locks.hold("/a/report.docx");
            note("second");
        }};
        // Another key is free while the first is held, and the waiter cannot have gone ahead.
        { auto other = locks.hold("/a/other.docx"); }
        note("first");
        first.reset();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

    // Many at once: never two inside, and every one gets its turn.
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    int turns = 0;  // written only under the lock
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                for (int n = 0; n < 200; ++n) {
                    auto held = locks.hold("/a/report.docx");
                    const int now = ++inside;
                    most = std::max(most.load(), now);
                    ++turns;
                    --inside;
                }
            });
    }
    EXPECT_EQ(most, 1);
    EXPECT_EQ(turns, 8 * 200);
}
