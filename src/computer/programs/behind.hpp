// Work the program does in the background as a program job of its own, so that the acts that come back and
// the poll follow it like any other job.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "computer/programs/jobs.hpp"

namespace computer::programs {

// What comes before the job's id in the key of background work.
inline constexpr std::string_view kWorkKey = "work:";

// Adds a working job with the id and runs `work` on a thread of its own; the job is answered
// {"success": true} once the work is over, however it went.
void behind(std::string id, std::function<void()> work, Jobs& jobs = JOBS);

}  // namespace computer::programs
