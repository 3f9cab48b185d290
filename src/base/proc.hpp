// The one process runner. Outside programs run from an argument list (never a shell), always with a time
// limit, with both pipes drained while they run and what they say kept within bounds; on time-out the
// program and its whole process group are killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base::proc {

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

}  // namespace base::proc
