// Zip archives treated as read-only folders: a path that runs through a zip file names the archive, a
// folder inside it or an entry inside it (~/Downloads/Report.zip/images/cover.png). The rest of the module
// lies in files/archive/: listing and reading (read.hpp), packing (pack.hpp), copying out (unpack.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "computer/acts/inside.hpp"

namespace computer::files::archive {

// A path that passes through a zip archive: the archive's full path and the path inside it, and the archive
// as the guard held it, which is read in its place.
struct Split {
    std::filesystem::path archive;
    std::string inner;
    std::shared_ptr<const acts::Held> held = nullptr;
    bool operator==(const Split& other) const { return archive == other.archive && inner == other.inner; }
    // Where the archive is read: through what the guard held, or (none held) its path.
    std::filesystem::path read_at() const { return held ? held->at() : archive; }
};

// For an act's path text ("~" and "~/" from the home folder) under the granted folders: none when the path
// does not pass through a zip file (a relative path, a folder named x.zip, an archive that is not there);
// the guard's refusal when the archive lies where the agent may not go; otherwise the split at the first zip
// file on the way, so an archive inside an archive is only an entry.
using Splitting = std::expected<std::optional<Split>, std::string>;
extern base::Hook<Splitting(const std::vector<std::string>& folders, std::string_view path)> split;

}  // namespace computer::files::archive
