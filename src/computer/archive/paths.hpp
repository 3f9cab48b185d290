// A zip archive is a read-only folder to the file acts: a path that runs through a zip file names the
// archive, a folder inside it or an entry inside it (~/Downloads/Report.zip/images/cover.png). These cut such
// a path into the archive and the path inside it, and check what may be asked for inside.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace computer::archive {

// Framed `never`.
inline constexpr std::string_view kHiddenInside =
    "A hidden file or folder in an archive is never used, nor a path that steps out with `..`.";

// A path through an archive: the archive file as the path guard accepted it, and the parts after it joined
// by "/" (empty for the archive itself).
struct Split {
    std::filesystem::path archive;
    std::string inner;
};

// Whether a part of a path is one the archive acts pass by: hidden ("." and ".." included) or the folder of
// resource forks that Finder's own zipping adds beside the member's files.
bool never_shown(std::string_view part);

// Nothing when the path does not pass through a zip file (a relative path, a folder named x.zip, an archive
// that is not there); the guard's refusal when the archive lies where the agent may not go; otherwise the
// split at the first zip file on the way, so an archive inside an archive is only an entry.
std::expected<std::optional<Split>, std::string> split(const std::vector<std::string>& granted,
                                                       std::string_view path);

// The inner path without empty parts ("docs//a.txt/" is docs/a.txt, the archive's root is ""), or the
// refusal of a hidden part, "..", or a __MACOSX folder, which are never shown, read or unpacked.
std::expected<std::string, std::string> inner_name(std::string_view inner);

}  // namespace computer::archive
