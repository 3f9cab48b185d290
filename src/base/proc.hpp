// The one process runner. Outside programs run from an argument list (never a shell), always with a time
// limit, with both pipes drained while they run and what they say kept within bounds; on time-out the
// program and its whole process group are killed. A program is given its three standard streams and no
// other descriptor of this process, however it was opened.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "base/hook.hpp"

namespace base::proc {

class Family;

// The most of a program's standard output a run keeps unless it names its own bound.
inline constexpr std::size_t kMostOut = 64 * 1024 * 1024;
// The most of a program's standard error a run keeps: its last bytes, which say why it failed.
inline constexpr std::size_t kMostErr = 8 * 1024 * 1024;

// A time limit. It has no default, so a run that names none does not compile.
struct Limit {
    template <class Rep, class Period>
    constexpr Limit(std::chrono::duration<Rep, Period> span)  // NOLINT: durations convert implicitly
        : value(std::chrono::duration_cast<std::chrono::milliseconds>(span)) {}
    std::chrono::milliseconds value;
};

struct Run {
    // The program's full path; an empty path (a program this computer does not have) does not start.
    std::filesystem::path program;
    std::vector<std::string> args;
    Limit limit;
    // Written to the program's standard input, which is then closed; without it the input is empty.
    std::optional<std::string> input = std::nullopt;
    // Set in the program's environment on top of this process's own.
    std::vector<std::pair<std::string, std::string>> env = {};
    // The working folder; this process's own when not given.
    std::optional<std::filesystem::path> folder = std::nullopt;
    // The most bytes of standard output kept; a program that writes more is killed (`too_much_output`).
    std::size_t most_out = kMostOut;
};

struct Result {
    enum class End {
        not_started,      // the program could not be started; `why` says why
        exited,           // it ended by itself; `code` is its exit status
        signalled,        // a signal ended it; `code` is the signal's number
        timed_out,        // the limit passed; it and its process group were killed and it was reaped
        too_much_output,  // it wrote more than `most_out` bytes; killed like a time-out, `out` holds the
                          // first
        status_unknown,   // it ended, but something else in this process (SIGCHLD ignored, a waitpid(-1))
                          // took its status
        no_memory,  // this process ran out of memory for the run; a program started was killed and reaped
    };
    End end = End::not_started;
    int code = 0;
    std::string out;
    std::string err;  // its last `kMostErr` bytes
    std::string why;

    bool ok() const { return end == End::exited && code == 0; }
};

Result run(const Run& what);

// A program that runs beside this one for as long as it takes, where `run` would wait for it: the caller
// feeds and reads it on threads of its own and asks now and then whether it has ended. It is spawned the way
// `run` spawns: no shell, the leader of a new process group, its three standard streams on pipes.
struct Start {
    // The program's full path; an empty path does not start.
    std::filesystem::path program;
    std::vector<std::string> args;
    // The working folder; this process's own when not given.
    std::optional<std::filesystem::path> folder = std::nullopt;
    // Set in the program's environment on top of this process's own.
    std::vector<std::pair<std::string, std::string>> env = {};
    // The working folder by a descriptor of it (one opened with O_PATH will do), in place of `folder`: the
    // program starts in that very folder, however the path that led to it has changed since.
    int within = -1;
    // Its three standard streams on /dev/null rather than on pipes: a program that is to run on after this
    // one ends (`Started::release`) must not write into a pipe nobody reads.
    bool detached = false;
    // The family that is to follow it (family.hpp), made for it and not yet started: the program becomes its
    // leader, and starts in its control group, where it has one, before it runs anything of its own.
    Family* family = nullptr;
    // Its mask (the permission bits it leaves out of the files and sockets it makes), in place of this
    // process's own; it does not start where the system cannot give it one.
    std::optional<mode_t> mask = std::nullopt;
};

// How a started program ended: by exiting with `code`, by the signal `code`, or neither when something else
// in this process reaped it and its status is gone.
struct Ended {
    bool exited = false;
    bool signalled = false;
    int code = 0;
    bool operator==(const Ended&) const = default;
};

// A started program, owned until it is reaped.
class Started {
public:
    // No program.
    Started() = default;
    Started(Started&& other) noexcept;
    Started& operator=(Started&& other) noexcept;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    // Ends it as `end` does: nobody is left to reap it later.
    ~Started();

    // Its process id, which is also its process group's; 0 for no program.
    pid_t pid() const { return pid_; }

    // Our ends of its standard input, output and error; callers move them to whatever uses them.
    Fd input;
    Fd output;
    Fd errors;

    // Whether it has ended, without blocking: how, once it has (it is reaped then); nothing while it runs.
    // This and `end` are for one thread at a time.
    std::optional<Ended> ended();
    // Whether it was reaped, without asking the system again.
    bool reaped() const { return reaped_; }
    // Unless it has ended, kills it and its whole group (the program itself too, should it have left the
    // group) and reaps it.
    void end();

    // Sends the signal to its whole group: the program and whatever it started there, also after the program
    // itself ended while others of its group live on (the group's id cannot be another's while any of them
    // lives). False when nothing received it. Safe from any thread.
    bool signal(int number) const;
    // Whether anything of its group is left. Safe from any thread.
    bool group_alive() const;
    // Lets it run on by itself: this no longer ends or reaps it (the system reaps it once this process has
    // ended, or this process's orphan reaping does), and holds no program afterwards.
    void release();

private:
    // The spawning, which alone adopts a program it started.
    friend struct Spawning;
    explicit Started(pid_t pid) : pid_(pid), reaped_(false) {}
    void settle(int status);

    pid_t pid_ = 0;
    bool reaped_ = true;
    Ended ended_;
};

// Starts the program; why not, when it cannot.
std::expected<Started, std::string> start(const Start& what);

// Called with a started program's id between its start and its joining its family (`Start::family`); empty
// but in tests, which hold a start there to see what the program does before it joins.
extern base::Hook<void(pid_t leader)> joining;

// Makes this process the reaper of the orphans its programs leave (on Linux a child subreaper): what a
// program started and left running when it ended stays below this process, where `Family` (family.hpp) finds
// and ends it, rather than passing to the system's first process. Once made, it stays so; the runs and
// whoever follows a family reap what comes to this process (`reap_orphans`).
void adopt_orphans();

// Reaps every child of this process that has ended and that no started program's owner waits for: the
// orphans this process adopted.
void reap_orphans();

// The descriptors this process holds, as the system lists them (the listing's own left out); none when
// they cannot be listed.
std::vector<int> held_descriptors();

// Marks every descriptor this process holds past its three standard streams close-on-exec: what the program
// that started it handed it is its own to use, and reaches no program it starts, by this runner or by a
// library's (WebKit starts its pages' processes with whatever it finds open). For the start of a program's
// main, before any thread runs.
void keep_inherited_here();

// This process's mask, as the system says it (without changing it, as asking through umask would for a
// moment); none where the system does not say.
std::optional<mode_t> own_mask();

// Writes all the bytes to a program's input, blocking until it has taken them; false when the write failed,
// such as when the program no longer reads (which never raises SIGPIPE in this process).
bool write_all(const Fd& fd, std::string_view bytes);

}  // namespace base::proc
