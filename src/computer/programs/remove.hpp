// ProgramRemove: the agent names a program, and what that name stands for on this Mac is found (an app in
// an apps folder, a program file in the program-file folder, a Homebrew formula or cask), described for the
// member's card and, once the card is signed off, moved to the Trash or uninstalled through Homebrew. macOS's
// own apps and wenlox itself are never removed. Finding and describing serve ProgramRead as well.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "computer/programs/acts.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {

// The refusals and answers. {} is the app's stem, the program, or the program and the Trash's words.
inline constexpr std::string_view kPartOfMacOs = "{} is part of macOS, and is never removed.";
inline constexpr std::string_view kNotItself =
    "wenlox does not remove itself; that is the member's own to do.";
inline constexpr std::string_view kTrashRefused =
    "{} could not be moved to the Trash ({}); moving it may need an administrator, which is theirs to do. "
    "Say "
    "so in a line.";
inline constexpr std::string_view kNotInstalledHere = "{} is not installed here, so nothing was removed.";
inline constexpr std::string_view kRemovedToTrash =
    "Removed {} to the Trash, where it can be put back. Its settings and data stay on the computer.";
inline constexpr std::string_view kRemoveAct = "remove";

// What stays of a removed program, as its card says it.
inline constexpr std::string_view kGoesToTrash =
    "Goes to the Trash, where it can be put back. Its settings and data stay.";
inline constexpr std::string_view kHomebrewRemoves = "Homebrew removes it; it does not go to the Trash.";

// What comes before the Homebrew name in the key of a removal's job.
inline constexpr std::string_view kRemoveKey = "remove:";

// What a name stands for on this Mac.
struct Found {
    struct App {
        std::filesystem::path path;
        bool operator==(const App&) const = default;
    };
    struct ProgramFile {
        std::filesystem::path path;
        bool operator==(const ProgramFile&) const = default;
    };
    // Homebrew's formula or cask, or where the system's package manager stands in for Homebrew (`system`),
    // its package.
    struct Brew {
        std::string name;
        bool cask = false;
        bool system = false;
        bool operator==(const Brew&) const = default;
    };
    std::variant<App, ProgramFile, Brew> is;
    bool operator==(const Found&) const = default;
};

// The folders apps are installed in, in the order they are searched: every user's, then the member's own.
std::vector<std::filesystem::path> app_dirs();

// What the name (trimmed, without its trailing ".app"s) stands for: an app whose stem it is, ASCII case
// aside (an app Homebrew installed as a cask is that cask); else a program file of that name; else a
// Homebrew formula, then a cask, of that name, or where the system's package manager stands in for Homebrew
// a package it installed. None when nothing is. Blocking: it asks Homebrew or the package manager.
std::optional<Found> find(std::string_view name);

// What the member's card says of a found program, or the refusal of a program that is never removed
// (framed `never`). Blocking: it runs the seal tools.
std::expected<signoffs::Facts, std::string> facts_there(const Found& found);

// ProgramRemove's answer; never fails.
base::Json remove(const base::Json& act, const Means& means = {});

}  // namespace computer::programs
