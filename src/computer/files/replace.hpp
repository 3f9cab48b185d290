// Changing a file in place: the one lock of its path, held from the last look at the file's state to the
// rename, the one replace of its content under that lock, and the refusals every such change gives. The
// office and PDF edits change files this way.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/threads.hpp"
#include "computer/acts/inside.hpp"

namespace computer::files {

// The refusals a change of a document in place shares with the other document edits; {} is the file's name
// (and, where there are two, {0} the name and {1} the app's). Framed `unread` or `busy` where they are given.
inline constexpr std::string_view kChangedSince =
    "Nothing was changed: {} has changed since you last read it \u2014 it was edited outside wenlox. Read it "
    "again, then make the change.";
inline constexpr std::string_view kChangedMeanwhile =
    "Nothing was changed: {} changed while wenlox was working on it. Read it again, then make the change.";
inline constexpr std::string_view kOpenUnsaved =
    "Nothing was changed: {0} is open in {1} with changes they have not saved, and changing the file under "
    "it would lose one or the other. Ask them to save it or close it, then make the change.";

// {} is the system's words.
inline constexpr std::string_view kCouldNotWrite = "Could not write it: {}";

// The one lock of a file's path, held from the last look at the file's state to the rename that replaces
// it: two changes of one file then never both land on the version they started from — the second looks
// only once the first is in place, and finds the file changed.
using Lock = base::Locks::Held;

// Waits until no other change of the file at `path` (a full path, as the path guard gives it) holds its lock,
// and takes it.
[[nodiscard]] Lock lock(const std::filesystem::path& path);

// Replaces the content of the file the guard held (whose lock is held) with `bytes`, in one rename in the
// folder held: the bytes are written to the hidden sibling ".{name}.wenlox" (whatever stood at that name
// removed first, never written through), which is given the held file's permission bits and extended
// attributes, flushed to the disk and renamed over the file's name. On failure the file is as it was,
// nothing is left beside it, and the answer is `kCouldNotWrite` with the system's words.
std::expected<void, std::string> replace(const Lock& held, const acts::Held& file, std::string_view bytes);

}  // namespace computer::files
