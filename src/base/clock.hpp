// The one clock. Every timing rule reads a `base::Clock&` so that tests drive time with `ManualClock`
// instead of sleeping.
//
// Here: `Clock`, the machine's `system_clock()`, the tests' `ManualClock`, and `utc`, a time as the UTC text
// answers show.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace base {

using Duration = std::chrono::steady_clock::duration;
using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time, for limits and waits.
    virtual Instant now() const = 0;
    // Calendar time, for texts and file ages.
    virtual WallTime wall() const = 0;

    // With `lock` held on entry and on return, waits on `cv` until `done()` holds, this clock reaches
    // `deadline`, or `stop` is requested. Gives `done()` as it stands at the end.
    virtual bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                            Instant deadline, std::stop_token stop, const std::function<bool()>& done) = 0;

    // Sleeps for `span` of this clock's time; false when `stop` ended the sleep early.
    bool sleep_for(Duration span, std::stop_token stop = {});
};

// The machine's clocks.
Clock& system_clock();

// Seconds since the start of 1970 as UTC text YYYY-MM-DDTHH:MM:SSZ.
std::string utc(std::int64_t seconds);

// A clock that moves only when a test moves it. Waits on it end as soon as the test has advanced it past
// their deadline.
class ManualClock final : public Clock {
public:
    ManualClock();

    Instant now() const override;
    WallTime wall() const override;
    bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Instant deadline,
                    std::stop_token stop, const std::function<bool()>& done) override;

    // Moves both the monotonic and the calendar time forward.
    void advance(Duration span);
    // Sets the calendar time, leaving the monotonic time as it is.
    void set_wall(WallTime at);

    // How many threads wait on this clock right now.
    std::size_t waiting() const { return waiting_.load(); }
    // Blocks (for at most ten seconds of real time) until at least `count` threads wait on this clock;
    // false when they never did. Lets a test advance time only once a loop has gone to sleep.
    bool await_waiting(std::size_t count) const;
    // The earliest deadline of the threads waiting on this clock now; nothing when none waits for a time.
    // Moving the clock exactly there ends the first wait at the very instant it asked for.
    std::optional<Instant> next_deadline() const;

private:
    std::atomic<Instant::rep> now_;
    std::atomic<WallTime::rep> wall_;
    std::atomic<std::size_t> waiting_{0};
    mutable std::mutex deadlines_mutex_;
    std::multiset<Instant> deadlines_;  // one per wait with a deadline; under deadlines_mutex_
};

}  // namespace base
