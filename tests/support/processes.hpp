// What tests see of the processes a program left: read from /proc, with zombies counted as gone, since
// nothing reaps orphans in some containers. Here: the processes of a group `running_in_group`, `group_ends`,
// those a test left running `running_children`, how a started program ended `ends`, whether families can be
// held in control groups `families_held_in_groups`, `eventually`, the one wait for what threads and programs
// do in real time, the processes below one `running_below` and which of a program's descriptors they hold
// `shared_descriptors`, where a process listens `listening_at`, and `without_leak_look`, the sanitizer's options for a program started without
// LeakSanitizer's look at its end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/proc.hpp"

namespace test_support {

// Whether the process still runs.
bool process_runs(pid_t pid);

// Waits, for a bounded while of real time, until the process no longer runs; whether it ended.
bool process_ends(pid_t pid);

// The processes of the group that still run.
std::vector<pid_t> running_in_group(pid_t group);

// The processes whose parent is `parent` that still run.
std::vector<pid_t> running_children(pid_t parent);

// The processes below `pid` that still run: its children, theirs, and so on.
std::vector<pid_t> running_below(pid_t pid);

// The descriptors of `child` past its three standard streams that are the very open files of `program`
// (as the system's kcmp compares them), each as "<number> <what it leads to>"; a child whose descriptors
// cannot be looked at is named with why.
std::vector<std::string> shared_descriptors(pid_t program, pid_t child);

// The paths in the file system at which the process listens (its sockets bound there and listening), as the
// system lists them in the process's own network namespace; none for a process that has gone.
std::vector<std::filesystem::path> listening_at(pid_t pid);

// Waits, for a bounded while of real time, until the condition holds; whether it does. For what threads and
// programs do in real time, never for a rule's time, which tests move on a manual clock.
bool eventually(const std::function<bool()>& holds);

// Waits, for a bounded while of real time, until no process of the group runs; whether none does. A killed
// process dies when it is next scheduled, not at once.
bool group_ends(pid_t group);

// Whether the system lets this process hold a started program's family in a control group of its own
// (base::proc::Family::contained), asked of a family made for the asking.
bool families_held_in_groups();

// Asks without blocking, for a bounded while of real time, until the started program has ended; how it
// ended, or nothing when it still runs.
std::optional<base::proc::Ended> ends(base::proc::Started& started);

// The environment entry that starts a program with the test's sanitizer options but without LeakSanitizer's
// look at its end, for programs whose end is no leak of ours: its tracer, stopping every thread to scan them,
// cannot stop GTK's and WebKit's threads and now and then crashes on a library's thread ending beside it, and
// a library loaded for the life of the process keeps what it made. AddressSanitizer and
// UndefinedBehaviorSanitizer stay on.
std::pair<std::string, std::string> without_leak_look();

}  // namespace test_support
