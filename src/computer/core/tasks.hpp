// The agent's tasks: each act, each handed-off poll, each stop request and the start-up's follow-up work runs
// as a task of its own on the blocking pool. They are counted, so that the program can let the ones under
// way finish (an act's answer posted) before it ends, and a test can wait for them instead of sleeping.
#pragma once

#include <functional>

#include "base/clock.hpp"

namespace computer::tasks {

// Runs `work` on the blocking pool without waiting for it, counted until it ends. Nothing it throws leaves
// the task.
void start(std::move_only_function<void()> work);

// Waits until every task started here has ended, or `limit` of the clock's time has passed: whether they all
// ended.
bool settle(base::Clock& clock, base::Duration limit);

}  // namespace computer::tasks
