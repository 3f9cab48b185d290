#include "support/long_poll.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {
namespace {

// Only a hang reaches it: a poll after an 8 MiB reply (read, parsed and taken in under the sanitizers) took
// longer than ten seconds on a loaded machine.
constexpr auto kPollAwaitLimit = std::chrono::seconds{60};

}  // namespace

// Shared with the executor's handler, which may still be answering a poll when the test's object ends.
struct LongPoll::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Recorded> arrived;
    std::map<std::size_t, Reply> replies;
    bool over = false;
};

LongPoll::LongPoll(Executor& executor) : state_(std::make_shared<State>()) {
    executor.answer("GET", std::string(Executor::kActs), [state = state_](const Recorded& poll) {
        std::unique_lock lock{state->mutex};
        const std::size_t n = state->arrived.size();
        state->arrived.push_back(poll);
        state->cv.notify_all();
        state->cv.wait(lock, [&] { return state->over || state->replies.contains(n); });
        const auto reply = state->replies.find(n);
        return reply != state->replies.end() ? reply->second : Reply{};
    });
}

LongPoll::~LongPoll() {
    {
        std::lock_guard hold{state_->mutex};
        state_->over = true;
    }
    state_->cv.notify_all();
}

std::optional<Recorded> LongPoll::await(std::size_t n) const {
    std::unique_lock lock{state_->mutex};
    if (!state_->cv.wait_for(lock, kPollAwaitLimit, [&] { return state_->arrived.size() > n; })) {
        ADD_FAILURE() << "poll " << n << " never came; " << state_->arrived.size() << " did";
        return std::nullopt;
    }
    return state_->arrived[n];
}

void LongPoll::answer(std::size_t n, Reply reply) {
    {
        std::lock_guard hold{state_->mutex};
        state_->replies[n] = std::move(reply);
    }
    state_->cv.notify_all();
}

std::size_t LongPoll::count() const {
    std::lock_guard hold{state_->mutex};
    return state_->arrived.size();
}

}  // namespace test_support
