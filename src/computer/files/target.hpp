// Which items the agent may move to the Trash, erase or move at all: an item inside a granted folder, named,
// not hidden, neither a granted folder (nor one that holds one) nor one of the Mac's own folders in home, and
// no program. The item is held as itself (a link as the link), in the folder the guard held for it.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "computer/acts/inside.hpp"

namespace computer::files {

// Each {} is the path as the act gave it. Framed `never`.
inline constexpr std::string_view kNotMovable = "{} is not something wenlox moves or erases.";
// Framed `no_means`.
inline constexpr std::string_view kNothingAt = "Nothing was done: nothing is at {}.";
// Framed `never`.
inline constexpr std::string_view kGranted = "{} is a folder they granted wenlox; it stays.";
inline constexpr std::string_view kOwnFolder =
    "{} is one of their computer's own folders; it stays. What is inside it can go.";
// Framed `no_means`; both {} are the program's name without ".app".
inline constexpr std::string_view kProgram =
    "Nothing was done: {} is a program. Delete program:{} removes it.";

// The folders of home that belong to the computer itself.
inline constexpr std::array<std::string_view, 9> kOwnFolders = {
    "Music", "Movies", "Public", "Desktop", "Library", "Pictures", "Documents", "Downloads", "Applications"};

// The item that `path` (the act's text; a trailing "/" names the same item) names under the granted folders,
// held, when it may be trashed, erased or moved; otherwise the refusal, reason-framed. Its `path()` is the
// guard's resolved folder joined with its name.
std::expected<acts::Held, std::string> target(const std::vector<std::string>& folders, std::string_view path);

// The act's path text trimmed of white space and of every trailing "/".
std::string_view trimmed(std::string_view path);

}  // namespace computer::files
