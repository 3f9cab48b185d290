// Packing a file or a folder in a granted folder into a new zip archive: the road of `ComputerCopy` to a
// destination named like a zip file. The source is only read; the archive is always a new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"

namespace computer::files::archive {

// The most one archive packs: items (files and folders, the packed folder itself included) and bytes.
inline constexpr std::size_t kMostItems = 10'000;
inline constexpr std::uint64_t kMostBytes = 2'147'483'648;

// One thing to pack, in the order the archive holds it.
struct Item {
    // Where it lies below the folder packed from: its names joined by "/" (empty for that folder itself).
    std::string source;
    // Its path in the archive: the packed file's or folder's name, then "/" and a name for each level.
    std::string name;
    bool folder = false;
};

// Packs `from` into the new archive `to` (both as the act wrote them) and answers the act, or refuses.
// Nothing is made when a limit is passed; an archive that fails while being written is removed.
std::expected<base::Json, std::string> pack_to(const std::vector<std::string>& granted, std::string_view from,
                                               std::string_view to);

// The items of a folder: the folder itself, then breadth-first each folder's children in the byte order of
// their names. Hidden things, __MACOSX folders, symbolic links, what is neither a file nor a folder and what
// lies in the private part of ~/Library are passed by; the walk stops at the first item past the limits.
// `folder` names it; it is read through `root`, a descriptor of it, one name at a time and never through a
// link at any level.
std::expected<std::vector<Item>, std::string> gather(const std::filesystem::path& folder, int root);

// Called once a folder's items are gathered, before the archive is written and any file of it opened; a test
// swaps a folder below it meanwhile.
extern base::Hook<void(const std::filesystem::path& folder)> gathered;

// Writes the items as a zip into the open, empty archive file and flushes it: folders stored, files
// Deflated at level 6, each with its Unix mode and its modification time as an MS-DOS time in UTC. Each
// item is reached below the folder open at `root` as `gather` reached it, so a folder swapped for a link
// since then leads nowhere outside. The failure begins in lower case, to follow "Nothing was packed: ".
std::expected<void, std::string> write_zip(int archive, int root, const std::vector<Item>& items);

}  // namespace computer::files::archive
