// One act's task: the act is offered to the act modules in a fixed order, the first that takes it answers
// (else the general dispatcher does), the answer gains the file details and the machine's stamp, and it is
// posted back to the service: once, or again after a failure on the way or of the service, with the same
// body. No failure escapes the task.
//
// agent/ holds: one act's task `perform_one`, `answer`, `post_answer` and the chain of act modules `Task`,
// `Module`, `Link`, `link`, `taker` (perform_one.hpp); the general dispatcher `acts::perform` (perform.hpp)
// with its table `route`, `Route`, `Call`, `operation` (routes.hpp); start-up `init` and the steps other
// modules fill in `starting` (init.hpp); the long poll `pull_loop`, taking in a reply `handed`, `live_turns`
// (pull.hpp); the presence report `Attention`, `switches`, `holding_now`, `InPlace`, `laid` and the entries
// other modules fill in `presence` (presence.hpp).
//
// A module that lands fills its place here: its `takes` and `perform` in `built` of perform_one.cpp, its
// routes in `built` of routes.cpp, and the hooks it owns. Filled now: `presence::coding_done` and
// `programs_done` (each module's `ended_lately`), `in_app` (`finder::mac::open_in_place`), `figma_laid`
// (`plugins::figma_listed`); `starting::share`, `finder` and `follow_figma` (`share::init`, `finder::init`,
// `plugins::follow_at_start`).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace shell {
class App;
}

namespace computer {

class Computer;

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

// The act modules, in the order they are offered an act.
enum class Module { office, held, save, upload, relay, code, fonts, records, programs, printers, add_ins };

// One module's place in the chain. Its entries stay empty until the module is built; until then its acts
// reach the general dispatcher.
struct Link {
    using Takes = base::Hook<bool(const base::Json& act)>;
    using Perform = base::Hook<base::Json(Task& task)>;

    // Whether the module takes the act; looks only at the act and changes nothing.
    Takes takes;
    // The module's answer; always an answer object.
    Perform perform;
    // Whether the module runs whole on the blocking pool (printers); the others run in the act's task and put
    // their own blocking steps there.
    bool whole_on_pool = false;
    // Whether the chain answers with the `off` refusal while This computer is switched off, before the module
    // does anything; office, save, upload and held make their own check.
    bool off_first = false;
};

Link& link(Module module);

// The first module that takes the act; none sends it to the general dispatcher.
std::optional<Module> taker(const base::Json& act);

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

}  // namespace computer
