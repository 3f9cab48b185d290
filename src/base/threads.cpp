#include "base/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace base {

namespace {

// How a wait that has just ended ended, taking the waiter off the count. A stop wins over a wake, so a
// stopping loop does no more work; the wake stays for whoever waits next, but never more of them than
// there are waiters left to use them.
Notifier::Woke ended(std::size_t& waiting, std::size_t& wakes, const std::stop_token& stop) {
    --waiting;
    if (stop.stop_requested()) {
        wakes = std::min(wakes, std::max<std::size_t>(waiting, 1));
        return Notifier::Woke::stopped;
    }
    if (wakes > 0) {
        --wakes;
        return Notifier::Woke::notified;
    }
    return Notifier::Woke::timed_out;
}

}  // namespace

void Notifier::notify() {
    {
        std::lock_guard hold{mutex_};
        if (wakes_ < std::max<std::size_t>(waiting_, 1)) ++wakes_;
    }
    cv_.notify_one();
}

Notifier::Woke Notifier::wait(std::stop_token stop) {
    std::unique_lock lock{mutex_};
    ++waiting_;
    cv_.wait(lock, stop, [&] { return wakes_ > 0; });
    return ended(waiting_, wakes_, stop);
}

Notifier::Woke Notifier::wait_for(Clock& clock, Duration span, std::stop_token stop) {
    std::unique_lock lock{mutex_};
    const Instant start = clock.now();
    const Instant deadline = span > Instant::max() - start ? Instant::max() : start + span;
    ++waiting_;
    clock.wait_until(cv_, lock, deadline, stop, [&] { return wakes_ > 0; });
    return ended(waiting_, wakes_, stop);
}

Crew::~Crew() {
    std::list<Hand> hands;
    {
        std::lock_guard hold{mutex_};
        hands = std::move(hands_);
    }
    for (auto& hand : hands)
        hand.thread.request_stop();
    // The jthreads join as the list goes.
}

bool Crew::reap() {
    std::list<Hand> finished;  // joined as it goes, outside the lock
    std::lock_guard hold{mutex_};
    for (auto it = hands_.begin(); it != hands_.end();) {
        auto next = std::next(it);
        if (it->over->load()) finished.splice(finished.end(), hands_, it);
        it = next;
    }
    return hands_.empty();
}

void Crew::start(std::function<void(std::stop_token)> work) {
    reap();
    std::lock_guard hold{mutex_};
    auto over = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread{[work = std::move(work), over](std::stop_token stop) mutable {
        try {
            work(stop);
        } catch (...) {
            // Nothing may leave a thread by an exception; the work is simply over.
        }
        // What the work holds goes before the thread counts as over, so nothing of it outlives the crew.
        work = nullptr;
        over->store(true);
    }};
    hands_.push_back({std::move(over), std::move(thread)});
}

struct Locks::Held::Entry {
    std::mutex mutex;
    std::size_t users = 0;  // holding or waiting; counted under the table's own mutex
};

Locks::Locks() = default;
Locks::~Locks() = default;

Locks::Held Locks::hold(std::string key) {
    Held::Entry* entry = nullptr;
    {
        const std::lock_guard guard{mutex_};
        auto& slot = entries_[key];
        if (!slot) slot = std::make_unique<Held::Entry>();
        ++slot->users;
        entry = slot.get();
    }
    entry->mutex.lock();
    return Held{this, std::move(key), entry};
}

Locks::Held::Held(Held&& other) noexcept
    : locks_(std::exchange(other.locks_, nullptr)), key_(std::move(other.key_)), entry_(other.entry_) {}

Locks::Held::~Held() {
    if (locks_ == nullptr) return;
    entry_->mutex.unlock();
    const std::lock_guard guard{locks_->mutex_};
    if (--entry_->users == 0) locks_->entries_.erase(key_);
}

Lane::~Lane() {
    std::deque<Job> dropped;  // let go outside the lock: a job may hold what posts again
    std::jthread thread;
    {
        std::lock_guard hold{mutex_};
        closed_ = true;
        dropped.swap(jobs_);
        thread = std::move(thread_);
    }
    thread.request_stop();
    // The thread joins as it goes, before the dropped jobs do.
}

bool Lane::post(Job job) {
    if (here()) {
        try {
            job();
        } catch (...) {
            // A job ends alone, inline as on the lane's thread.
        }
        return true;
    }
    {
        std::lock_guard hold{mutex_};
        if (closed_) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::jthread([this](std::stop_token stop) { work(std::move(stop)); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
}

bool Lane::here() const {
    std::lock_guard hold{mutex_};
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void Lane::work(std::stop_token stop) {
    std::unique_lock lock{mutex_};
    for (;;) {
        cv_.wait(lock, stop, [this] { return !jobs_.empty(); });
        if (stop.stop_requested()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Nothing may leave the thread by an exception; the next job runs all the same.
        }
        job = nullptr;
        lock.lock();
    }
}

void name_thread(std::string_view name) {
    char kept[16] = {};
    name.copy(kept, sizeof kept - 1);
    pthread_setname_np(pthread_self(), kept);
}

}  // namespace base

// ---- The blocking pool ------------------------------------------------------------------------------------

#include <fmt/format.h>

#include "base/memory.hpp"

namespace base {

namespace pool_detail {

namespace {
thread_local bool pool_thread = false;
}

std::string threw(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return fmt::format(fmt::runtime(kJobThrew), e.what());
    } catch (...) {
        return fmt::format(fmt::runtime(kJobThrew), "an exception of an unknown type");
    }
}

bool on_pool_thread() {
    return pool_thread;
}

}  // namespace pool_detail

Pool::Pool(std::size_t most, Clock& clock, Duration keep_idle)
    : most_(std::max<std::size_t>(most, 1)), clock_(clock), keep_idle_(keep_idle) {}

Pool::~Pool() {
    std::deque<std::shared_ptr<pool_detail::Work>> dropped;
    Threads threads;
    {
        std::lock_guard hold{mutex_};
        ending_ = true;
        dropped.swap(queue_);
        threads.swap(threads_);
        threads.splice(threads.end(), leaving_);
    }
    for (auto& work : dropped)
        work->drop();
    for (auto& thread : threads)
        thread.request_stop();
    cv_.notify_all();
    // The threads join as the list ends.
}

std::size_t Pool::threads() const {
    std::lock_guard hold{mutex_};
    return threads_.size();
}

void Pool::submit(std::shared_ptr<pool_detail::Work> work) {
    std::unique_lock lock{mutex_};
    if (ending_) {
        lock.unlock();
        work->drop();
        return;
    }
    queue_.push_back(work);
    if (idle_ >= queue_.size() || threads_.size() >= most_) {
        lock.unlock();
        cv_.notify_one();
        return;
    }
    bool placed = false;
    try {
        threads_.emplace_back();
        placed = true;
        auto self = std::prev(threads_.end());
        // The new thread needs the lock before it looks at `self`, so it sees the thread stored there.
        *self = std::jthread([this, self](std::stop_token stop) { this->work(std::move(stop), self); });
    } catch (...) {
        // No thread could be started: a thread already there takes the job later, else it is dropped.
        if (placed) threads_.pop_back();
        if (threads_.empty()) {
            queue_.pop_back();
            lock.unlock();
            work->drop();
        }
    }
}

void Pool::work(std::stop_token stop, Threads::iterator self) {
    pool_detail::pool_thread = true;
    std::unique_lock lock{mutex_};
    while (!stop.stop_requested()) {
        if (queue_.empty()) {
            ++idle_;
            const Instant start = clock_.now();
            const Instant deadline =
                keep_idle_ > Instant::max() - start ? Instant::max() : start + keep_idle_;
            const bool found =
                clock_.wait_until(cv_, lock, deadline, stop, [this] { return !queue_.empty(); });
            --idle_;
            if (!found) break;
            continue;
        }
        auto next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        next->run(stop);
        next.reset();
        lock.lock();
    }
    if (ending_) return;  // the pool's end joins it
    // Ended for want of work. A thread gives its own cache of freed memory back to the allocator only once
    // it is over, so it waits to be joined by the next thread that ends so (or by the pool's end), and joins
    // those that ended before it. The last one that waited for work, once the others are over, gives what
    // the pool's work left free back to the system, even while some long job holds another of the threads.
    // Nothing of the pool is touched after the lock is let go.
    Threads over;
    over.swap(leaving_);
    leaving_.splice(leaving_.end(), threads_, self);
    const bool quiet = idle_ == 0;
    lock.unlock();
    over.clear();
    if (quiet) memory::give_back();
}

Pool& blocking() {
    static Pool* pool = new Pool();
    return *pool;
}

}  // namespace base
