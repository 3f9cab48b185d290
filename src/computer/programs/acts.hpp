// The program acts: ProgramInstall fetches, checks and, once the member signed its card off, installs a
// program (install.hpp); ProgramRemove takes one off the Mac after the same kind of sign-off (remove.hpp);
// ProgramRead tells what is installed (read.hpp). This is where the chain of act modules hands them over.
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

// Whether the act is one of the three program acts.
bool takes(const base::Json& act);

// The act's answer; never fails. Every act is refused while This computer is switched off; the blocking
// steps run on the blocking pool, and one that does not deliver is answered as an act that could not run.
base::Json perform(Computer& computer, const base::Json& act, const Means& means = {});

// The act's `program` argument trimmed of white space; empty when there is none or it is not a text.
std::string program_argument(const base::Json& act);

}  // namespace computer::programs
