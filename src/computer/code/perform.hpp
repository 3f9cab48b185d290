// The coding acts: CodeRun hands a brief to Claude Code in a folder the member granted and let it into and
// answers at once that it works; CodeRead tells what the work is or was; CodeStop halts it; CodeSignIn opens
// Claude Code's own sign-in for the member. The pull loop hears of the sessions that ended through
// `ended_lately`, and the settings halt sessions through `halt`.
//
// code/ holds: the acts' answers `perform_run`, `perform_read`, `perform_stop`, `perform_sign_in`, `run`,
// `Means`, with `ended_lately`, which fills the poll's `presence::coding_done`, and `halt`, which fills
// `computer::halt_coding` (perform.hpp); finding Claude Code `Finder`, `agents_here`, `newest`, `usable`
// (agents.hpp); the stream's report `Report` (report.hpp); the sessions and their list `Session`,
// `Sessions`, `SESSIONS`, with `running_in`, `halt_in` and `reap` (sessions.hpp); how a session is told
// `told`, `summary`, `state_of` (told.hpp); times and folders as answers write them `now`, `leaf`, `shown`
// (shown.hpp); the coding folders and their two questions under `code::ASKING`: `allowed`, `allow`,
// `give_full`, `refused_at`, `from_folder` (folders.hpp); CodeRead and CodeStop `read`, `stop`, `place`
// (reading.hpp); CodeSignIn `sign_in`, `signed_in` (sign_in.hpp); the bodies of the page commands
// `computer_coding`, `computer_coding_full` (commands.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/acts/inside.hpp"
#include "computer/code/agents.hpp"
#include "computer/code/sessions.hpp"
#include "computer/core/config.hpp"
#include "computer/programs/jobs.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::code {

// The acts this module performs.
inline constexpr std::string_view kRun = "CodeRun";
inline constexpr std::string_view kRead = "CodeRead";
inline constexpr std::string_view kStop = "CodeStop";
inline constexpr std::string_view kSignIn = "CodeSignIn";

// CodeRun's own refusals.
inline constexpr std::string_view kNoBrief =
    "Nothing was handed over: a brief is needed \u2014 what should be true when the work is done, and what "
    "must pass.";
// The session text, then the folder's leaf.
inline constexpr std::string_view kNotARunHere =
    "Nothing was handed over: {} is not a session the wenlox app ran in {} since it last started. Hand the "
    "work over as a new session, without `session`.";
// The hand-off's receipt; {} is the folder's leaf.
inline constexpr std::string_view kHanded = "Handed to Claude Code in {}; it is working.";

// A session counts as ended lately for this long after its end.
inline constexpr auto kEndedLately = 600s;

// What the coding acts work with: the program's own registry, search, program jobs and clock, or a test's.
struct Means {
    Sessions& sessions = SESSIONS;
    Finder& finder = code::finder();
    programs::Jobs& jobs = programs::JOBS;
    base::Clock& clock = base::system_clock();
};

// Each act's answer; never fails. Every act is refused while This computer is switched off; the blocking
// steps run on the blocking pool. CodeRun tells the service through `client` while a question about it is
// on the member's screen.
base::Json perform_run(shell::App& app, const base::http::Client& client, const Pairing& pairing,
                       std::string_view version, Computer& computer, const base::Json& act,
                       const Means& means = {});
base::Json perform_read(Computer& computer, const base::Json& act, const Means& means = {});
base::Json perform_stop(Computer& computer, const base::Json& act, const Means& means = {});
base::Json perform_sign_in(Computer& computer, const Means& means = {});

// CodeRun's answer with the act's arguments.
base::Json run(shell::App& app, const base::http::Client& client, const Pairing& pairing,
               std::string_view version, Computer& computer, const base::Json& act,
               const base::Json& arguments, const Means& means = {});

// A checked hand-off: its folder and what `Sessions::begin` is asked.
struct Request {
    std::filesystem::path folder;
    Asked asked;
    // The folder as the guard held it: the program starts in it, wherever the path leads by then.
    std::shared_ptr<const acts::Held> place = nullptr;
};

// CodeRun's arguments checked over the granted folders: the folder, the brief and, to continue a run of the
// same folder, its session id; or the refusal (reason-framed).
std::expected<Request, std::string> asked_run(const std::vector<std::string>& granted,
                                              const Sessions& sessions, const base::Json& arguments);

// The answer of a hand-off that began the session.
base::Json handed(const Session& session);

// The ids of the sessions whose newest run ended less than `kEndedLately` ago by the list's clock, newest
// first: the pull loop names them to the service, before the program jobs.
std::vector<std::string> ended_lately(const Sessions& sessions = SESSIONS);

// The settings' way to halt sessions (`computer::halt_coding`): in a folder or everywhere, with the stop
// reason whose receipt phrase is `phrase`; a phrase of no reason halts nothing.
void halt(std::optional<std::string_view> folder, std::string_view phrase);

}  // namespace computer::code
