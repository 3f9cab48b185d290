// The versions of a file as the Mac keeps them, read and changed through the Mac's version store
// (mac::Versions) and shaped for the agent: ids, times as UTC text, newest first. All of it blocks.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "computer/versions.hpp"
#include "mac/versions.hpp"

namespace computer::versions::mac {

inline constexpr std::string_view kNoReason = "no reason given";
inline constexpr std::string_view kGone = "it is no longer kept";

// The id of a kept version and the path of its content: the id is that path's stem, invalid UTF-8 replaced.
std::pair<std::string, std::filesystem::path> id_of(const ::mac::FileVersion& version);

// The file's earlier versions, newest first (equal times in the system's order); none without an id are
// listed, and none at all for an empty path.
std::vector<Version> versions(const std::filesystem::path& path);

// Keeps the file as it is now as a version: the new version's id, or macOS's reason.
std::expected<std::string, std::string> keep(const std::filesystem::path& path);

// Puts the version (found again by its id) back as the file's content; macOS's reason when it would not.
std::expected<void, std::string> replace(const std::filesystem::path& path, const Version& version);

}  // namespace computer::versions::mac
