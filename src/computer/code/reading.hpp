// What the workspace's agent reads of the coding work on this computer, and how it stops it: one session,
// the sessions of a folder, or an overview; a session halted by id or by its folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/acts/inside.hpp"
#include "computer/code/agents.hpp"
#include "computer/code/sessions.hpp"
#include "computer/core/config.hpp"

namespace computer::code {

// A hand-off's folder that names a file; {} is the folder as written, trimmed.
inline constexpr std::string_view kIsAFile =
    "Nothing was done: {} is a file \u2014 a coding agent works in a folder.";

// CodeRead: an id no run has (since the app started), or one that ran in another folder; the id, then " in "
// and the folder's leaf when a folder was named, else nothing.
inline constexpr std::string_view kNotASession =
    "{} is not a session the wenlox app ran{} since it last started.";
// The overview's first sentence.
inline constexpr std::string_view kNoAgent =
    "No coding agent was found on this computer: Claude Code is not installed.";
inline constexpr std::string_view kAgentHere = "Claude Code {} is on this computer.";
inline constexpr std::string_view kAgentOutdated =
    "Claude Code {} is on this computer, older than wenlox works with.";
// Then: the coding folders counted, and the hand-offs since the app started.
inline constexpr std::string_view kLetInto = " It was let into {}; {} since the wenlox app started.";
// CodeRead of a folder nothing was handed to; {} is its leaf.
inline constexpr std::string_view kNothingHandedIn = "Nothing has been handed to a coding agent in {} yet.";

// CodeStop's answers.
inline constexpr std::string_view kNotASessionToStop =
    "Nothing was stopped: {} is not a session the wenlox app ran since it last started.";
inline constexpr std::string_view kNameIt =
    "Nothing was stopped: name the session, or the folder it works in.";
inline constexpr std::string_view kNothingRunning = "Nothing was running in {}, so nothing was stopped.";
inline constexpr std::string_view kStopped = "Stopped Claude Code in {}; what it changed stays.";
inline constexpr std::string_view kAlreadyEnded = "Claude Code had already ended in {}; nothing was stopped.";

// The most sessions an answer lists.
inline constexpr std::size_t kMostListed = 20;
// How long CodeStop waits for a halted session's end: its group's grace, and a little for the last output.
inline constexpr auto kStopWait = kGrace + 2s;

// The folder of a coding act: through the path guard over the granted folders, existing, a folder, and held
// as the guard holds it; or the refusal (reason-framed).
std::expected<acts::Held, std::string> place(const std::vector<std::string>& granted,
                                             std::string_view folder);

// CodeRead's answer for its arguments (`session`, `folder`), with the programs found on this computer.
base::Json read(const Config& settings, const Sessions& sessions, const base::Json& arguments,
                const std::vector<Agent>& agents);

// CodeStop's answer for its arguments (`session`, `folder`). A session it halts is waited for, on the list's
// clock, up to `kStopWait`.
base::Json stop(const Config& settings, Sessions& sessions, const base::Json& arguments);

}  // namespace computer::code
