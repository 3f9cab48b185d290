// The page's Finder commands: `finder_status`, `finder_open` and `finder_drag`. These are their bodies, which
// the page-command dispatch runs as tasks of their own with the decoded arguments and the program's Computer
// and Finder. Each answers a JSON object; every failure is an answer with "ok" false, never an error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::finder {
class Finder;
}

namespace computer::workspace {

// Refreshes the cached locations from the tool, when there is one (they stay as they were when it says
// nothing), and answers the status (`status`).
base::Json finder_status(const Computer& computer, finder::Finder& finder);

// Shows a workspace's file selected in Finder ({"ok": true, "at": "file"}); when there is no path, or the
// file cannot be shown from the location, opens the location's folder as the cached locations give it
// ({"ok": <whether it opened>}; {"ok": false} without a folder).
base::Json finder_open(const Computer& computer, finder::Finder& finder, std::string_view workspace,
                       std::optional<std::string_view> path);

// The local copies of workspace paths in a location's folder, in the given order; paths that would leave
// the folder or have no copy there (links followed) are left out.
std::vector<std::filesystem::path> local_paths(const std::filesystem::path& root,
                                               const std::vector<std::string>& places);

// Whether every file among the local copies (a folder's too, all the way down) is fetched into the
// location's folder: each read through once, so that the workspace's own bytes are on this computer before a
// drop copies them. A file that cannot be read has no copy to carry.
bool fetched(const std::vector<std::filesystem::path>& local);

// Drags the local copies of the workspace paths out of the page window, on the application's main thread,
// once they are fetched, and waits for the drag's end:
// {"ok": true, "ended": "copied" | "moved" | "none"}; {"ok": false, "ended": null} when no drag ran to its
// end (another drag began meanwhile included); {"ok": false} when the workspace has no location folder or not
// every place has a copy in it that could be fetched.
base::Json finder_drag(shell::App& app, std::string_view window, finder::Finder& finder,
                       std::string_view workspace, const std::vector<std::string>& places);

}  // namespace computer::workspace
