#include "computer/core/tasks.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/http.hpp"
#include "base/memory.hpp"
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

// The acts' places: how many are taken, the acts waiting for one in the order they came, and how many acts
// stand aside.
struct Places {
    std::mutex mutex;
    std::size_t taken = 0;
    std::deque<std::move_only_function<void()>> waiting;
    std::size_t aside = 0;
    std::size_t on_network = 0;
};

Places& places() {
    static Places* places = new Places;
    return *places;
}

std::atomic<int> closers{0};

// The acts still waiting for a place, taken out of the queue: they end without running.
std::deque<std::move_only_function<void()>> dropped() {
    Places& all = places();
    std::lock_guard hold{all.mutex};
    return std::exchange(all.waiting, {});
}

void run(std::move_only_function<void()> work);

// A place is free again: the act waiting longest takes it, else it stays free. Once none is taken, what the
// acts used is given back.
void pass_on() {
    std::move_only_function<void()> next;
    bool none_taken = false;
    std::deque<std::move_only_function<void()>> not_begun;
    {
        Places& all = places();
        std::lock_guard hold{all.mutex};
        if (closing()) not_begun = std::exchange(all.waiting, {});
        if (!all.waiting.empty()) {
            next = std::move(all.waiting.front());
            all.waiting.pop_front();
        } else {
            none_taken = --all.taken == 0;
        }
    }
    if (next) return run(std::move(next));
    if (none_taken) base::memory::give_back();
}

// One act's place, passed on once: when the act ends, when it stands aside, or when its task is dropped
// without running. An act that gave it up to wait on the network is counted among those until it ends.
struct Place {
    bool held = true;
    bool on_network = false;
    Place() = default;
    Place(Place&& other) noexcept
        : held(std::exchange(other.held, false)), on_network(std::exchange(other.on_network, false)) {}
    Place& operator=(Place&&) = delete;
    ~Place() { leave(); }
    void leave() {
        if (std::exchange(on_network, false)) {
            Places& all = places();
            std::lock_guard hold{all.mutex};
            --all.on_network;
        }
        if (std::exchange(held, false)) pass_on();
    }
};

// The place of the act running on this thread; none on any other thread.
thread_local Place* here = nullptr;

// Runs an act that holds a place.
void run(std::move_only_function<void()> work) {
    start([work = std::move(work), place = Place{}]() mutable {
        here = &place;
        try {
            // An act whose task comes to run once the agent is stopping has not begun: it never does.
            if (!closing()) work();
        } catch (...) {
            // An act ends quietly, as every task does.
        }
        // What the act holds goes before its place, so that the memory given back includes it.
        work = nullptr;
        here = nullptr;
        place.leave();
    });
}

}  // namespace

Counted::Counted() {
    std::lock_guard hold{count().mutex};
    ++count().running;
}

Counted::~Counted() {
    {
        std::lock_guard hold{count().mutex};
        --count().running;
    }
    count().cv.notify_all();
}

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

void act(std::move_only_function<void()> work) {
    if (closing()) return;
    // Every request an act sends tells the bound that the act waits on the network.
    static std::once_flag told;
    std::call_once(told, [] { base::http::waiting_on_network.set(&waiting_on_network); });
    // Counted while it waits too.
    std::move_only_function<void()> counted = [work = std::move(work),
                                               counted = std::make_shared<Counted>()]() mutable { work(); };
    {
        Places& all = places();
        std::lock_guard hold{all.mutex};
        if (all.taken >= kMostActs) {
            all.waiting.push_back(std::move(counted));
            return;
        }
        ++all.taken;
    }
    run(std::move(counted));
}

Aside::Aside() {
    Place* place = here;
    if (place == nullptr || !place->held) return;
    {
        Places& all = places();
        std::lock_guard hold{all.mutex};
        if (all.aside >= kMostAside) return;
        ++all.aside;
    }
    aside_ = true;
    place->leave();
}

Aside::~Aside() {
    if (!aside_) return;
    Places& all = places();
    std::lock_guard hold{all.mutex};
    --all.aside;
}

Closing::Closing() {
    ++closers;
    // Dropped outside the queue's lock: what an act holds may itself end an act's claim.
    (void)dropped();
}

Closing::~Closing() {
    --closers;
}

bool closing() {
    return closers.load() > 0;
}

void waiting_on_network() {
    Place* place = here;
    if (place == nullptr || !place->held) return;
    {
        Places& all = places();
        std::lock_guard hold{all.mutex};
        if (all.on_network >= kMostOnNetwork) return;
        ++all.on_network;
    }
    // Counted first, so that the count goes down only once it went up.
    place->on_network = true;
    place->held = false;
    pass_on();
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
