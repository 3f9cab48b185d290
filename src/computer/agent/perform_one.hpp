// One act's task: the act is counted, looked up in the act table and performed where its way runs, the
// answer of a read gains the file details, and the machine's stamp, and it is posted back to the service:
// once, or again after a failure on the way or of the service, with the same body. No failure escapes the
// task.
//
// agent/ holds: one act's task `perform_one`, `answer`, `post_answer`, `Task` (perform_one.hpp); the act
// table `Row`, `Choice`, `Way`, `Call`, `rows`, `row_of`, `way_of`, `entries` and the entries in their
// families' namespaces (acts.hpp); one act performed by it `perform` (perform.hpp); start-up `init` and
// the steps other modules fill in `starting` (init.hpp); the long poll `pull_loop`, taking in a reply
// `handed`, `live_turns` (pull.hpp); the presence report `Attention`, `holding_now`, `InPlace`, `laid` and
// the entries other modules fill in `presence` (presence.hpp).
//
// A family that lands puts its acts' rows and entries in the act table (acts.cpp), and fills the hooks it
// owns. Filled now: `presence::coding_done` and `programs_done` (each module's `ended_lately`), `in_app`
// (`finder::mac::open_in_place`), `figma_laid` (`plugins::figma_listed`); `starting::share`, `finder` and
// `follow_figma` (`share::init`, `finder::init`, `plugins::follow_at_start`).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::agent {

// What one act's task holds, handed over by the pull loop and owned by the task until it ends.
struct Task {
    shell::App& app;
    Computer& computer;
    const base::http::Client& client;
    Pairing pairing;
    std::string version;
    base::Json act;
    // What the pauses between tries of the answer post read.
    base::Clock& clock = base::system_clock();
};

// The act's answer as it is posted: performed, given its details and stamped. The count of acts in progress
// is up while it runs.
base::Json answer(Task& task);

// The pauses before an answer post is tried again, each longer than the one before; together well within
// the time a stopping agent lets the acts under way finish.
inline constexpr std::chrono::seconds kAnswerPauses[] = {std::chrono::seconds{1}, std::chrono::seconds{2},
                                                         std::chrono::seconds{4}};

// Posts the answer to the act's call. A post that meets a failure on the way (no connection, a time-out, an
// exchange cut short) or a failure of the service (5xx) is tried again after each of `kAnswerPauses`, with
// the same body, so that the service can tell a repeat; a post the service answered otherwise, a refusal
// (4xx) included, is not.
void post_answer(const Task& task, const base::Json& answer);

// The body of one act's task.
void perform_one(shell::App& app, Computer& computer, const base::http::Client& client, Pairing pairing,
                 std::string version, base::Json act, base::Clock& clock = base::system_clock());

}  // namespace computer::agent
