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
#include "computer/core/agent.hpp"

namespace shell {
class App;
}

namespace computer {

// Loads or repairs computer.json in the application's configuration folder and starts everything the agent
// runs. Called once, by the program's setup.
std::unique_ptr<Agent> init(shell::App& app, base::Clock& clock = base::system_clock());

// The steps of start-up, which other modules fill (a test puts its own in place); a step without a body does
// nothing.
namespace starting {

// Registers the shared state as the application's managed `Computer`, so that page commands and tasks reach
// it.
extern base::Hook<void(shell::App& app, const std::shared_ptr<Computer>& computer)> manage;
// Starts the share hand-off's watch loop when the bundle carries the Share extension (`share::init`).
extern base::Hook<void(shell::App& app, Agent& agent)> share;
// Makes the Finder state and starts its keep loop when this Mac and the bundle can run it (`finder::init`).
extern base::Hook<void(shell::App& app, Agent& agent)> finder;
// Lays this copy's Figma plugin files again when they were laid before; runs on the blocking pool.
extern base::Hook<void(shell::App& app)> follow_figma;

}  // namespace starting

}  // namespace computer
