// The one set of thread primitives: threads are std::jthread with stop tokens; these are what they share.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

#include "base/clock.hpp"

namespace base {

// A wake-up call between threads. A wake given while nobody waits is kept (at most one) and ends the next
// wait at once, so a change made just before a loop goes to sleep is never missed.
class Notifier {
public:
    enum class Woke { notified, timed_out, stopped };

    // Wakes one waiter, or keeps one wake for the next wait.
    void notify();

    // Waits for a wake (using it up) or for `stop`.
    Woke wait(std::stop_token stop = {});
    // The same, giving up after `span` of the clock's time.
    Woke wait_for(Clock& clock, Duration span, std::stop_token stop = {});

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    // Threads inside a wait, and wakes given but not yet used: never more wakes than waiters, or one when
    // nobody waits, so two notifies wake two sleeping threads but only one future wait.
    std::size_t waiting_ = 0;
    std::size_t wakes_ = 0;
};

}  // namespace base
