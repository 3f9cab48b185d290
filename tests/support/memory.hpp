// The most memory a process has held, as the kernel counts it (its resident peak), and how to start that
// count afresh, for tests that bound what some work may take.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace test_support {

// The most resident memory the process has held, in bytes, since it began or since `forget_peak` (0 when it
// cannot be read).
std::int64_t peak_memory(pid_t pid);
// Starts the count of `peak_memory` afresh from what the process holds now.
void forget_peak(pid_t pid);

}  // namespace test_support
