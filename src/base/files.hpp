// Handing paths to the system, and its words for what went wrong. The system reads a path only up to its
// first NUL byte, so every function that gives it one asks `has_nul` first; and a file is opened once and
// looked at only through that descriptor, so what was checked is what is read.
//
// Here: `has_nul`; whether two looks are at one file `same_file`; a path through a descriptor `through`; a
// file opened once `open_regular`, read on `read_up_to`, read at a place `read_at`, read whole
// `read_regular`; a folder's entries `Folder`; the system's words `error_text`; the one whole-file write no
// reader ever sees half done `replace_file` (`write_beside`, then `put_in_place`); a new file made whole or
// not at all `write_new`; replacing a file through its hidden sibling `Sibling`, `sibling_of`, `is_sibling`,
// `replace_through_sibling`, with what it keeps of the file `Keep`; renaming and copying only onto a free
// name `rename_free`, `rename_new`, `copy_new`; walking below a folder held open without following a link
// `open_below`, `Folder::below`; a lock held for a process's life `LockFile`; removing a tree without
// following a link `remove_tree`; a scratch file or folder removed however the work ends `Scratch`.
#pragma once

#include <sys/stat.h>

#include <dirent.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/fd.hpp"

namespace base {

// Whether the text holds a NUL byte. The system would take such a path (or argument) only up to the NUL and
// act on another file than the one named, so every function that hands a path to the system refuses it.
bool has_nul(std::string_view text);

// Whether two stat results are of one file: the same device and inode, whatever name each was reached by.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path this process opens to reach exactly what the descriptor holds (a descriptor opened with O_PATH
// included), without walking any other path again: whatever has been renamed, removed or swapped for a link
// since, the system goes straight to that file or folder. A name joined to it is looked up in the very
// folder the descriptor holds. Good for as long as the descriptor stays open, and in this process only.
std::filesystem::path through(int fd);

// A regular file open for reading, with what fstat said of that same descriptor.
struct RegularFile {
    Fd fd;
    struct stat info;
};

// Opens the path once for reading, links followed: close-on-exec, so no program started meanwhile inherits
// it; non-blocking, so a named pipe or a device put in the file's place cannot hang the open; never as a
// controlling terminal. Then checks on that descriptor that it is a regular file. The system's error number
// when it cannot be opened; EINVAL when the path holds a NUL byte or names no regular file.
std::expected<RegularFile, int> open_regular(const std::filesystem::path& path);

// Up to `most` bytes read on from where the descriptor stands, fewer only where the file ends; the system's
// error number when a read fails.
std::expected<std::string, int> read_up_to(const Fd& fd, std::size_t most);

// `size` bytes of the open file from `offset`, however many reads that takes; nothing when the file ends
// sooner or a read fails.
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size);

// The whole of a regular file opened as `open_regular` does; its error number, or that of a read that failed.
std::expected<std::string, int> read_regular(const std::filesystem::path& path);

// Writes all the bytes to an open file, going on after a short write; the system's error number when a write
// fails (ENOSPC for one that takes nothing).
std::expected<void, int> write_all(int fd, std::string_view bytes);

// A folder open for reading its entries, from one descriptor (close-on-exec, links followed), in the order
// the system yields them; "." and ".." are left out.
class Folder {
public:
    // The system's error number when it cannot be opened (ENOTDIR for what is no folder); EINVAL when the
    // path holds a NUL byte.
    static std::expected<Folder, int> open(const std::filesystem::path& path);
    // The folder reached from the folder open at `root` as `open_below` reaches it: never through a link at
    // any step, so a folder on the way swapped for a link leads nowhere outside.
    static std::expected<Folder, int> below(int root, std::string_view relative);

    struct Entry {
        std::string_view name;  // valid until the next call; a NUL follows it, so `name.data()` is a C text
        unsigned char type;     // DT_DIR, DT_REG, DT_LNK, …; DT_UNKNOWN when the file system does not say
    };
    // The next entry; nothing once they have all been read, or when reading them fails.
    std::optional<Entry> next();

    // The folder's descriptor, for looking at an entry by its name (fstatat, openat).
    int fd() const;

private:
    struct Close {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    explicit Folder(DIR* dir) : dir_(dir) {}
    std::unique_ptr<DIR, Close> dir_;
};

// What stands at `relative` ("a/b/c", or empty for the folder itself) below the folder open at `root`
// (descriptors opened O_PATH included), reached one name at a time and never through a link at any step,
// the last included: ELOOP, or ENOTDIR, where a link or anything but a folder stands on the way. A walk
// below a folder an act holds goes this way, so a subfolder swapped for a link meanwhile never leads it
// outside. Opened with `flags` (O_NOFOLLOW and O_CLOEXEC added; with O_PATH a link at the last name is
// opened as itself, for the caller to look at); EINVAL for a name holding a NUL byte.
std::expected<Fd, int> open_below(int root, std::string_view relative, int flags);

// The system's words for an error number ("No such file or directory").
std::string error_text(int number);

// Flushes a folder's entries to the disk, so that a name made or renamed in it survives a power loss.
std::expected<void, int> sync_folder(const std::filesystem::path& folder);

// Writes the bytes as the whole of the file at `path`, created with mode 0666 before the umask or truncated
// when it is there (a link there is never followed: ELOOP), and flushes it to the disk. The system's error
// number when a step fails; what was written by then stays, for the caller to remove.
std::expected<void, int> write_whole(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes as a new file at `path`, made only while nothing is there (a link there counts): EEXIST
// when something is, so a file made there meanwhile, by another act or another program, is never replaced.
// The bytes go first to a hidden file beside it (mode 0666 before the umask), flushed, which then takes the
// name without replacing anything; a reader never finds the new file half written, and on failure nothing is
// left behind.
std::expected<void, int> write_new(const std::filesystem::path& path, std::string_view bytes);

// Where replacing a file went wrong: the step that failed ("written", "made private", "flushed", "put in
// place", "kept its mode", "kept its attributes") and the system's error number.
struct WriteFailure {
    std::string_view step;
    int error = 0;
};

// The first half of replacing a file without ever leaving it torn or readable by others: writes the bytes to
// a new file of mode 0600 beside `file`, under a hidden name of its own, and flushes it to the disk. Its
// path; nothing is left behind when it fails.
std::expected<std::filesystem::path, WriteFailure> write_beside(const std::filesystem::path& file,
                                                                std::string_view bytes);

// The second half: renames the written file over `file`, replacing what was there, and flushes the folder so
// that the change survives a power loss. The written file is removed when the rename fails.
std::expected<void, WriteFailure> put_in_place(const std::filesystem::path& written,
                                               const std::filesystem::path& file);

// The one whole-file write that nobody ever sees half done: `write_beside`, then `put_in_place`. A reader of
// `file`, in this process or another, finds the old bytes or the new, never part of them; the new file is
// the member's alone (mode 0600). On failure the file is as it was and nothing is left beside it (but for a
// failed flush of the folder, which comes after the new bytes are in place).
std::expected<void, WriteFailure> replace_file(const std::filesystem::path& file, std::string_view bytes);

// A scratch file or folder, removed with all it holds however the work that made it ends: whatever a program
// left there, finished or not, is gone before the act answers. A move hands it on to the new holder.
class Scratch {
public:
    explicit Scratch(std::filesystem::path path) : path_(std::move(path)) {}
    ~Scratch();
    Scratch(Scratch&& other) noexcept;
    Scratch& operator=(Scratch&& other) noexcept;

    const std::filesystem::path& path() const { return path_; }

private:
    void remove();
    std::filesystem::path path_;
};

// The hidden sibling a file from elsewhere (a workspace file, an edited document) is written to before it
// takes the file's place: ".{name}.wenlox-{uuid}" in the same folder, a name of its own each time, so that
// two writes of one file never share one (a long name is cut short so the sibling's stays within the
// system's limit).
std::filesystem::path sibling_of(const std::filesystem::path& file);
// Whether a file name is one `sibling_of` gives.
bool is_sibling(std::string_view name);

// What a sibling takes over from the file it replaces. A new file (a workspace file saved) starts afresh;
// a document changed in place keeps what the member set on it: its permission bits (read, write, run for
// owner, group and others) and its extended attributes (tags, where it came from, …).
enum class Keep { nothing, mode_and_attributes };

// A new file for `file` that takes its place in one rename, so that a reader sees the old bytes or the new,
// never part of them. It is written first under the hidden name `sibling` beside it (a name of its own,
// `sibling_of`), made exclusively and not through a link (O_CREAT | O_EXCL | O_NOFOLLOW): whatever stands at
// that name already makes it fail, and is never removed or written through. Its mode is 0666 before the
// umask. With `Keep::mode_and_attributes` it is then given the permission bits and the extended attributes of
// the file as it stands (links followed), or of `kept_from` where the caller holds that file otherwise (a
// path through its descriptor), which must then be there; attributes of a kind only the system may set, or
// that the sibling's file system keeps none of, are left behind. Until it is put in place it can be written
// (and read back) through `fd`; when it ends without having been put in place it is removed, so a write that
// fails or is refused leaves nothing beside the file.
class Sibling {
public:
    static std::expected<Sibling, WriteFailure> make(std::filesystem::path file,
                                                     std::filesystem::path sibling, Keep keep = Keep::nothing,
                                                     const std::filesystem::path& kept_from = {});
    Sibling(Sibling&& other) noexcept;
    Sibling& operator=(Sibling&&) = delete;
    ~Sibling();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return sibling_; }

    // Flushes what was written to the disk, renames the sibling over the file (replacing what is there, a
    // link itself and not what it leads to) and flushes the folder.
    std::expected<void, WriteFailure> put_in_place();
    // The same for a new file: renamed only onto a free name (`rename_free`), so nothing made there meanwhile
    // is replaced (EEXIST, and the sibling is removed).
    std::expected<void, WriteFailure> put_in_place_new();
    // Whether the rename took place: a failure to flush the folder after it leaves the new file in place.
    bool placed() const { return placed_; }

private:
    Sibling(std::filesystem::path file, std::filesystem::path sibling, Fd fd);
    static std::expected<void, WriteFailure> keep_from(const std::filesystem::path& file, int target);
    std::expected<void, WriteFailure> place(bool replacing);
    std::filesystem::path file_;
    std::filesystem::path sibling_;
    Fd fd_;
    bool placed_ = false;
};

// The whole hidden-sibling write for bytes at hand: `sibling_of(file)` made as above, written, flushed and
// renamed over `file`.
std::expected<void, WriteFailure> replace_through_sibling(const std::filesystem::path& file,
                                                          std::string_view bytes);

// Renames the entry `from` of the folder open at `from_folder` to `to` in the folder open at `to_folder` only
// while nothing stands at `to` (a link there counts): EEXIST when something does, so a file made there after
// a caller looked is never replaced. Where the file system refuses to be asked that (FUSE, NFS and CIFS
// folders on Linux refuse rename's flags), a file takes its new name as a second name, which the system
// gives only where none is, and then loses the old one; a folder, and a file where the file system makes no
// second names, are renamed once a look finds the place free, so that only what is made there in that moment
// could be replaced (for a folder, nothing but an empty folder). `AT_FDCWD` takes the names as paths.
std::expected<void, int> rename_free(int from_folder, const char* from, int to_folder, const char* to);

// `rename_free` of two paths.
std::expected<void, int> rename_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the regular file `from` (not through a link at its last name) to the new file `to`, made
// exclusively and not through a link, with the source's permission bits (before the umask), as `copy_data`
// copies: a sparse file stays sparse, and a copy the volume has no room for is refused before it begins. EEXIST
// when something is at `to` already; on any other failure the new file is removed again.
std::expected<void, int> copy_new(const std::filesystem::path& from, const std::filesystem::path& to);
// The same from a regular file already open (read from its start).
std::expected<void, int> copy_new(const RegularFile& from, const std::filesystem::path& to);
// The same into the new entry `name` of the folder open at `folder`.
std::expected<void, int> copy_new(const RegularFile& from, int folder, const char* name);

// Copies what the regular file open at `from` holds into the empty file open for writing at `to`, as `cp`
// does: the whole in one clone where the volume can share the blocks (a reflink), else only its data, the
// holes between (a sparse file's, a disk image's) left holes, with the file system's own copy where it has
// one. Nothing is written, and the answer is ENOSPC, when the data is larger than the room the volume of `to`
// has left. The system's error number when a step fails (what was written by then stays, for the caller).
std::expected<void, int> copy_data(int from, int to);

// Writes the whole of the file open at `from` (read from its start) over the file open for writing at `to`,
// in place: from its start, then cut to the new length and flushed to the disk. The file keeps its owner,
// group, mode and its other names. `wrote`, when given, is called after each piece written and after the
// cut, so that a caller can note what the file is at each moment. The system's error number when a step fails
// (the file is then torn, for the caller to mend from what it kept).
std::expected<void, int> copy_into(int from, int to, const std::function<void()>& wrote = {});

// What a removal took away: the entries that are no folders, and their sizes together.
struct Removed {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// A lock one process holds at a time, on a file of its own: locked exclusively with `flock` on a descriptor
// kept open (close-on-exec) for as long as this lives, so the system lets it go when the holder ends, however
// it ends. The file holds the holder's process id, for whoever finds the lock taken.
class LockFile {
public:
    // Why the lock was not taken: EWOULDBLOCK when another holds it (with its process id when the file
    // says it), else the system's error number for the file that could not be opened or locked.
    struct NotTaken {
        int error = 0;
        std::optional<long> holder;
    };
    // Takes the lock, making the file (mode 0600) when it is missing; never waits for another holder.
    static std::expected<LockFile, NotTaken> take(const std::filesystem::path& path);
    // The same lock on a folder, which needs nothing written: for a folder where no file can be made. It
    // tells no holder.
    static std::expected<LockFile, NotTaken> take_folder(const std::filesystem::path& folder);

private:
    explicit LockFile(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

// Removes what is at the path: a file or a link as one entry, a folder with everything inside it. A link is
// removed and never followed, neither at the path nor inside the folder, however it is swapped in meanwhile.
// Stops at the first failure; what was removed by then stays removed, and is counted in `removed` when given.
std::expected<void, int> remove_tree(const std::filesystem::path& path, Removed* removed = nullptr);

}  // namespace base
