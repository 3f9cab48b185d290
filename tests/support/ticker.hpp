// Runs a manual clock for threads that sleep on it: whenever a thread waits for a time, the clock moves to
// exactly that time, so each sleep ends at once and at the instant it asked for. Time moves only while
// someone waits; nothing here sleeps for a rule.
#pragma once

#include <thread>

#include "base/clock.hpp"

namespace test_support {

class Ticker {
public:
    explicit Ticker(base::ManualClock& clock);

private:
    std::jthread thread_;
};

}  // namespace test_support
