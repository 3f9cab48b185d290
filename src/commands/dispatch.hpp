// The page-command handler: the one function the framework hands every admitted page call to. It finds the
// command's row in the table (by the name's length, then byte for byte), decodes its arguments in the row's
// order with the framework's texts, and runs the body the row carries: an inline command at once on the
// calling (main) thread, a task command as one job of the blocking pool, which decodes, runs and answers. A
// name not in the table, or whose body was emptied, is left unhandled, and the framework fails it with
// "Command {name} not found".
//
// commands/ holds: the handler `handle`, `handler` and a row's body by name `body` (dispatch.hpp); the table
// `Row`, `Runs`, `Kind`, `Argument`, `StateArgument`, `Body`, `Outcome`, `table`, `find` (table.hpp); the
// decoding `Given`, `read`, `found`, `wanted` and the decoding texts (decode.hpp); the bodies of the This
// computer settings commands, `computer_pair` to `computer_never_app`, and the service a pairing must name
// `Service` (this_computer.hpp); the bodies of the member's openings `computer_reveal`, `computer_openers`,
// `computer_open_file`, `computer_open_app`, `open_app` (openings.hpp).
#pragma once

#include <string_view>

#include "base/hook.hpp"
#include "commands/decode.hpp"
#include "commands/table.hpp"
#include "shell/bridge.hpp"

namespace shell {
class App;
}

namespace commands {

// The words of a body that ended by throwing; {} are the command and what it threw.
inline constexpr std::string_view kBodyThrew = "Command {} failed: {}";

// The body of a command in the table (`Row::body`); throws std::out_of_range for a name not in it.
base::Hook<Body>& body(std::string_view name);

// Takes a page call: whether it was handled, and so is answered (perhaps later, by its job).
bool handle(shell::App& app, shell::Call& call);

// The handler to install in the application (`shell::App::handle_commands`).
shell::Handler handler(shell::App& app);

}  // namespace commands
