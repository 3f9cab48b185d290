#include "computer/core/tasks.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "base/threads.hpp"

namespace computer::tasks {
namespace {

struct Count {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::size_t running = 0;
};

// Never destroyed: tasks still running while the process exits end with it and may still count down.
Count& count() {
    static Count* count = new Count;
    return *count;
}

// Counts one task for as long as it lives.
struct Counted {
    Counted() {
        std::lock_guard hold{count().mutex};
        ++count().running;
    }
    ~Counted() {
        {
            std::lock_guard hold{count().mutex};
            --count().running;
        }
        count().cv.notify_all();
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

}  // namespace

void start(std::move_only_function<void()> work) {
    // Counted before the pool sees it, so a settle that starts right after this call waits for it.
    auto counted = std::make_shared<Counted>();
    (void)base::blocking().spawn([work = std::move(work), counted = std::move(counted)]() mutable {
        try {
            work();
        } catch (...) {
            // A task ends quietly; whatever it was answering has been answered or is lost.
        }
        // What the work holds goes before the task stops counting.
        work = nullptr;
        counted.reset();
    });
}

bool settle(base::Clock& clock, base::Duration limit) {
    Count& tally = count();
    std::unique_lock lock{tally.mutex};
    const base::Instant start = clock.now();
    const base::Instant deadline =
        limit > base::Instant::max() - start ? base::Instant::max() : start + limit;
    return clock.wait_until(tally.cv, lock, deadline, {}, [&] { return tally.running == 0; });
}

}  // namespace computer::tasks
