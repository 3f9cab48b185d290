// How a coding session is told to the workspace's agent: the state it is in, the sentence that sums it up,
// and the answer about it, held to a size the agent can take in. Nothing here changes a session.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "computer/code/report.hpp"
#include "computer/code/sessions.hpp"
#include "computer/core/computer.hpp"

namespace computer::code {

// How a stop reason is named in an answer's `stopped`, and the phrase its receipt gives, by the reason's
// value.
inline constexpr std::array<std::string_view, 5> kStopWords = {"stop", "two_hours", "quit", "off",
                                                               "taken_back"};
inline constexpr std::array<std::string_view, 5> kStopPhrases = {
    "by Stop", "after two hours, the most one session runs", "when the wenlox app quit", kSwitchingOff,
    kTakenBack};

// The receipts by state; the first {} is the folder's leaf.
inline constexpr std::string_view kStillWorking = "Claude Code is still working in {}: {} so far.";
inline constexpr std::string_view kWasStopped =
    "Claude Code was stopped in {} {}; what it changed stays: {}.";
inline constexpr std::string_view kFinished = "Claude Code finished in {}: {}.";
inline constexpr std::string_view kNotSignedIn =
    "Claude Code is not signed in on this computer, so it did nothing in {}. The member signs in to Claude "
    "Code themselves (run `claude`, then /login); tell them in one line \u2014 wenlox never signs in for "
    "them.";
inline constexpr std::string_view kEndedOnError = "Claude Code ended on an error in {}: {}";

// What a failed session's error says when nothing it wrote says more.
inline constexpr std::string_view kExitedWith = "it exited with code {}";
inline constexpr std::string_view kEndedUnsaid = "it ended without saying why";

// Any of these in what a failed session said means it failed for want of a sign-in.
inline constexpr std::array<std::string_view, 4> kSignInSigns = {"/login", "Invalid API key", "Not logged in",
                                                                 "Please run /login"};

// The most bytes of compact JSON one answer about a session takes.
inline constexpr std::size_t kMostAnswerBytes = 20000;
// While a session runs, its answer shows only its newest commands.
inline constexpr std::size_t kShownWhileRunning = 5;
inline constexpr std::size_t kResultChars = 4000;
inline constexpr std::size_t kErrorChars = 200;
inline constexpr std::size_t kBriefChars = 200;

// A count and its noun: "1 file changed", "0 files changed".
std::string counted(std::size_t count, std::string_view one, std::string_view more);

std::string_view stop_word(Stopped reason);
std::string_view stop_phrase(Stopped reason);
// The reason whose receipt phrase this is; nothing for any other text.
std::optional<Stopped> stopped_by(std::string_view phrase);

// "running", "finished", "failed" or "stopped". A session that said how it finished is told by that, also
// after a stop; one that did not, by its stop, else by how its program ended.
std::string_view state_of(const std::optional<Finish>& finish, const std::optional<Exit>& exit,
                          std::optional<Stopped> stopped);

// "2 files changed, 1 command run, 1 denied by its settings".
std::string summary(const Report& report, std::string_view mode);

// A session's fields besides its report, read under its locks.
struct Summary {
    std::string_view id;
    std::string_view folder;
    std::string_view version;  // of the agent it runs
    std::string_view mode;
    std::string_view started_at;
    const std::optional<Exit>& exit;
    std::optional<Stopped> stopped;
    std::string_view tail;
};

// The answer about one session, with the caller's extra pairs after its own keys, fitted to
// `kMostAnswerBytes` by leaving out its oldest commands, then its first denials, then its last files, then
// the end of its result.
base::Json told(const Report& report, const Summary& summary, const Extra& extra);

}  // namespace computer::code
