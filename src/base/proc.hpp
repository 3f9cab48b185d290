// The one process runner. Outside programs run from an argument list (never a shell), always with a time
// limit, with both pipes drained while they run; on time-out their whole process group is killed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base::proc {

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
};

struct Result {
    enum class End {
        not_started,  // the program could not be started; `why` says why
        exited,       // it ended by itself; `code` is its exit status
        signalled,    // a signal ended it; `code` is the signal's number
        timed_out,    // the limit passed; its process group was killed and it was reaped
    };
    End end = End::not_started;
    int code = 0;
    std::string out;
    std::string err;
    std::string why;

    bool ok() const { return end == End::exited && code == 0; }
};

Result run(const Run& what);

}  // namespace base::proc
