// The run events the program acts on: at the exit, the agent stopped and the four exit steps; at a reopen,
// the main window shown. Every other event passes.
#pragma once

#include <string_view>

#include "main/services.hpp"
#include "shell/builder.hpp"

namespace wenlox {

inline constexpr std::string_view kLeftUnanswered =
    "[wenlox] stopped before every act under way had posted its answer\n";

// On the main thread. At the exit: the agent stopped (its acts under way may post for a while), then the
// apps put back to rest, the frames closed, the coding sessions halted, the locations this build serves
// itself unmounted and a waiting update installed, each to its end whatever the one before did; when acts did
// not settle, the process ends there with the code.
void on_run_event(shell::App& app, const Services& services, const shell::RunEvent& event);

}  // namespace wenlox
