// Asking Homebrew: where its `brew` is, what it has installed, and what it says about a formula or cask
// before the member is asked to approve installing it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/programs/jobs.hpp"
#include "computer/programs/ready.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {

using namespace std::chrono_literals;

inline constexpr auto kBrewListLimit = 30s;
inline constexpr auto kBrewInfoLimit = 60s;

// The longest a Homebrew install or uninstall may run, and the longest an act waits for it; the act looks
// at the job again at this pace.
inline constexpr auto kBrewRunLimit = 2700s;
inline constexpr auto kBrewWait = 110s;
inline constexpr auto kLookAgain = 400ms;

// What Homebrew is asked to do.
inline constexpr std::string_view kInstall = "install";
inline constexpr std::string_view kUninstall = "uninstall";

// The outcomes of a run; {} is the program, then the run's last error lines or the receipt's word.
inline constexpr std::string_view kNothingChanged = "Nothing was changed: Homebrew is not on this computer.";
inline constexpr std::string_view kRanTooLong = "Homebrew ran too long on {} and was stopped.";
inline constexpr std::string_view kDidNotFinish = "Homebrew did not finish {}: {}";
inline constexpr std::string_view kThroughHomebrew = "{} {} through Homebrew.";
inline constexpr std::string_view kRemoved = "Removed";
inline constexpr std::string_view kRemovedAct = "removed";
// The answer of an act that stopped waiting for the run, which goes on; {} is the program.
inline constexpr std::string_view kStillWorking =
    "Homebrew is still working on {}; nothing more is needed from them.";
// The record's word for a Homebrew run under way, an uninstall's as well.
inline constexpr std::string_view kInstallingAct = "installing";
// How many of the run's last error lines a failure shows.
inline constexpr std::size_t kErrorLines = 3;

// The refusals, framed `no_means`; {} is the name asked for.
inline constexpr std::string_view kNoHomebrew =
    "Nothing was installed: Homebrew is not on this computer. Use the program's own download instead.";
inline constexpr std::string_view kUnknownToHomebrew = "Nothing was installed: Homebrew knows no {}.";

// What `from` says of a Homebrew item.
inline constexpr std::string_view kFromHomebrew = "Homebrew";

// The flags that tell Homebrew the kind.
inline constexpr std::string_view kFormula = "--formula";
inline constexpr std::string_view kCask = "--cask";

// Homebrew's `brew` where it is installed on Apple silicon, else where it is installed on an Intel Mac; none
// when neither place has one.
std::optional<std::filesystem::path> brew();

// The names Homebrew has installed of one kind (`flag` is kFormula or kCask), in its order; empty when it
// could not say.
std::vector<std::string> brew_lists(const std::filesystem::path& brew, std::string_view flag);

// The Homebrew item made ready for the member's approval: what Homebrew says of it, with the cache folder
// `folder` as its file and folder. The document it is approved as depends only on the kind and the name
// asked for, so a new version of it keeps the approval's document. The refusal (framed `no_means`) when
// there is no Homebrew or it knows no such item.
std::expected<Ready, std::string> brew_info(std::string_view name, bool cask,
                                            const std::filesystem::path& folder);

// Runs `brew` with the verb (kInstall or kUninstall), "--cask" for a cask, and the name on a thread of the
// job list's own, with the job `Working` until the run leaves its answer there (`Answered`). Waits up to
// kBrewWait of the jobs' clock for that answer, sleeping between looks and holding no lock: the answer,
// and the job forgotten; else the still-working answer, and the job keeps the answer for whoever comes back
// for it. {program} of every text is `facts.program`. With `packages` (their ids), the system's package
// manager does the same in place of Homebrew (packages.hpp), within the same limits: installs the one, or
// removes exactly these, the removal the member approved.
base::Json homebrew(std::string_view job_id, const signoffs::Facts& facts, std::string_view name, bool cask,
                    std::string_view verb, Jobs& jobs = JOBS,
                    std::optional<std::vector<std::string>> packages = std::nullopt);

}  // namespace computer::programs
