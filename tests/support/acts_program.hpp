// The `wenlox` program (a `PairedProgram`) handed acts over the long poll, reply by reply, and what it
// answered: for tests that run the file acts through the real program against a loopback executor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "base/json.hpp"
#include "support/long_poll.hpp"
#include "support/paired_program.hpp"

namespace test_support {

// An act as the service hands it over: its name, call, a nonce and its arguments, and what else it carries
// (`approvals`, `signoff`).
base::Json act(std::string_view name, std::string_view call, base::Json arguments, base::Json more = {});

class ActsProgram {
public:
    ActsProgram();

    const std::filesystem::path& home() const { return program_.home(); }
    Executor& executor() { return program_.executor(); }
    PairedProgram& program() { return program_; }

    // Starts the program (again, after one that ended) with these variables on top of the test's environment,
    // and waits for its first poll; whether it came. `program` and `args` start it through another program
    // (PairedProgram::start).
    bool start(std::vector<std::pair<std::string, std::string>> env = {},
               std::optional<std::filesystem::path> program = std::nullopt,
               std::vector<std::string> args = {});
    // Starts it as `start` does without waiting for that poll: a start held up before it, whatever the test
    // holds, is ended as a crash would (`kill`).
    bool launch(std::vector<std::pair<std::string, std::string>> env = {},
                std::optional<std::filesystem::path> program = std::nullopt,
                std::vector<std::string> args = {});
    // Hands the acts to the program's next poll, waiting for the poll first; whether it came.
    bool hand(const std::vector<base::Json>& acts);
    // Waits, for a bounded while of real time, until every call has its answer posted: the results by call.
    // A call still unanswered then is missing, with the test failed.
    std::map<std::string, base::Json> answers(const std::vector<std::string>& calls);
    // Whether an answer to the call was posted.
    bool answered(std::string_view call);

    // Asks the program to end (SIGTERM) once its next poll waits, and waits, for a bounded while of real
    // time, until it has given that poll up, as it does once it has begun to end: the poll's connection is
    // no longer open. Whether it did.
    bool ask_to_end();

    // Asks the program to end (SIGTERM) and waits until it has; whether it did.
    bool end();
    // Ends the program as a crash would (SIGKILL) and waits until it has; the polls it left waiting are
    // answered (to nobody), as the service's would end with the connection.
    void kill();
    // What the program has said on standard error so far (reading on while it runs).
    const std::string& said();

private:
    PairedProgram program_;
    LongPoll polls_;
    std::size_t handed_ = 0;
    std::string said_;
};

// Waits for a folder to be opened for reading (a survey, a listing) or for entries to come and go in it, as
// inotify tells.
class Watched {
public:
    Watched(const std::filesystem::path& folder, std::uint32_t events);
    // The next event, within a bounded while of real time; whether it came.
    bool await();

private:
    base::Fd fd_;
};

// Lays in `folder` what an earlier version left when it ended with two items it had taken aside for erases
// never approved: "Report" (holding a.txt), whose place is free, and "Taken" (holding b.txt), whose place the
// member has taken since with a folder of that name holding new.txt.
void left_by_an_earlier_version(const std::filesystem::path& folder);

// Every name below `folder` (links not followed) that the program gives what it sets aside, as paths
// relative to it: hidden siblings, holding folders.
std::vector<std::string> left_aside(const std::filesystem::path& folder);

}  // namespace test_support
