// wenlox-finder: the one program that registers, removes, lists and signals the File Provider locations
// (one domain per workspace) that Finder shows. The desktop program starts it once per operation and reads
// its one-line JSON answer; the exit status is always 0 and standard error stays empty.
//
//     wenlox-finder status          the registered locations
//     wenlox-finder sync            makes them equal to {"workspaces": [{"id", "name"}]} on standard input
//     wenlox-finder signal <id>     tells the system that workspace's files changed
//     wenlox-finder rest            the program is quitting: locations it serves itself stop until next asked
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace wenlox_finder {

inline constexpr std::string_view kUsage = "status | sync | signal <id> | rest";
inline constexpr std::string_view kNoAnswer = "File Provider did not answer.";
inline constexpr std::string_view kSyncTakes = "sync takes {workspaces: [{id, name}]}.";
// Why an add failed when the system never called back.
inline constexpr std::string_view kAddUnanswered = "macOS did not answer";

// How long the tool waits for each File Provider call, and for the folder of a location.
inline constexpr base::Duration kCallLimit = std::chrono::seconds{20};
inline constexpr base::Duration kPathLimit = std::chrono::seconds{5};

// The answer to one call: `args` are the words after the program's name; `input` reads standard input to
// its end (only `sync` reads it). Waits are bounded by `clock`.
base::Json answer(const std::vector<std::string>& args, const std::function<std::string()>& input,
                  base::Clock& clock);

// The answer as printed: compact JSON and a newline, or `{}` and a newline when it cannot be written.
std::string line(const base::Json& answer);

// The whole program over the installed File Provider and the system clock; gives the exit status.
int main(int argc, char** argv);

}  // namespace wenlox_finder
