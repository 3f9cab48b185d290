// Runs a manual clock for threads that sleep on it: whenever a thread waits for a time, the clock moves to
// exactly that time, so each sleep ends at once and at the instant it asked for. Time moves only while
// someone waits; nothing here sleeps for a rule.
#pragma once

#include <functional>
#include <thread>

#include "base/clock.hpp"

namespace test_support {

class Ticker {
public:
    explicit Ticker(base::ManualClock& clock);
    // Besides, runs `then` once, while a sleeper waits, the first time the clock stands `at` or more past
    // where it stood when the ticker began: what happens meanwhile (a file that arrives) comes while the
    // sleeper sleeps, and its next look finds it.
    Ticker(base::ManualClock& clock, base::Duration at, std::function<void()> then);

private:
    std::jthread thread_;
};

}  // namespace test_support
