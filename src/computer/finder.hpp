// The Finder locations: each of the member's workspaces shows in Finder as a location that the File Provider
// extension serves and the finder tool (`wenlox-finder`) registers and signals. This is the program's side:
// the shared Finder state, running the tool, the status the page shows and the switch it flips, and the
// local folder of one workspace's location. The keep loop that holds the locations in step is in
// finder/keep.hpp, the tool's Mac-facing steps in finder/mac.hpp, the page commands in
// workspace/finder_commands.hpp.
//
// finder/ holds, beside this header's `Finder`, `registered`, `init` (start-up's `starting::finder`), `ask`,
// `status`, `finder_set_enabled`, `location_folder`, `place_of`: the keep loop `workspaces`, `pass`, `keep`
// (keep.hpp); the Mac side `mac::helper`, `hold`, `locations_of`, `tell_now`, `open_in_place` (which fills
// `presence::in_app`), and the drag `allowed`, `ended`, `carry`, `ENDED` (mac.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/threads.hpp"

namespace shell {
class App;
}

namespace computer {
class Agent;
class Computer;
}  // namespace computer

namespace computer::finder {

// What the status calls the file browser the locations show in.
inline constexpr std::string_view kBrowser = "finder";

// The one Finder state of the program, made at start-up and shared by the keep loop and the page commands.
// The tags and the locations each have their own lock, held only to copy, insert or replace, never across a
// request or a run of the tool, and never together.
class Finder {
public:
    explicit Finder(std::optional<std::filesystem::path> tool = std::nullopt) : tool_(std::move(tool)) {}
    Finder(const Finder&) = delete;
    Finder& operator=(const Finder&) = delete;

    // The finder tool when this Mac and the bundle support Finder locations (`mac::helper`); nothing
    // otherwise.
    const std::optional<std::filesystem::path>& tool() const { return tool_; }

    // The listing tag last seen for a workspace.
    std::optional<std::string> tag(std::string_view id) const;
    void keep_tag(const std::string& id, std::string tag);
    // Forgets every tag when the member switches the locations off, so that once they are on again each
    // enabled location's listing counts as changed, and is signalled, once.
    void forget_tags();
    // Whether a listing seen without a tag counts as changed: from a `forget_tags` until a pass has been
    // through the locations since (`relisted` with what this gave). A mark; nothing while it does not count.
    std::optional<std::uint64_t> relisting() const;
    void relisted(std::uint64_t mark);

    // The location records as the tool last printed them ({"id", "name", "enabled", "path"}).
    std::vector<base::Json> locations() const;
    void replace_locations(std::vector<base::Json> locations);

    // Ends the keep loop's wait (or the next one) at once.
    base::Notifier& wake() { return wake_; }

private:
    const std::optional<std::filesystem::path> tool_;
    mutable std::mutex tags_mutex_;
    std::map<std::string, std::string, std::less<>> tags_;  // under tags_mutex_
    // How often the tags were forgotten, and the last of those times a pass went through; under tags_mutex_.
    std::uint64_t forgotten_ = 0;
    std::uint64_t relisted_ = 0;
    mutable std::mutex locations_mutex_;
    std::vector<base::Json> locations_;  // under locations_mutex_
    base::Notifier wake_;
};

// The program's Finder state once start-up made it; nothing before.
std::shared_ptr<Finder> registered();

// Makes the Finder state (with the tool when `mac::helper` finds it), keeps it for `registered` and registers
// the same as the application's managed `Finder`, which the page commands take. Then starts the keep loop on
// the agent when there is a tool; where there is none but the share hand-off runs, starts the loop's lesser
// pass, which only keeps the share folder's list of workspaces current.
void init(shell::App& app, Agent& agent);

// How long the program, quitting, waits for the locations to leave: a mount held busy by what the member's
// desktop keeps open in it may keep its unmount waiting on its host, and the quit does not wait on that.
inline constexpr std::chrono::milliseconds kRestWait{300};

// The program is quitting: the finder tool is told to rest, so that the locations this build serves itself
// are unmounted (the next start mounts them again); it is waited for at most `kRestWait`, read from `clock`,
// and left to finish on its own after that. Nothing without the program's Finder state or a tool. Blocks.
void rest(base::Clock& clock = base::system_clock());
// The same with the tool given.
void rest(const std::filesystem::path& tool, base::Clock& clock);

// Runs the finder tool once with the arguments and the text for its standard input (it waits at most
// `mac::kToolLimit`) and reads all it printed as one JSON value; nothing when it could not be started, ran
// out of time or printed something else. Its exit status is not looked at. Blocks.
std::optional<base::Json> ask(const std::filesystem::path& tool, std::vector<std::string> arguments,
                              std::optional<std::string> input = std::nullopt);

// {"supported", "browser", "on", "locations"}: whether there is a tool, "finder", whether the member has the
// locations on, and a copy of the cached locations.
base::Json status(const Computer& computer, const Finder& finder);

// The member switches the locations on or off: the setting is changed, switching off forgets every tag (so
// that after switching on again each enabled location is signalled once), and the keep loop is woken once.
// {"on": on}.
base::Json finder_set_enabled(Computer& computer, Finder& finder, bool on);

// Which of a workspace's locations count: only those enabled, or every one.
enum class Locations { enabled, any };

// The local folder of a workspace among location records: the first record of the workspace that counts
// decides (no folder when its path is empty); a record that does not count is passed over.
std::optional<std::filesystem::path> location_folder(const std::vector<base::Json>& locations,
                                                     std::string_view workspace,
                                                     Locations which = Locations::enabled);

// The local folder of a workspace's enabled location. When the cached locations give none, asks the tool
// once (on the blocking pool) and refreshes the cache with what it says; nothing when it says nothing.
std::optional<std::filesystem::path> place_of(Finder& finder, std::string_view workspace);

}  // namespace computer::finder
