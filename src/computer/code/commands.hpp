// The bodies of the settings page's two coding commands: what the coding agent is and where it may work, and
// giving or taking back its full control in one folder. The page-command handler decodes their arguments and
// calls them from its own task; their blocking steps run on the blocking pool.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "computer/code/agents.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::code {

// `computer_coding`: {"agent": the newest Claude Code (null when there is none), "folders": the coding
// folders, "full": those with full control}, the folders in `~/` form.
base::Json computer_coding(Computer& computer, Finder& finder = code::finder());

// `computer_coding_full`: takes full control back (`on` false: the folder's sessions are halted) or asks the
// member to give it, and answers {"given", "folders", "full"} as they are afterwards; the command's error
// text for a folder never let in, or a question that could not be asked.
std::expected<base::Json, std::string> computer_coding_full(shell::App& app, Computer& computer,
                                                            std::string_view folder, bool on,
                                                            base::Clock& clock = base::system_clock());

}  // namespace computer::code
