// The folders a coding agent may work in: the member lets it into a folder once, the first time work is
// handed over there (the settings' `coding`), and may give it full control there from the settings page
// (`coding_full`), where it runs without asking them. Each of the two questions is the member's own, asked on
// the Mac, one coding question at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::code {

using namespace std::chrono_literals;

// How long either question waits for the member; no answer in time is a no.
inline constexpr auto kQuestionLimit = 120s;

// The question the first time work is handed over in a folder; {} is the folder's leaf.
inline constexpr std::string_view kLetInTitle = "Let your wenlox agents hand work to Claude Code in {}?";
inline constexpr std::string_view kLetInBody =
    "It works there as your Claude Code allows, on your Claude account. You are asked once for this folder; "
    "if you don't answer, nothing is handed over.";
inline constexpr std::string_view kLetInYes = "Allow";
inline constexpr std::string_view kLetInNo = "Don't allow";

// The refusal when the member said no or did not answer; {} is the folder's leaf.
inline constexpr std::string_view kDeclined =
    "The member did not let Claude Code work in {} for wenlox, so nothing was handed over. Tell them in one "
    "line; do not try it another way.";

// The full-control question; {} is the folder's leaf.
inline constexpr std::string_view kFullTitle = "Give Claude Code full control in {}?";
inline constexpr std::string_view kFullBody =
    "When your wenlox agents hand it work there, it runs what it decides without asking you \u2014 git, "
    "installs, deleting files \u2014 and Claude's own safety check stops risky actions. Take it back "
    "any time in Settings \u2192 This computer.";
inline constexpr std::string_view kFullYes = "Give full control";
inline constexpr std::string_view kFullNo = "Not now";

// Full control asked for a folder the coding agent was never let into.
inline constexpr std::string_view kNeverLetIn =
    "A coding agent was never let into that folder; it is let in the first time work is handed over there.";

// Held around every coding question and the settings change that follows it, so the member sees one at a
// time and an act that waited behind a yes about its folder is not asked again.
extern std::mutex ASKING;

// Whether the list names the folder, compared component by component; a folder inside a listed one is not
// listed by it.
bool allowed(const std::vector<std::string>& list, std::string_view folder);

// The title and body of the question about letting the coding agent into the folder.
std::pair<std::string, std::string> question(const std::filesystem::path& folder);

// Asks the member, unless the folder is let in already, whether the coding agent may work in the folder (the
// resolved full path of a hand-off); a yes is kept in `coding`. Blocks up to `kQuestionLimit` of the clock.
bool allow(shell::App& app, Computer& computer, const std::filesystem::path& folder,
           base::Clock& clock = base::system_clock());

// The refusal text (not framed) for a folder the member did not let the coding agent into.
std::string declined(const std::filesystem::path& folder);

// The refusal answer of `text` (framed or not) for a hand-off that named the folder: its record's subject is
// the folder in `~/` form.
base::Json refused_at(std::string_view text, const std::filesystem::path& folder);

// The full-control question for a coding folder as the settings page names it (trimmed, trailing "/"
// dropped, as stored or in `~/` form): true when it has full control already or the member gave it, false
// when they did not, the failure text for a folder never let in. Blocks up to `kQuestionLimit` of the clock.
std::expected<bool, std::string> give_full(shell::App& app, Computer& computer, std::string_view folder,
                                           base::Clock& clock = base::system_clock());

// Removes from a coding list every entry that is the folder text exactly or whose `~/` form is.
void forget(std::vector<std::string>& list, std::string_view folder);

// How the coding answers write a file: relative to the first of the folders it lies in, else (and for one of
// those folders itself) in `~/` form.
std::string from_folder(std::string_view path, const std::vector<std::string>& folders);

}  // namespace computer::code
