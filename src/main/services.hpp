// What start-up and its callbacks call of the rest of the program, one field per service, so that a test
// can stand in for each: `Services`, and the program's own `program_services`.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace wenlox {

struct Services {
    // ---- Setup's steps, in order
    std::function<void(shell::App& app)> load_links;                       // desktop::links::load
    std::function<void(shell::App& app)> start_updates;                    // desktop::update::start
    std::function<void(shell::App& app)> init_computer;                    // computer::agent::init
    std::function<bool(const std::vector<std::string>& arguments)> share;  // share::from_send_to
    std::function<void(shell::App& app)> init_notify;                      // desktop::notify::init
    std::function<bool(shell::App& app, std::span<const std::string> arguments)> load_resident;
    std::function<void(shell::App& app, const std::shared_ptr<shell::Window>& main)> keep_when_closed;
    std::function<shell::Result<void>(shell::App& app)> init_resident;  // desktop::resident::init

    // ---- Second launches and deep links
    std::function<void(std::string_view url)> learn;  // desktop::links::learn
    std::function<void(shell::App& app)> show_main;   // desktop::resident::show_main

    // ---- The exit steps
    // Stops the agent: whether every act under way posted its answer in time.
    std::function<bool()> stop_agent;
    std::function<void()> rest_all;                       // platform::mac::rest_all
    std::function<void()> rest_frames;                    // frame::mac::rest
    std::function<void()> rest_code;                      // code::rest
    std::function<void()> rest_locations;                 // finder::rest
    std::function<void(shell::App& app)> install_update;  // desktop::update::install_on_exit
};

// {} the version, then how This computer stands and where its settings are.
inline constexpr std::string_view kStarted =
    "[wenlox] {}: This computer is {} and switched {}; its settings are in {}\n";
// A second start on the same settings without a channel to the first; {} the other's process id (where it
// can be told) and the settings.
inline constexpr std::string_view kAlreadyRuns =
    "[wenlox] This computer already runs in another wenlox (process {}) with these settings: {}\n";
inline constexpr std::string_view kAlreadyRunsSomewhere =
    "[wenlox] This computer already runs in another wenlox with these settings: {}\n";
// The status such a start ends with.
inline constexpr int kAlreadyRunsStatus = 3;
// No lock could be had on the settings, beside them or in the runtime folder, to keep a second wenlox from
// running on them too: {} the settings and the system's words. The status such a start ends with.
inline constexpr std::string_view kCannotLock =
    "[wenlox] This computer does not run: its settings in {} cannot be locked against a second wenlox ({})\n";
inline constexpr int kCannotLockStatus = 4;

// The program's services. What they start (the update loop, the agent, the menu-bar icon's loop) lives as
// long as the returned services.
Services program_services();

}  // namespace wenlox
