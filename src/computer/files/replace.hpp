// Changing a file in place: the one lock of its path, held from the last look at the file's state to the
// rename, the one replace of its content under that lock, and the refusals every such change gives. The
// office and PDF edits change files this way.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "base/threads.hpp"
#include "computer/acts/inside.hpp"
#include "computer/files/aside.hpp"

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

// A new content for the file at a place the guard held, written first into a sibling beside it under a name
// of its own (noted, so that a crash leaves nothing there) and put in place under the file's lock. A file is
// replaced only where writing into it in place would be allowed, and keeps its owner, group and mode:
//   - a file the agent may not write is refused at once, with the system's words;
//   - a file of the agent's own is replaced by renaming the sibling over it, the sibling given the file's
//     permission bits, group and extended attributes first; a reader sees the old bytes or the new, and a
//     second name the file has elsewhere keeps the old ones;
//   - a file the agent may write but does not own (another's, or one whose group the agent cannot give),
//     which a rename would make the agent's or a sticky folder would not let it replace, is written in place,
//     its old text kept aside in a second sibling until the write has ended, and written back if it fails;
//   - where nothing stands, the sibling takes the free name only (a file made there meanwhile is never
//     replaced: EEXIST).
class Replacement {
public:
    // The sibling made beside the place; the system's error number when the file may not be written or the
    // sibling cannot be made.
    static std::expected<Replacement, int> begin(const acts::Held& place);
    Replacement(Replacement&&) = default;
    Replacement& operator=(Replacement&&) = delete;

    // Where the new content is written.
    int fd() const { return sibling_->fd(); }
    // Puts it in place, as said above; the system's error number when that fails (the file is then as it
    // was, and nothing is left beside it).
    std::expected<void, int> finish(const Lock& held);

private:
    Replacement(const acts::Held& place, bool in_place, Noted note, base::Sibling sibling)
        : place_(&place), in_place_(in_place), note_(std::move(note)), sibling_(std::move(sibling)) {}
    std::expected<void, int> write_in_place();

    const acts::Held* place_;
    bool in_place_;
    // Declared before the sibling it notes: the note goes only once the sibling is gone.
    Noted note_;
    std::optional<base::Sibling> sibling_;
};

// Replaces the content of the file the guard held (whose lock is held) with `bytes`, as `Replacement` does.
// On failure the file is as it was, nothing is left beside it, and the answer is `kCouldNotWrite` with the
// system's words.
std::expected<void, std::string> replace(const Lock& held, const acts::Held& file, std::string_view bytes);

}  // namespace computer::files
