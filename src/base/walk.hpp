// A folder tree walked depth first from a folder held open, one name at a time and never through a link, in
// time that grows with the number of entries alone and with a few open files at any depth: a folder thousands
// of levels deep (a zip entry's long name makes one) is walked as quickly as a wide one, and within the 256
// open files a process may have by default. Here: the way down from the top `Descent`, and the walk over it
// that lists each folder once `Walk`.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.hpp"

namespace base {

// How many folders of the way down stay open at once; those above them are opened again through ".." as the
// walk comes back up to them.
inline constexpr std::size_t kHeldLevels = 16;

// The folders from a top folder down to the one a walk stands in. Each is entered by its name in the one
// above it, never through a link; only the lowest `kHeldLevels` are held open, and a folder above them is
// reached again through ".." from the one below it, then checked to be the very folder the walk came down
// from (its device and inode): a folder moved elsewhere meanwhile is still the one walked, as one held open
// would be, and a folder put in its place is never taken for it.
class Descent {
public:
    // Starts at the folder open at `top` (an O_PATH descriptor will do), which stays the caller's; each
    // folder is opened with `flags` (O_RDONLY to list it, O_PATH to make and open entries in it), to which
    // O_DIRECTORY, O_NOFOLLOW and O_CLOEXEC are added. The system's error number when it cannot be opened.
    static std::expected<Descent, int> from(int top, int flags);

    // The folder the walk stands in.
    int here() const { return levels_.back().fd.get(); }
    // How far below the top it is: 0 at the top.
    std::size_t depth() const { return levels_.size() - 1; }

    // Goes down into the entry `name` of the folder here: ELOOP or ENOTDIR where a link or anything but a
    // folder stands there, the system's error number where it cannot be opened.
    std::expected<void, int> down(const char* name);
    // Goes back up to the folder above (never above the top): ESTALE when what ".." leads to is not the
    // folder the walk came down from.
    std::expected<void, int> up();

private:
    struct Level {
        Fd fd;
        dev_t device = 0;
        ino_t inode = 0;
    };
    explicit Descent(int flags) : flags_(flags) {}
    std::expected<Level, int> opened(int folder, const char* name) const;

    int flags_;
    std::vector<Level> levels_;
    // The lowest level that is still held open; those above it were closed on the way down.
    std::size_t lowest_closed_ = 0;
};

// The entries of a tree, depth first: each folder's entries as the system yields them (read whole when the walk
// enters the folder, so that what a caller makes or removes in it meanwhile never makes the walk skip one),
// and a folder's own subtree only where the caller enters it. Once a folder entered has given all its
// entries, the walk goes back up and says so (`left`), so a caller can remove the emptied folder or finish
// what it made for it.
class Walk {
public:
    // Walks below the folder open at `top` (an O_PATH descriptor will do), which stays the caller's.
    static std::expected<Walk, int> from(int top);

    struct Step {
        enum class Kind { entry, left };
        Kind kind = Kind::entry;
        // The folder the entry lies in (valid until the next call): for `left`, the folder the one left lies
        // in.
        int folder = -1;
        std::string name;
        // DT_DIR, DT_REG, DT_LNK, …; DT_UNKNOWN where the file system does not say (and for `left`).
        unsigned char type = 0;
    };
    // The next entry of the folder the walk stands in, or, once it has given them all, the step back up out
    // of it; nothing at the end of the top's entries. The system's error number when a folder cannot be
    // reached again on the way up (ESTALE: it is no longer the one walked).
    std::expected<std::optional<Step>, int> next();
    // Enters the folder given by the last entry, whose own entries come next: ELOOP or ENOTDIR where it is a
    // link or no folder now, the system's error number where it cannot be opened or read.
    std::expected<void, int> enter();

    // How far below the top the walk stands: 0 among the top's entries.
    std::size_t depth() const { return descent_.depth(); }

private:
    struct Listed {
        std::vector<std::string> names;
        std::vector<unsigned char> types;
        std::size_t next = 0;
        std::string name;  // the folder's own name in the one above
    };
    explicit Walk(Descent descent) : descent_(std::move(descent)) {}
    std::expected<Listed, int> listed() const;

    Descent descent_;
    std::vector<Listed> levels_;
    std::string last_;
};

}  // namespace base
