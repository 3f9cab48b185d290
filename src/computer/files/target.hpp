// Which items the agent may move to the Trash or erase at all: an item inside a granted folder, named, not
// hidden, neither a granted folder (nor one that holds one) nor one of the Mac's own folders in home, and no
// program.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace computer::files_for_good {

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

// The full path of the item that `path` (the act's text; a trailing "/" names the same item) names under
// the granted folders, when it may be trashed or erased; otherwise the refusal, reason-framed.
std::expected<std::filesystem::path, std::string> target(const std::vector<std::string>& folders,
                                                         std::string_view path);

// The act's path text trimmed of white space and of every trailing "/".
std::string_view trimmed(std::string_view path);

}  // namespace computer::files_for_good
