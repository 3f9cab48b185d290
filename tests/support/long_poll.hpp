// The long poll as a test plays it: every poll to the executor's acts path waits, unanswered, until the test
// answers it by its number (0 for the first). A loop that polls again at once therefore never runs ahead of
// the test, and a poll the test leaves unanswered is one the service holds.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "support/executor.hpp"

namespace test_support {

class LongPoll {
public:
    explicit LongPoll(Executor& executor);
    // Answers every poll still waiting, and every later one at once, with an empty object.
    ~LongPoll();
    LongPoll(const LongPoll&) = delete;
    LongPoll& operator=(const LongPoll&) = delete;

    // Waits (at most ten seconds of real time) until poll `n` has arrived and gives it; nothing (and a test
    // failure) when it never did.
    std::optional<Recorded> await(std::size_t n) const;
    // Answers poll `n`, now or when it comes.
    void answer(std::size_t n, Reply reply = {});
    // The polls that have arrived so far.
    std::size_t count() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace test_support
