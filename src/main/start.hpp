// The program's start: the command line's one early exit, the registrations with the desktop framework in
// their order, the application context made on a thread with a large stack, the build and the run.
//
// main/ holds: the start `start`, `removes_places`, `on_context_thread`, `build` and their texts
// (start.hpp); setup and the main window `setup`, `main_window` (setup.hpp); a second launch and deep links
// `on_second_launch`, `on_deep_link` (launch.hpp); the run events `on_run_event` (run_event.hpp); what they
// call of the rest of the program `Services`, `program_services` (services.hpp); the main window's page
// scripts `scripts::app_address`, `scripts::desktop_address`, `scripts::kFileDropGuard`,
// `scripts::kTitleBarMarks` (window_scripts.hpp); and main.cpp, the program.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "context/context.hpp"
#include "main/services.hpp"
#include "shell/builder.hpp"

namespace wenlox {

// The argument that ends the program before anything is set up, compared whole and case-sensitively.
inline constexpr std::string_view kRemovePlaces = "--remove-places";
// The context thread's stack: its making is one very large routine.
inline constexpr std::size_t kContextStack = 8'388'608;

// {} the system's error.
inline constexpr std::string_view kNoContextThread = "unable to create thread with 8MiB stack: {}\n";
// {} what went wrong.
inline constexpr std::string_view kContextFailed =
    "[wenlox] the generated application context failed while being created: {}\n";
inline constexpr int kContextStatus = 101;
inline constexpr std::string_view kBuildFailed = "error while building wenlox: {}\n";

bool removes_places(std::span<const std::string> arguments);

using MakeContext = std::function<std::expected<context::Context, std::string>(context::Assets assets)>;

// Makes the context on a thread of `kContextStack` bytes of stack and waits for it: the made context or the
// maker's failure; the outer failure is the system's error when the thread could not be started.
std::expected<std::expected<context::Context, std::string>, std::string> on_context_thread(
    const MakeContext& make, context::Assets assets);

// The application from the builder and the context; the context must pass `context::validate`.
shell::Result<std::unique_ptr<shell::Application>> build(shell::Builder& builder,
                                                         const context::Context& context);

// The whole start, after `--remove-places` was looked for: the six plug-ins, the handler, the six states,
// setup, the context, the build and the run. Gives the exit status. `services` outlives the run and is
// cleared once it ended, before the application goes.
int start(std::span<const std::string> arguments, shell::Builder& builder, std::shared_ptr<Services> services,
          const MakeContext& make, context::Assets assets);

}  // namespace wenlox
