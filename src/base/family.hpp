// A started program and everything it started, followed for as long as any of it runs: its children and
// theirs, also those that leave its process group or its session (setsid), and, where this process adopts
// orphans (`adopt_orphans`, proc.hpp), also those whose parent ended before they were seen. Where the system
// lets this process make a control group below its own (a subtree delegated to it, as systemd's user manager
// gives the apps of a session), the family is held in one of its own too, which none of it can leave: a
// process that clears its environment and leaves its session stays in the family. A program run beside this
// one for a long while (a coding session) ends only when all of its family has.
//
// Here: the processes the system shows `processes`; `Family`.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/fd.hpp"

namespace base::proc {

// One process as the system shows it (/proc): its id, its parent's, its state ('R', 'S', 'Z' for one that
// ended and waits to be reaped, …) and when it started (in clock ticks since the machine started), which
// tells it from a later process given the same id.
struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    std::uint64_t started = 0;
};

// Every process this one can see; those that end while they are read are left out.
std::vector<Process> processes();

// The family of a program this process starts. Members are found by `look`: every process in the family's
// control group, where it has one; a process whose parent is a living member; or one adopted by this process
// (its parent ended) that carries `mark` in its environment, a variable the program was started with and
// which its children inherit, read again at every look (an orphan may be read before it carries it). Each
// member is held by a process descriptor where the system has them, so a signal never reaches another
// process that took an ended member's id. Made before its leader starts, and started (`start` with it as the
// start's `family`, proc.hpp) before anything else uses it; after that, safe from any thread.
class Family {
public:
    enum class Holding {
        group_where_allowed,  // a control group of its own where the system lets this process make one
        marks_only,           // followed by its children and its mark alone
    };

    // The family of a program yet to be started with the variable `mark` ("NAME=value") set; the start makes
    // it the leader. When `holding` asks for it and the system allows it, the control group is made now, so
    // that the leader starts in it before it runs anything of its own: nothing it starts, however soon, was
    // ever outside.
    explicit Family(std::string mark, Holding holding = Holding::group_where_allowed);
    // Removes its control group, once nothing is left in it.
    ~Family();
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    // Whether a control group holds the family.
    bool contained() const { return !group_.empty(); }

    // Looks for the members started since the last look.
    void look();
    // Sends the signal to every member that lives; how many it reached.
    std::size_t signal(int number) const;
    // Whether any member lives, the leader included until it ends.
    bool alive() const;
    // The ids of the members that live.
    std::vector<pid_t> living() const;

private:
    // The start, which alone makes a program the leader.
    friend struct Spawning;

    struct Member {
        pid_t pid = 0;
        std::uint64_t started = 0;
        Fd handle;  // a pidfd; closed where the system has none
    };
    // Its control group's folder, open for a program to start in; none without a group.
    const Fd& group() const { return group_handle_; }
    // The program started as the leader: `in_group` when it started in the control group. One the system
    // started outside it is moved in now, and where that cannot be done the group is given up.
    void lead(pid_t leader, bool in_group);
    void give_up_group();
    bool lives(const Member& member) const;
    bool add(const Process& process);
    bool carries_mark(pid_t pid) const;
    // The processes in its control group now; none without one.
    std::vector<pid_t> grouped() const;

    mutable std::mutex mutex_;
    const std::string mark_;
    std::string group_;            // its control group's folder; empty without one
    Fd group_handle_;              // that folder, open; closed without one
    std::vector<Member> members_;  // under mutex_
};

}  // namespace base::proc
