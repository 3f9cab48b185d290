// What may be asked for inside a zip archive. Cutting a path into the archive and the path inside it is
// `archive::split` (computer/files/archive.hpp).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace computer::files::archive {

// Framed `never`.
inline constexpr std::string_view kHiddenInside =
    "A hidden file or folder in an archive is never used, nor a path that steps out with `..`.";

// Whether a part of a path is one the archive acts pass by: hidden ("." and ".." included) or the folder of
// resource forks that Finder's own zipping adds beside the member's files.
bool never_shown(std::string_view part);

// Whether a part of a path is the folder of resource forks that Finder's own zipping adds.
bool resource_forks(std::string_view part);

// The inner path without empty parts ("docs//a.txt/" is docs/a.txt, the archive's root is ""), or the
// refusal of a hidden part, "..", or a __MACOSX folder, which are never shown, read or unpacked.
std::expected<std::string, std::string> inner_name(std::string_view inner);

}  // namespace computer::files::archive
