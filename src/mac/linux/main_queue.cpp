// This build's main queue is served by the thread that calls `run` (the share front's own main thread), its
// delays counted on the machine's clock.
#include "mac/main_queue.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace mac {
namespace {

class ServedQueue final : public MainQueue {
public:
    explicit ServedQueue(base::Clock& clock) : clock_(clock) {}

    base::Clock& clock() override { return clock_; }

    void post(std::function<void()> step) override {
        {
            std::lock_guard hold{mutex_};
            ready_.push_back(std::move(step));
        }
        changed_.notify_all();
    }

    void after(base::Duration delay, std::function<void()> step) override {
        {
            std::lock_guard hold{mutex_};
            timed_.emplace(clock_.now() + delay, std::move(step));
        }
        changed_.notify_all();
    }

    void run(std::stop_token stop) override {
        std::stop_callback woken{stop, [this] {
                                     std::lock_guard hold{mutex_};
                                     changed_.notify_all();
                                 }};
        std::unique_lock lock{mutex_};
        while (!stop.stop_requested()) {
            const auto due = [this] { return !timed_.empty() && timed_.begin()->first <= clock_.now(); };
            while (due()) {
                ready_.push_back(std::move(timed_.begin()->second));
                timed_.erase(timed_.begin());
            }
            if (ready_.empty()) {
                // With nothing timed, a long wait that a post or the stop ends early.
                const base::Instant until =
                    timed_.empty() ? clock_.now() + std::chrono::hours{1} : timed_.begin()->first;
                clock_.wait_until(changed_, lock, until, stop, [&] { return !ready_.empty() || due(); });
                continue;
            }
            auto step = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            step();
            lock.lock();
        }
    }

private:
    base::Clock& clock_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::function<void()>> ready_;
    std::multimap<base::Instant, std::function<void()>> timed_;
};

}  // namespace

template <>
std::unique_ptr<MainQueue> built_in<MainQueue>() {
    return std::make_unique<ServedQueue>(base::system_clock());
}

}  // namespace mac
