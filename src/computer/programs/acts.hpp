// The program acts: ProgramInstall fetches, checks and, once the member signed its card off, installs a
// program (install.hpp); ProgramRemove takes one off the Mac after the same kind of sign-off (remove.hpp);
// ProgramRead tells what is installed (read.hpp). This is where the act table hands them over.
//
// programs/ holds: the acts' answers `perform_install`, `perform_remove`, `perform_read`, `Means`,
// `program_argument` (acts.hpp); ProgramInstall `install`, `placing` (install.hpp); ProgramRemove with
// finding and describing what a name stands for `Found`, `find`, `app_dirs`, `facts_there`, `remove`
// (remove.hpp); ProgramRead `read` (read.hpp); the job list `Jobs`, `JOBS`, `State`, its seal readings
// `SealCache`, `READ_OFF`, `Jobs::seal_read`, work beside it `Jobs::alongside`, `cache_for`, and
// `ended_lately`, which fills the poll's `presence::programs_done` (jobs.hpp; a job's work in
// preparation.cpp); sources `Source`, `host_of` (sources.hpp); fetching `fetch`, `FetchRules` (fetch.hpp);
// unpacking `prepare`, `unpack`, `items_in`, `sha_of_file`, `stands` (unpack.hpp) into the prepared item
// `Ready`, `Staged`, `doc_of` (ready.hpp); reading seals `seal_read`, `facts_of`, `still_sealed`,
// `pinned_doc`, `signed_by`, `notarized`, `describe` (seals.hpp); the card `drawing`, `held_answer`,
// `released` (card.hpp); placing programs `place_app`, `place_file`, `applications`, `apps_home`,
// `files_home`, `is_open`, `close_first`, `done`, `underway` (place.hpp); Homebrew `brew`, `brew_lists`,
// `brew_info`, and its run `homebrew` beside the job list (homebrew.hpp); running a tool `run`, `ToolRun`
// (run.hpp); work in the background as a job of its own `behind` (behind.hpp); the cache folder and where a
// file came from `mac::cache_dir`, `mac::where_from` (mac.hpp). The sign-offs and a program's facts lie in
// signoffs/.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "computer/programs/jobs.hpp"
#include "computer/programs/seals.hpp"

namespace computer {
class Computer;
}

namespace computer::programs {

inline constexpr std::string_view kProgramInstall = "ProgramInstall";
inline constexpr std::string_view kProgramRemove = "ProgramRemove";
inline constexpr std::string_view kProgramRead = "ProgramRead";

// What the program acts work with: the program's own job list (whose clock every wait sleeps on) and seal
// reader, or a test's.
struct Means {
    Jobs& jobs = JOBS;
    SealReader read_seal = facts_of;
};

// Each act's answer; never fails. Every act is refused while This computer is switched off; the blocking
// steps run on the blocking pool, and one that does not deliver is answered as an act that could not run.
base::Json perform_install(Computer& computer, const base::Json& act, const Means& means = {});
base::Json perform_remove(Computer& computer, const base::Json& act, const Means& means = {});
base::Json perform_read(Computer& computer, const base::Json& act);

// The act's `program` argument trimmed of white space; empty when there is none or it is not a text.
std::string program_argument(const base::Json& act);

}  // namespace computer::programs
