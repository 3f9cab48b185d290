// The running agent's handle: the shared state, the clock its timing rules read, the pull loop and the
// companions' loops (the share hand-off, the Finder locations), stopped together.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/threads.hpp"
#include "computer/core/tasks.hpp"

namespace computer {

class Computer;

// How long a stopping agent lets the tasks under way finish (an act's answer posted) before the program ends
// without them, counted from the moment it is asked to stop: the rest of the program's end comes after, all
// within the 10 seconds the program takes at most to end.
inline constexpr std::chrono::seconds kSettle{8};

// The running agent: the shared state, the pull loop and the companions' loops (the share hand-off, the
// Finder locations).
class Agent {
public:
    Agent(std::shared_ptr<Computer> computer, base::Clock& clock);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    // Stops, as `stop` does.
    ~Agent();

    Computer& computer() const { return *computer_; }
    const std::shared_ptr<Computer>& shared() const { return computer_; }
    // What every timing rule of the agent reads.
    base::Clock& clock() const { return clock_; }

    // Keeps the lock on the settings for as long as the agent lives.
    void hold(base::LockFile lock) { lock_.emplace(std::move(lock)); }
    // Starts the pull loop on a thread of its own; called once.
    void start(std::jthread loop) { loop_ = std::move(loop); }
    // Runs a companion's loop on a thread of its own until the agent stops; once stopped, starts nothing.
    void keep(std::function<void(std::stop_token)> loop);

    // Ends the pull loop (its outstanding poll is cancelled) and the companions' loops, and waits for the
    // tasks under way until `kSettle` has passed since the call; whether they all ended. From the call on, no
    // act that has not begun begins (`tasks::Closing`). Only the first call stops anything.
    bool stop();

private:
    std::shared_ptr<Computer> computer_;
    base::Clock& clock_;
    std::jthread loop_;
    std::unique_ptr<base::Crew> loops_ = std::make_unique<base::Crew>();
    bool stopped_ = false;
    std::optional<tasks::Closing> closing_;
    std::optional<base::LockFile> lock_;
};

}  // namespace computer
