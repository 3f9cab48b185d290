// What the process gives back to the system. The C library's allocator keeps freed memory for later and
// gives each busy thread an arena of its own, so a burst of work on many threads leaves the process large
// long after it is over; a program that idles most of its life keeps few arenas and trims them once the
// burst has passed.
#pragma once

#include <cstddef>

namespace base::memory {

// Lets the allocator make at most this many arenas for the whole process; called once, before the second
// thread starts.
void few_arenas(std::size_t most);

// Gives the free memory of every arena back to the system.
void give_back();

}  // namespace base::memory
