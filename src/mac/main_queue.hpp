// The main queue: steps run one at a time, in order, on the one thread that serves it; a delayed step runs
// once its time on the queue's clock has come. What a view controller does runs here.
#pragma once

#include <functional>
#include <stop_token>

#include "base/clock.hpp"
#include "mac/installed.hpp"

namespace mac {

struct MainQueue {
    virtual ~MainQueue() = default;
    // The clock its delays are counted on.
    virtual base::Clock& clock() = 0;
    // Runs the step later, after the steps posted before it.
    virtual void post(std::function<void()> step) = 0;
    // Runs the step once `delay` has passed on the queue's clock.
    virtual void after(base::Duration delay, std::function<void()> step) = 0;
    // Serves the queue on the calling thread until `stop` (on a Mac the system's run loop does this).
    virtual void run(std::stop_token stop) = 0;
};

template <>
std::unique_ptr<MainQueue> built_in<MainQueue>();

inline MainQueue& main_queue() {
    return Slot<MainQueue>::get();
}

}  // namespace mac
