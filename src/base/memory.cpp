#include "base/memory.hpp"

#include <malloc.h>

namespace base::memory {

void few_arenas(std::size_t most) {
    ::mallopt(M_ARENA_MAX, static_cast<int>(most));
}

void give_back() {
    ::malloc_trim(0);
}

}  // namespace base::memory
