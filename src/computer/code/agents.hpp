// Which Claude Code executables this computer has, which is the newest, and whether that one takes the
// arguments a coding session is started with.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "base/wording.hpp"

namespace computer::code {

using namespace std::chrono_literals;

// How the coding agent is named in answers.
inline constexpr std::string_view kAgentName = "Claude Code";

// The run argument an executable's help must mention for sessions to start with it; there is no lowest
// version number, only this.
inline constexpr std::string_view kRunArgument = "--permission-prompts";

// Where the maker publishes its releases; the install text sends the agent there. A configuration value of
// this program, not something the member sets.
inline constexpr std::string_view kDownloadHost = "downloads.claude.ai";

// The install text, in the pieces between which the two addresses on the download host go.
inline constexpr std::string_view kInstallStart =
    "Nothing was handed over: Claude Code is not installed on this computer. Install it: Copy its maker's "
    "download to program:claude \u2014 ";
// A Mac's download leaves the processor for the agent to read from List program:; this computer's names the
// system's own, Linux, and this computer's processor in place of {} (ProgramInstall places that one, which
// the release manifest beside it vouches for). Both are format texts: "{{version}}" stands for the agent's
// "{version}".
inline constexpr base::Worded kReleasePath = {
    .on_mac = "/claude-code-releases/{{version}}/darwin-{{arch}}/claude",
    .on_linux = "/claude-code-releases/{{version}}/linux-{}/claude"};
inline constexpr std::string_view kInstallVersionAt = ", the version read at ";
inline constexpr std::string_view kStablePath = "/claude-code-releases/stable";
inline constexpr base::Worded kInstallEnd = {
    .on_mac =
        ", the arch (arm64 or x64) in List program: \u2014 and the member approves. Then Open code: for "
        "its sign-in, which is theirs, and hand this over again.",
    .on_linux =
        " \u2014 and the member approves. Then Open code: for its sign-in, which is theirs, and hand "
        "this over again."};

// The refusal for an executable whose help lacks the run argument; {} is its version.
inline constexpr std::string_view kOutdated =
    "Nothing was handed over: Claude Code {} is older than wenlox works with \u2014 the member updates it "
    "(`claude update`), and it can be handed work again. Tell them in one line.";

// How long one probe of an executable may run.
inline constexpr auto kProbeLimit = 10s;
// How long a search whose newest executable takes the run arguments is used again.
inline constexpr auto kKeepFound = 600s;

// One Claude Code executable found.
struct Agent {
    std::string version;         // the three numbers of its version line, in decimal, joined by dots
    std::filesystem::path path;  // where it was found, links not resolved
    bool supports = false;       // true only for the newest, and only when its help mentions kRunArgument
    bool operator==(const Agent&) const = default;
};

// A version line's three numbers, compared the way versions are.
using Version = base::semver::Version;

// The version an executable's output names: the first line that, trimmed, ends with "(Claude Code)" after
// exactly three dot-separated unsigned 64-bit decimal numbers (each may carry one leading plus sign).
std::optional<Version> found(std::string_view output);

// The places an executable may be, in the order they are preferred: the fixed places, then the editor
// extensions' copies (each editor's sorted by path).
std::vector<std::filesystem::path> candidates(const std::filesystem::path& home);

namespace mac {
// The fixed places: Homebrew's two prefixes (through the table of outside programs), then the two folders
// under the home folder that the maker's own installers use.
std::vector<std::filesystem::path> installed_at(const std::filesystem::path& home);
}  // namespace mac

// Runs the executable with the one argument: its standard output when it exited with code 0 within the limit
// (the empty text when that output is not UTF-8), else nothing.
std::optional<std::string> probe(const std::filesystem::path& path, std::string_view argument,
                                 base::Duration limit = kProbeLimit);

// Searches for executables and keeps a good answer for a while. Searches may run at once from several
// threads; the cache's lock is never held while probing, and the last search to end wins.
class Finder {
public:
    explicit Finder(base::Clock& clock, base::Duration probe_limit = kProbeLimit)
        : clock_(clock), limit_(probe_limit) {}

    // Every executable found, newest first (equal versions in candidate order); possibly empty. Only an
    // answer whose newest executable supports the run arguments is kept, so a missing or outdated one is
    // looked for again at the next call.
    std::vector<Agent> agents_here();

private:
    base::Clock& clock_;
    const base::Duration limit_;
    std::mutex mutex_;
    std::optional<std::pair<base::Instant, std::vector<Agent>>> found_;  // under mutex_
};

// The program's one finder, on the machine's clock.
Finder& finder();
inline std::vector<Agent> agents_here() {
    return finder().agents_here();
}

// {"name", "version", "outdated"} of the newest executable; nothing when there is none.
std::optional<base::Json> newest(const std::vector<Agent>& agents = agents_here());

// The agent a session may be started with, or the refusal (reason-framed) for a missing or outdated one.
std::expected<Agent, std::string> usable(const std::optional<Agent>& agent);

// The install text with the download host's addresses in place; on this build the release's address names
// the processor `arch` ("x64", "arm64"), this computer's unless given.
std::string install_text(std::string_view host = kDownloadHost, std::string_view arch = {});

// [{"name", "version", "path" in ~/ form}] in list order.
base::Json listed_agents(const std::vector<Agent>& agents);

}  // namespace computer::code
