// Running the tools the program acts work with (the Mac's own and Homebrew's `brew`): a fixed environment,
// both outputs collected, and no result at all for a tool that did not start or ran past its limit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proc.hpp"

namespace computer::programs {

// The search path every tool gets, whatever the program's own: Homebrew's two places first, then the
// system's.
inline constexpr std::string_view kToolPath =
    "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
// Keeps Homebrew from printing hints about its own environment among what the caller reads.
inline constexpr std::string_view kNoHints = "HOMEBREW_NO_ENV_HINTS";

// A tool that ran to its end.
struct ToolRun {
    std::string out;  // standard output, invalid UTF-8 replaced by U+FFFD
    bool ok = false;  // it exited by itself with code 0
    std::string err;  // standard error, decoded the same way
    bool operator==(const ToolRun&) const = default;
};

// Runs `program` (a full path) with the arguments and an empty standard input. None when it did not start,
// ran past `limit` (it and everything it started are killed then), or its end could not be told.
std::optional<ToolRun> run(const std::filesystem::path& program, std::vector<std::string> args,
                           base::proc::Limit limit);

}  // namespace computer::programs
