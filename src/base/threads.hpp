// The one set of thread primitives: threads are std::jthread with stop tokens; these are what they share.
//
// Here: the wake-up call `Notifier`; the one-shot channel `one_shot`, `Sender`, `Receiver`; the `Crew` of
// threads started over a long while and ended together; jobs in order on one thread of their own `Lane`; one
// lock per key `Locks`; a thread's name `name_thread`; and the blocking pool `blocking()`, with
// `Pool::spawn`, `Pool::run` and a job's waiting side `Job`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/clock.hpp"

namespace base {

// A wake-up call between threads. A wake given while nobody waits is kept (at most one) and ends the next
// wait at once, so a change made just before a loop goes to sleep is never missed.
class Notifier {
public:
    enum class Woke { notified, timed_out, stopped };

    // Wakes one waiter, or keeps one wake for the next wait.
    void notify();

    // Waits for a wake (using it up) or for `stop`.
    Woke wait(std::stop_token stop = {});
    // The same, giving up after `span` of the clock's time.
    Woke wait_for(Clock& clock, Duration span, std::stop_token stop = {});

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    // Threads inside a wait, and wakes given but not yet used: never more wakes than waiters, or one when
    // nobody waits, so two notifies wake two sleeping threads but only one future wait.
    std::size_t waiting_ = 0;
    std::size_t wakes_ = 0;
};

// ---- One-shot channel ------------------------------------------------------------------------------------
// One value handed from whoever answers (a dialog's button, a completion the system calls back, a drag's end)
// to the one thread that waits for it. The first send wins and later sends are dropped, so a completion that
// comes twice, or after the waiter gave up, does no harm. The waiter gives up at its deadline, on its stop
// token, or at once when every sender is gone without sending (a dialog closed another way, a completion that
// will never come).

template <class T>
class Sender;
template <class T>
class Receiver;

template <class T>
std::pair<Sender<T>, Receiver<T>> one_shot();

namespace one_shot_detail {

template <class T>
struct Shared {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::optional<T> value;
    bool sent = false;        // stays true once the value is taken, so a late send is still dropped
    bool receiving = true;    // the receiver is still there to take a value
    std::size_t senders = 1;  // copies of the sender still alive
};

}  // namespace one_shot_detail

// The sending end. Copies share the channel (a completion may be copied into several places); it counts as
// dropped once the last copy ends.
template <class T>
class Sender {
public:
    Sender(const Sender& other) : shared_(other.shared_) {
        if (!shared_) return;
        std::lock_guard hold{shared_->mutex};
        ++shared_->senders;
    }
    Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(shared_, other.shared_);
        return *this;
    }
    ~Sender() { release(); }

    // Hands the value to the waiter; false (and the value dropped) when a value was sent before or the
    // receiver is gone.
    bool send(T value) const {
        if (!shared_) return false;
        {
            std::lock_guard hold{shared_->mutex};
            if (shared_->sent || !shared_->receiving) return false;
            shared_->sent = true;
            shared_->value.emplace(std::move(value));
        }
        shared_->cv.notify_all();
        return true;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> one_shot<T>();
    explicit Sender(std::shared_ptr<one_shot_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

    void release() {
        if (!shared_) return;
        bool last;
        {
            std::lock_guard hold{shared_->mutex};
            last = --shared_->senders == 0;
        }
        if (last) shared_->cv.notify_all();
        shared_.reset();
    }

    std::shared_ptr<one_shot_detail::Shared<T>> shared_;
};

// The waiting end: one owner, and the value is taken once.
template <class T>
class Receiver {
public:
    Receiver(Receiver&& other) noexcept : shared_(std::move(other.shared_)) {}
    Receiver& operator=(Receiver other) noexcept {
        std::swap(shared_, other.shared_);
        return *this;
    }
    ~Receiver() {
        if (!shared_) return;
        std::lock_guard hold{shared_->mutex};
        shared_->receiving = false;
    }

    // The value once it is sent; nothing when every sender is gone without sending or `stop` is requested.
    std::optional<T> wait(std::stop_token stop = {}) {
        std::unique_lock lock{shared_->mutex};
        shared_->cv.wait(lock, stop, [&] { return over(); });
        return take();
    }
    // The same, giving up when `clock` reaches `deadline`.
    std::optional<T> wait_until(Clock& clock, Instant deadline, std::stop_token stop = {}) {
        std::unique_lock lock{shared_->mutex};
        clock.wait_until(shared_->cv, lock, deadline, std::move(stop), [&] { return over(); });
        return take();
    }
    // The same, giving up after `span` of the clock's time.
    std::optional<T> wait_for(Clock& clock, Duration span, std::stop_token stop = {}) {
        const Instant start = clock.now();
        const Instant deadline = span > Instant::max() - start ? Instant::max() : start + span;
        return wait_until(clock, deadline, std::move(stop));
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> one_shot<T>();
    explicit Receiver(std::shared_ptr<one_shot_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

    // Under the lock.
    bool over() const { return shared_->sent || shared_->senders == 0; }
    std::optional<T> take() { return std::exchange(shared_->value, std::nullopt); }

    std::shared_ptr<one_shot_detail::Shared<T>> shared_;
};

// A new channel: its one sender (copy it freely) and its one receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> one_shot() {
    auto shared = std::make_shared<one_shot_detail::Shared<T>>();
    return {Sender<T>{shared}, Receiver<T>{shared}};
}
// ---- end of the one-shot channel -------------------------------------------------------------------------

// Threads started one at a time over a long while and ended together: whatever owns the crew outlives
// every thread in it, so the threads may use what it owns. A thread that has finished is joined when the next
// one starts.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    // Asks every thread to stop and waits for them all.
    ~Crew();

    // Runs `work` on a thread of its own; throws std::system_error when the system gives no thread.
    void start(std::function<void(std::stop_token)> work);

    // Joins the threads whose work is over; whether none is left at work.
    bool reap();

private:
    struct Hand {
        std::shared_ptr<std::atomic<bool>> over;
        std::jthread thread;
    };
    std::mutex mutex_;
    std::list<Hand> hands_;
};

// Jobs run one after another, in the order they were posted, on one thread of the lane's own (started with
// the first job): what a desktop framework's main thread is to the windows it owns. A job posted from the
// lane's own thread runs there at once. A job that throws ends alone; the lane goes on with the next.
class Lane {
public:
    using Job = std::move_only_function<void()>;

    Lane() = default;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    // Drops the jobs still waiting, lets the one running end, and waits for the thread; so never ended by one
    // of its own jobs.
    ~Lane();

    // Runs `job` after the jobs posted before it; false (the job dropped) when no thread could be started or
    // the lane is ending.
    bool post(Job job);
    // Whether the caller runs on the lane's thread.
    bool here() const;

private:
    void work(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<Job> jobs_;
    bool closed_ = false;
    std::jthread thread_;
};

// One lock for each key (a file's path, say), made when first wanted and gone once nobody holds or waits
// for it, so two threads working on one thing take turns while work on other things goes on.
class Locks {
public:
    Locks();
    ~Locks();
    Locks(const Locks&) = delete;
    Locks& operator=(const Locks&) = delete;

    // The lock of one key, held until this is dropped.
    class Held {
    public:
        Held(Held&& other) noexcept;
        Held& operator=(Held&&) = delete;
        ~Held();
        const std::string& key() const { return key_; }

    private:
        friend class Locks;
        struct Entry;
        Held(Locks* locks, std::string key, Entry* entry)
            : locks_(locks), key_(std::move(key)), entry_(entry) {}
        Locks* locks_;
        std::string key_;
        Entry* entry_;
    };

    // Waits until the key's lock is free and takes it. The table outlives every `Held` it gave.
    [[nodiscard]] Held hold(std::string key);

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Held::Entry>, std::less<>> entries_;
};

// Gives the calling thread the name that process listings and debuggers show (at most 15 bytes are kept).
void name_thread(std::string_view name);

}  // namespace base

// ---- The blocking pool ------------------------------------------------------------------------------------
// Work that blocks (files, outside programs, questions on the member's screen, waits on the network) runs
// here, each job on a thread of its own while one is free or can be started, so that a job waiting minutes
// never holds up the others. A job's result comes back as a value; a job that threw, or that the pool dropped
// at its end before it ran, comes back as an error text, never as an exception.

#include <atomic>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

// A job's value, or why there is none.
template <class T>
using Outcome = std::expected<T, std::string>;

inline constexpr std::string_view kJobThrew = "the job failed: {}";
inline constexpr std::string_view kJobDropped = "the job was dropped before it ran";
inline constexpr std::string_view kJobTaken = "the job's result was already taken";

namespace pool_detail {

std::string threw(std::exception_ptr error);

// Whether the calling thread is one of a pool's.
bool on_pool_thread();

// One job as the queue holds it. Whoever claims it first runs it: a thread of the pool, or a waiter that is
// itself on the pool and would otherwise wait for a thread while holding one (so jobs that wait for jobs
// never starve the pool).
class Work {
public:
    virtual ~Work() = default;
    void run(std::stop_token stop) {
        if (!claimed_.exchange(true)) execute(std::move(stop));
    }
    // The pool ended before anyone ran it.
    void drop() {
        if (!claimed_.exchange(true)) abandon();
    }

protected:
    bool claim() { return !claimed_.exchange(true); }
    virtual void execute(std::stop_token stop) = 0;
    virtual void abandon() = 0;

private:
    std::atomic<bool> claimed_{false};
};

template <class T>
class Shared final : public Work {
public:
    using Body = std::move_only_function<T(std::stop_token)>;
    explicit Shared(Body body) : body_(std::move(body)) {}

    std::mutex mutex;
    std::condition_variable_any cv;
    std::optional<Outcome<T>> outcome;
    bool taken = false;

    // Runs the job on the calling thread when nobody has started it yet.
    void run_here() {
        if (claim()) execute({});
    }

private:
    void execute(std::stop_token stop) override {
        Outcome<T> value = std::unexpected(std::string(kJobDropped));
        try {
            if constexpr (std::is_void_v<T>) {
                body_(std::move(stop));
                value = {};
            } else {
                value = body_(std::move(stop));
            }
        } catch (...) {
            value = std::unexpected(threw(std::current_exception()));
        }
        body_ = nullptr;
        deliver(std::move(value));
    }
    void abandon() override {
        body_ = nullptr;
        deliver(std::unexpected(std::string(kJobDropped)));
    }
    void deliver(Outcome<T> value) {
        {
            std::lock_guard hold{mutex};
            outcome = std::move(value);
        }
        cv.notify_all();
    }

    Body body_;
};

}  // namespace pool_detail

// The waiting side of one job.
template <class T>
class Job {
public:
    explicit Job(std::shared_ptr<pool_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

    bool ready() const {
        std::lock_guard hold{shared_->mutex};
        return shared_->outcome.has_value();
    }

    // Waits at most `span` of the clock's time, or until `stop`; true when the outcome is there.
    bool wait_for(Clock& clock, Duration span, std::stop_token stop = {}) const {
        std::unique_lock lock{shared_->mutex};
        const Instant start = clock.now();
        const Instant deadline = span > Instant::max() - start ? Instant::max() : start + span;
        return clock.wait_until(shared_->cv, lock, deadline, std::move(stop),
                                [this] { return shared_->outcome.has_value(); });
    }

    // Waits for the outcome and takes it; only the first call gets it. Called on a thread of a pool, it runs
    // a job that has not started yet itself instead of waiting for another thread.
    Outcome<T> get() {
        if (pool_detail::on_pool_thread()) shared_->run_here();
        std::unique_lock lock{shared_->mutex};
        shared_->cv.wait(lock, [this] { return shared_->outcome.has_value() || shared_->taken; });
        if (shared_->taken) return std::unexpected(std::string(kJobTaken));
        shared_->taken = true;
        return *std::exchange(shared_->outcome, std::nullopt);
    }

private:
    std::shared_ptr<pool_detail::Shared<T>> shared_;
};

class Pool {
public:
    // Enough threads for every act and question that may be waiting at once.
    static constexpr std::size_t kMostThreads = 512;
    // A thread that found no job for this long ends; once none waits for work any more, the memory the
    // pool's work left free is given back to the system.
    static constexpr Duration kKeepIdle = std::chrono::seconds{10};

    explicit Pool(std::size_t most = kMostThreads, Clock& clock = system_clock(),
                  Duration keep_idle = kKeepIdle);
    // Drops the jobs still queued (their waiters hear so), asks the running ones to stop through their stop
    // token, and waits for them to end.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs `job()` (or `job(stop_token)`, the token asked to stop when the pool ends) on a thread of the
    // pool.
    template <class F>
    auto spawn(F job) {
        auto shared = shared_of(std::move(job));
        submit(shared);
        return Job(std::move(shared));
    }

    // Runs the job on the pool and waits for its outcome. Called on a thread of the pool (an act's task), it
    // runs the job right there: that thread would only wait for another one.
    template <class F>
    auto run(F job) {
        auto shared = shared_of(std::move(job));
        if (pool_detail::on_pool_thread())
            shared->run_here();
        else
            submit(shared);
        return Job(std::move(shared)).get();
    }

    // Threads alive now, busy or idle.
    std::size_t threads() const;

private:
    using Threads = std::list<std::jthread>;

    template <class F>
    static auto shared_of(F job) {
        using T = std::remove_cvref_t<decltype(call(job, std::stop_token{}))>;
        return std::make_shared<pool_detail::Shared<T>>(
            [job = std::move(job)](std::stop_token stop) mutable -> T { return call(job, std::move(stop)); });
    }

    template <class F>
    static decltype(auto) call(F& job, std::stop_token stop) {
        if constexpr (std::is_invocable_v<F&, std::stop_token>)
            return job(std::move(stop));
        else
            return job();
    }

    void submit(std::shared_ptr<pool_detail::Work> work);
    void work(std::stop_token stop, Threads::iterator self);

    const std::size_t most_;
    Clock& clock_;
    const Duration keep_idle_;
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<std::shared_ptr<pool_detail::Work>> queue_;
    Threads threads_;
    // Threads that ended for want of work and are not joined yet.
    Threads leaving_;
    std::size_t idle_ = 0;
    bool ending_ = false;
};

// The process's one blocking pool. It is never taken down: at exit, jobs still waiting on the member or the
// network end with the process.
Pool& blocking();

}  // namespace base
