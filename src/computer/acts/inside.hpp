// The path guard. Every path an act or the member's file browser names passes through it before anything is
// read or changed: it becomes one full, resolved path, accepted only inside a folder the member granted,
// never hidden and never in the private data apps keep in ~/Library (the cloud folders there excepted).
// An act that goes on to use the place holds it (`hold`), so that what it uses is what was checked.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/hook.hpp"

namespace computer::acts {

// The refusals; {} first is the path as written, trimmed.
inline constexpr std::string_view kNoPath =
    "No path given \u2014 write it from their home, like ~/Documents/Clients/notes.txt.";
inline constexpr std::string_view kNulInPath = "A path may not hold a NUL character.";
inline constexpr std::string_view kNotFull =
    "{} is not a full path \u2014 write it from their home, like ~/Documents/\u2026";
inline constexpr std::string_view kNotReachable = "{} is not reachable.";
inline constexpr std::string_view kStepsOut = "A path may not step out with `..`.";
// Framed `never`; {} second is "Library".
inline constexpr std::string_view kPrivate = "{} is in ~/{}, which the agent never uses.";
// Framed `never`.
inline constexpr std::string_view kHidden = "{} is a hidden file or folder, which the agent never uses.";
// {} second is the archive in `~/` form.
inline constexpr std::string_view kInArchive =
    "{} is inside the archive {}: List it, Read an entry, or Copy the archive or an entry to a folder to "
    "unpack it. Nothing inside an archive is changed.";
inline constexpr std::string_view kMissing = "{} does not exist.";
// Framed `not_granted`; {} second is the granted folders in `~/` form, joined by ", ".
inline constexpr std::string_view kOutside =
    "{} is outside the folders they granted you ({}). Ask them to add it in wenlox's Settings (This "
    "computer).";
// The place kept changing between the check and its opening (a folder on the way swapped for a link, again
// and again).
inline constexpr std::string_view kChanging = "{} changed while it was being checked. Try again.";

// The full, resolved path for `text` (as the agent or the page wrote it; "~" and "~/…" are the home folder),
// or the refusal, reason-framed where it has a code. `granted` is the settings' folder list as stored; each
// folder covers what lies below it as stored and as its links resolve (a folder granted through a link).
// `must_exist` is set for what the act reads or uses, and clear for what it may create (the target of a
// write, a destination, a new folder): then a missing place inside a granted folder is accepted, though not
// inside a zip archive, and a symbolic link that leads nowhere is not a missing place.
std::expected<std::filesystem::path, std::string> inside(const std::vector<std::string>& granted,
                                                         std::string_view text, bool must_exist);

// A place the guard accepted, held open: opened once, component by component from the root, following no
// link on the way (the accepted path has none left), so that whatever the act does next is done with what
// was checked, however the path is changed meanwhile: a file swapped for a link to one outside the grant, or
// a folder on the way moved or replaced. An act takes the file's state (`file_state`, witness.hpp), its
// bytes (`open`) and what it hands to another program from what is held, never from the path again:
//   - `at()` is a path this process opens to reach exactly what was held: for a library that takes a path,
//     for a folder's entries (`at() / name`), and for a copy made for another program;
//   - `named()` reaches the place by its name in the folder that holds it: for making, replacing, renaming
//     or removing the entry itself, and for opens that must not follow a link put at the name;
//   - `fd()`, `folder()` and `names()` are the same for the system's own calls (openat, renameat, unlinkat,
//     fchdir), and `make_folders` makes the folders a new place still lacks, each without following a link;
//   - `still()` tells whether the path leads to it still, where only the path itself can be handed on (an
//     app that opens a document by its name).
class Held {
public:
    Held(Held&&) = default;
    Held& operator=(Held&&) = default;

    // The full, resolved path the guard accepted: what answers, the witness and the read map name.
    const std::filesystem::path& path() const { return path_; }
    // Whether something stood at the path when it was held.
    bool exists() const { return item_.open(); }
    // What stood there, as it was when it was held (only when it exists).
    const struct stat& info() const { return info_; }
    bool is_folder() const { return exists() && S_ISDIR(info_.st_mode); }
    bool is_file() const { return exists() && S_ISREG(info_.st_mode); }

    // Its descriptor (O_PATH), -1 when nothing stood there.
    int fd() const { return item_.get(); }
    // The descriptor (O_PATH) of the folder the names below lead from: the place's own folder when it
    // exists, else the nearest folder on the way that did.
    int folder() const { return folder_.get(); }
    // The names from `folder()` to the place: its own name when it exists, the missing folders' too when not.
    const std::vector<std::string>& names() const { return names_; }

    // A path to what was held, through its descriptor; for a place that did not exist, its names below the
    // folder held.
    std::filesystem::path at() const;
    // A path to the place by its name in the folder held.
    std::filesystem::path named() const;

    // The file opened for reading from what was held (as `base::open_regular` opens): ENOENT when nothing
    // stood there, EINVAL when it is no regular file.
    std::expected<base::RegularFile, int> open() const;

    // What stands at the place's name in the folder held now (a file the act wrote there since, say), opened
    // as `open` opens but never through a link at the name (ELOOP).
    std::expected<base::RegularFile, int> open_now() const;

    // Whether the path, walked again without following a link, leads to the very file or folder held (for
    // a place that did not exist, to the folder held above it).
    bool still() const;

    // Whether its name in the folder held still names the very file, folder or link held: the look an act
    // takes right before it renames or removes the entry itself.
    bool at_its_name() const;

    // Makes the folders the place still lacks above it, and with `itself` the place too as a folder, each
    // made and entered without following a link, and holds the new folder; the system's error number.
    std::expected<void, int> make_folders(bool itself);

    // The entry `name` of the folder held, held as itself: a link there is the link, never what it leads
    // to. Its path is this one's joined with the name. The system's error number when nothing is there (or
    // this is no folder held).
    std::expected<Held, int> entry(std::string_view name) const;

private:
    friend std::expected<Held, std::string> hold(const std::vector<std::string>&, std::string_view, bool);
    Held() = default;

    std::filesystem::path path_;
    base::Fd folder_;
    std::vector<std::string> names_;
    base::Fd item_;
    struct stat info_ {};
};

// The guard's check, then the place held: what `inside` accepts, opened as `Held` says. When the path changes
// between the check and the opening, the check is made again (a link now on the way is judged by where it
// leads), and after a few turns refused with `kChanging`.
std::expected<Held, std::string> hold(const std::vector<std::string>& granted, std::string_view text,
                                      bool must_exist);

// A file an act hands on to a library, a media worker or another program: the file the path guard held, or a
// file at a path of wenlox's own (a copy it made in its scratch, which nobody else writes). Every module that
// waits its turn (for a worker's place, for LibreOffice, for the mail store) keeps this until it uses the
// file, and reaches its bytes only through `at()` or `shared()`, which lead to what was held however the path
// has changed since: never through the path again. A held file must outlive what is handed it.
class Handed {
public:
    // The file the guard held.
    Handed(const Held& held) : held_(&held), path_(held.path()) {}
    // A file at a path of wenlox's own.
    static Handed own(std::filesystem::path path) { return Handed{std::move(path)}; }

    // What the file is called: in answers and the witness, and what its kind is told by.
    const std::filesystem::path& path() const { return path_; }
    // A path this process opens to reach its bytes (`Held::at`, or the path of wenlox's own).
    std::filesystem::path at() const;
    // The same for another process of the member's (a program this one starts, a media worker): the held
    // file through this process's descriptor, which stays open for as long as the held file lives.
    std::filesystem::path shared() const;
    // The file opened for reading (`Held::open`, or `base::open_regular` of the path of wenlox's own).
    std::expected<base::RegularFile, int> open() const;
    // The held file, when it is one.
    const Held* held() const { return held_; }

private:
    explicit Handed(std::filesystem::path path) : path_(std::move(path)) {}
    const Held* held_ = nullptr;
    std::filesystem::path path_;
};

// The path itself, for a program of its own that can open the place only by its name (an app the member
// sees, the file manager, the Trash, the system's store of versions), handed it right after this with no wait
// between: once `still()` says the path leads to what was held; the refusal (`kChanging`, the path in `~/`
// form) otherwise. A file of wenlox's own is handed by its path. Anything that waits its turn first is handed
// the file itself (`Handed`), never this.
std::expected<std::filesystem::path, std::string> by_name(const Handed& file);

// Called with each path the guard accepts, once the place is held (by `hold`) and before the act uses it.
// Nothing is installed in the program; a test installs a body that changes the file there meanwhile.
extern base::Hook<void(const std::filesystem::path&)> accepted;

// Whether a full path lies in the private part of `home`/Library: everything there but the cloud-storage
// folders, iCloud Drive and the apps' own Documents folders in iCloud.
bool private_place(const std::filesystem::path& home, const std::filesystem::path& path);

// The last component of a path as text (bytes that are not UTF-8 become U+FFFD); empty when there is none
// ("/", or a path ending in "..").
std::string leaf_of(const std::filesystem::path& path);

}  // namespace computer::acts
