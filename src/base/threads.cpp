#include "base/threads.hpp"

#include <algorithm>

namespace base {

namespace {

// How a wait that has just ended ended, taking the waiter off the count. A stop wins over a wake, so a
// stopping loop does no more work; the wake stays for whoever waits next, but never more of them than
// there are waiters left to use them.
Notifier::Woke ended(std::size_t& waiting, std::size_t& wakes, const std::stop_token& stop) {
    --waiting;
    if (stop.stop_requested()) {
        wakes = std::min(wakes, std::max<std::size_t>(waiting, 1));
        return Notifier::Woke::stopped;
    }
    if (wakes > 0) {
        --wakes;
        return Notifier::Woke::notified;
    }
    return Notifier::Woke::timed_out;
}

}  // namespace

void Notifier::notify() {
    {
        std::lock_guard hold{mutex_};
        if (wakes_ < std::max<std::size_t>(waiting_, 1)) ++wakes_;
    }
    cv_.notify_one();
}

Notifier::Woke Notifier::wait(std::stop_token stop) {
    std::unique_lock lock{mutex_};
    ++waiting_;
    cv_.wait(lock, stop, [&] { return wakes_ > 0; });
    return ended(waiting_, wakes_, stop);
}

Notifier::Woke Notifier::wait_for(Clock& clock, Duration span, std::stop_token stop) {
    std::unique_lock lock{mutex_};
    const Instant start = clock.now();
    const Instant deadline = span > Instant::max() - start ? Instant::max() : start + span;
    ++waiting_;
    clock.wait_until(cv_, lock, deadline, stop, [&] { return wakes_ > 0; });
    return ended(waiting_, wakes_, stop);
}

Crew::~Crew() {
    std::list<Hand> hands;
    {
        std::lock_guard hold{mutex_};
        hands = std::move(hands_);
    }
    for (auto& hand : hands)
        hand.thread.request_stop();
    // The jthreads join as the list goes.
}

void Crew::start(std::function<void(std::stop_token)> work) {
    std::list<Hand> finished;
    std::lock_guard hold{mutex_};
    for (auto it = hands_.begin(); it != hands_.end();) {
        auto next = std::next(it);
        if (it->over->load()) finished.splice(finished.end(), hands_, it);
        it = next;
    }
    auto over = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread{[work = std::move(work), over](std::stop_token stop) mutable {
        try {
            work(stop);
        } catch (...) {
            // Nothing may leave a thread by an exception; the work is simply over.
        }
        // What the work holds goes before the thread counts as over, so nothing of it outlives the crew.
        work = nullptr;
        over->store(true);
    }};
    hands_.push_back({std::move(over), std::move(thread)});
}

}  // namespace base
