// Claude Code's own sign-in, which is the member's business: whether the newest usable Claude Code is
// signed in, and when it is not, its browser sign-in opened in the background as a program job the agent
// can follow.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "computer/code/agents.hpp"
#include "computer/programs/jobs.hpp"

namespace computer::code {

using namespace std::chrono_literals;

inline constexpr std::string_view kSignedIn = "Claude Code is already signed in on this computer.";
inline constexpr std::string_view kSigningIn =
    "Claude Code's sign-in is opening in their browser. Signing in is theirs; say so in a line.";
// What comes before the UUID in the id of a sign-in's job.
inline constexpr std::string_view kSignInJob = "signin-";

// How long Claude Code may take to say whether it is signed in (longer counts as not signed in), and how
// long its browser sign-in may stay open: one that hangs would hold its worker for good.
struct SignInLimits {
    base::Duration status = 30s;
    base::Duration login = 15min;
};

// Whether the Claude Code at `claude` says it is signed in: `auth status --json` answers an object whose
// `loggedIn` is the boolean true. A program that does not start or answer in time, or answers anything else,
// is not signed in.
bool signed_in(const std::filesystem::path& claude, base::Duration limit);

// CodeSignIn's answer: signed in already, or the sign-in started as a job ("signin-" and a UUID, answered
// once `auth login` is over), or the refusal for a missing or outdated Claude Code.
base::Json sign_in(Finder& finder, programs::Jobs& jobs = programs::JOBS, const SignInLimits& limits = {});

}  // namespace computer::code
