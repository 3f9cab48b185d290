// Bringing the agent to life, once per process: the settings loaded or repaired, the shared state made and
// registered, the companions' loops, the working frame, the Figma plugin's follow-up and the App Nap
// opt-out set going, and the pull loop started.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/threads.hpp"

namespace shell {
class App;
}

namespace computer {

class Computer;

// How long a stopping agent lets the tasks under way finish (an act's answer posted) before the program ends
// without them.
inline constexpr std::chrono::seconds kSettle{10};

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

    // Starts the pull loop on a thread of its own; called once.
    void start(std::jthread loop) { loop_ = std::move(loop); }
    // Runs a companion's loop on a thread of its own until the agent stops; once stopped, starts nothing.
    void keep(std::function<void(std::stop_token)> loop);

    // Ends the pull loop (its outstanding poll is cancelled) and the companions' loops, and waits up to
    // `kSettle` for the tasks under way; whether they all ended. Only the first call stops anything.
    bool stop();

private:
    std::shared_ptr<Computer> computer_;
    base::Clock& clock_;
    std::jthread loop_;
    std::unique_ptr<base::Crew> loops_ = std::make_unique<base::Crew>();
    bool stopped_ = false;
};

// Loads or repairs computer.json in the application's configuration folder and starts everything the agent
// runs. Called once, by the program's setup.
std::unique_ptr<Agent> init(shell::App& app, base::Clock& clock = base::system_clock());

// The steps of start-up that other modules fill; each does nothing until its module lands.
namespace starting {

// Registers the shared state as the application's, so that page commands and tasks reach it.
extern base::Hook<void(shell::App& app, const std::shared_ptr<Computer>& computer)> manage;
// Starts the share hand-off's watch loop when the bundle carries the Share extension (`share::init`).
extern base::Hook<void(shell::App& app, Agent& agent)> share;
// Makes the Finder state and starts its keep loop when this Mac and the bundle can run it (`finder::init`).
extern base::Hook<void(shell::App& app, Agent& agent)> finder;
// Lays this copy's Figma plugin files again when they were laid before; runs on the blocking pool.
extern base::Hook<void(shell::App& app)> follow_figma;

}  // namespace starting

}  // namespace computer
