// The keep loop: every 30 seconds, or at once when woken, it fetches the member's workspaces, offers them to
// the share hand-off, makes the Finder locations equal to them through the finder tool (or, when the fetch
// failed, only reads the locations, so that a failure never removes one), and asks the service for each
// enabled location's listing with the tag it last gave; a workspace whose tag changed is signalled, so that
// Finder asks for its files again. Without a tool, a pass only fetches and offers the workspaces.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace computer {
class Computer;
}

namespace computer::finder {

class Finder;

inline constexpr std::string_view kWorkspacesPath = "/api/executor/workspaces";
inline constexpr std::string_view kListingPath = "/api/executor/files";
// Each request of the loop, whole.
inline constexpr std::chrono::seconds kRequestLimit{45};
// The longest wait between passes.
inline constexpr std::chrono::seconds kPass{30};

// The member's workspaces as the service lists them (the "workspaces" array of a 2xx JSON answer); nothing
// for a failed request, another status or another answer. The request carries the bearer token alone.
std::optional<std::vector<base::Json>> workspaces(const base::http::Client& client, const Pairing& pairing,
                                                  std::stop_token stop = {});

// One pass, with the loop's client. The workspaces are offered to the share folder `offered_to` when the
// share hand-off runs. Runs of the tool go to the blocking pool and are waited for, up to `stop`.
void pass(Computer& computer, Finder& finder, const base::http::Client& client,
          const std::optional<std::filesystem::path>& offered_to, std::stop_token stop = {});

// Passes until `stop`, each followed by a wait of `kPass` that `Finder::wake` ends early.
void keep(Computer& computer, Finder& finder, const std::optional<std::filesystem::path>& offered_to,
          base::Clock& clock, std::stop_token stop);

}  // namespace computer::finder
