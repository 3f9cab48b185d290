// ProgramInstall: the agent names a source and the name it knows the program by. The source's job fetches
// and prepares it in the background; the act waits a while for it, then for the reading of its seal, and
// answers how far it got, or with the card the member signs off. The act that comes back with the sign-off
// joins the same job and puts the program in place, opens macOS's Installer with a package, or hands a
// Homebrew item to Homebrew. Every wait sleeps on the jobs' clock in the act's own task and holds no lock.
#pragma once

#include <chrono>
#include <string_view>

#include "base/json.hpp"
#include "computer/programs/acts.hpp"
#include "computer/programs/jobs.hpp"
#include "computer/programs/ready.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer {
class Computer;
}

namespace computer::programs {

using namespace std::chrono_literals;

// The longest an act waits for its source to be fetched and prepared; it looks every kLookAgain.
inline constexpr auto kFetchWait = 90s;

// The answers while the work goes on. {} is the bytes fetched so far and " of " with the length announced
// (kOf), or the program argument.
inline constexpr std::string_view kStillFetching =
    "Still fetching it ({}{}); nothing is on the computer yet, and nothing has been put to your member.";
inline constexpr std::string_view kOf = " of {}";
inline constexpr std::string_view kStillChecking =
    "Still checking {}'s seal; nothing is on the computer yet, and nothing has been put to your member.";
inline constexpr std::string_view kStillInstalling = "Homebrew is still working on {}.";
inline constexpr std::string_view kFetchingAct = "fetching";
inline constexpr std::string_view kCheckingAct = "checking";

// The refusals, none framed.
inline constexpr std::string_view kDownloadLost =
    "Nothing was installed: its download was lost. Do this again.";
inline constexpr std::string_view kInstallerWouldNotOpen =
    "Nothing was installed: macOS's Installer would not open.";

// A package handed to the Installer; {} is the program.
inline constexpr std::string_view kInstallerOpen =
    "macOS's Installer is open in front of them with {}; every press there, and any password, is theirs. Say "
    "so in a line.";
inline constexpr std::string_view kOpenedAct = "opened";

// ProgramInstall's answer; never fails.
base::Json install(Computer& computer, const base::Json& act, const Means& means = {});

// The work after the member's sign-off of a prepared app, program file or package of the job: checked once
// more, then placed (a program file under `program`, the name the agent gave) or handed to the Installer.
// The job is forgotten once that is done (a placed program's cache folder removed with it) or once the item
// proves changed; a refusal of the placing or the Installer keeps it. Blocking.
base::Json placing(std::string_view job_id, const signoffs::Facts& facts, std::string_view program,
                   const Ready& ready, Jobs& jobs = JOBS);

}  // namespace computer::programs
