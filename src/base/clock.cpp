#include "base/clock.hpp"

#include <thread>

#include <fmt/format.h>

namespace base {

namespace {

using namespace std::chrono_literals;

// How often a wait on the manual clock looks again at the time a test may have moved from another thread.
constexpr auto kManualPoll = 2ms;
// How long `await_waiting` gives a thread to reach its wait before the test is told it never did.
constexpr auto kAwaitWaitingLimit = 10s;
constexpr auto kAwaitWaitingPoll = 1ms;

// Where the manual clock starts: a fixed instant (not zero, so "never" and "at the start" differ) and a
// fixed calendar time, so that texts made from it read the same on every run.
constexpr Instant kManualStart{std::chrono::hours{1000}};
constexpr WallTime kManualWallStart{
    std::chrono::sys_days{std::chrono::year{2026} / std::chrono::January / 1}};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall() const override { return std::chrono::system_clock::now(); }

    bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Instant deadline,
                    std::stop_token stop, const std::function<bool()>& done) override {
        return cv.wait_until(lock, std::move(stop), deadline, [&] { return done(); });
    }
};

}  // namespace

bool Clock::sleep_for(Duration span, std::stop_token stop) {
    // Nobody notifies this one: the sleep ends only by the clock or by `stop`.
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock{mutex};
    const Instant start = now();
    const Instant deadline = span > Instant::max() - start ? Instant::max() : start + span;
    wait_until(cv, lock, deadline, stop, [] { return false; });
    return now() >= deadline || !stop.stop_requested();
}

Clock& system_clock() {
    // Never destroyed: threads that outlive main (the blocking pool's) may still read it while the process
    // exits.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

ManualClock::ManualClock()
    : now_(kManualStart.time_since_epoch().count()), wall_(kManualWallStart.time_since_epoch().count()) {}

Instant ManualClock::now() const {
    return Instant{Duration{now_.load()}};
}

WallTime ManualClock::wall() const {
    return WallTime{WallTime::duration{wall_.load()}};
}

bool ManualClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             Instant deadline, std::stop_token stop, const std::function<bool()>& done) {
    struct Deadline {
        ManualClock& clock;
        std::multiset<Instant>::iterator at;
        Deadline(ManualClock& c, Instant deadline) : clock(c) {
            std::lock_guard hold{clock.deadlines_mutex_};
            at = clock.deadlines_.insert(deadline);
        }
        ~Deadline() {
            std::lock_guard hold{clock.deadlines_mutex_};
            clock.deadlines_.erase(at);
        }
    };
    std::optional<Deadline> deadline_kept;
    if (deadline != Instant::max()) deadline_kept.emplace(*this, deadline);
    // Counted only once its deadline is kept, so whoever sees the waiter counted also sees when it ends.
    struct Counted {
        std::atomic<std::size_t>& count;
        explicit Counted(std::atomic<std::size_t>& c) : count(c) { ++count; }
        ~Counted() { --count; }
    } counted{waiting_};

    // `advance` cannot reach the condition variables its waiters sleep on, so each wait wakes on a short
    // real-time beat to look at the time again; a notify or `stop` still ends it at once.
    while (!done() && now() < deadline && !stop.stop_requested()) {
        cv.wait_for(lock, stop, kManualPoll, [&] { return done(); });
    }
    return done();
}

void ManualClock::advance(Duration span) {
    now_ += span.count();
    wall_ += std::chrono::duration_cast<WallTime::duration>(span).count();
}

void ManualClock::set_wall(WallTime at) {
    wall_ = at.time_since_epoch().count();
}

bool ManualClock::await_waiting(std::size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + kAwaitWaitingLimit;
    while (waiting_.load() < count) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(kAwaitWaitingPoll);
    }
    return true;
}

std::optional<Instant> ManualClock::next_deadline() const {
    std::lock_guard hold{deadlines_mutex_};
    if (deadlines_.empty()) return std::nullopt;
    return *deadlines_.begin();
}

std::string utc(std::int64_t seconds) {
    // Floor division, so a moment before 1970 lands on the day before with a time of day that is not
    // negative.
    std::int64_t days = seconds / 86400;
    std::int64_t of_day = seconds % 86400;
    if (of_day < 0) {
        of_day += 86400;
        days -= 1;
    }
    // Days to a proleptic Gregorian date, on 400-year eras of 146,097 days with years starting in March.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, of_day / 3600,
                       of_day / 60 % 60, of_day % 60);
}

}  // namespace base
