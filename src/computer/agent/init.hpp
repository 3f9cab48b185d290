// Bringing the agent to life, once per process: the settings locked against a second agent, loaded or
// repaired, the shared state made and
// registered, the companions' loops, the working frame, the Figma plugin's follow-up and the App Nap
// opt-out set going, and the pull loop started.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "computer/core/agent.hpp"

namespace shell {
class App;
}

namespace computer::agent {

// Why no agent runs here: another agent runs on these settings (its process id when it could be told), or
// no lock could be had on them (`unlockable`, the system's error number), so a second one could not be kept
// out.
struct RunsElsewhere {
    std::filesystem::path settings;
    std::optional<long> pid;
    int unlockable = 0;
};

// Takes the lock on computer.json in the application's configuration folder, beside the file its links lead
// to or on that file's folder (nothing else is done when another agent holds it, or when no lock can be
// had), settles what an earlier run left set aside or half written down (the file acts' notes, the Trash
// ledger's pending rows), loads or repairs the settings and starts everything the agent runs. Called once, by
// the program's setup; the agent holds the lock for as long as it lives.
std::expected<std::unique_ptr<Agent>, RunsElsewhere> init(shell::App& app,
                                                          base::Clock& clock = base::system_clock());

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

}  // namespace computer::agent
