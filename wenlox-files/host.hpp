// wenlox-files: the host of the File Provider extension's library on this build. One runs for each
// workspace's location, started by the domain manager (mac/linux/file_provider.cpp), and serves the workspace
// as a FUSE file system mounted at the location's folder, calling the library as the framework would: a
// folder's entries (with their attributes, kept a second) from the enumerators, and an item's attributes from
// `item`; opening a file fetches its contents (`fetchContents`) into the domain's own folder, and reads are
// served from that copy as its bytes arrive (each waiting, within `kFetchWait`, for its own). Each opening
// keeps the copy it opened, whatever happens to the file meanwhile. A close sends what its handle wrote
// (`modifyItem`, `createItem` under its own name alone) and answers how that went; saves of one file go one
// after another; a refused save is the writer's to hear, and the file then reads as the service has it. What
// nobody flushed goes up at the last close; such a save, which nobody waits for, is tried again when refused
// (noted beside its copy, so that a host started after a crash tries on), under a numbered name when its name
// was taken, and put into the folder beside the location's when refused for good. A file put in another's
// place is saved as that file's next version. New files go up hidden or not (".env"), but for the temporaries
// of editors and systems (".~lock.…#", ".….swp", ".goutputstream-…", ".DS_Store"…), which stay here until
// they are renamed, and a new save's temporary (`….tmp`) goes up on its own only once it settled, not put in
// another's place by then;
// what was made here and never went up is put, by its path below the workspace, into a folder beside the
// location's when the host ends, and by the next host when it was killed (each such copy has the record of
// its path beside it; one moved across volumes is named only once it is whole), and said before the copies
// go; the member is told in a notification of whatever goes there. A rename or move is `modifyItem`, unlink
// and rmdir `deleteItem` (rmdir refused while the folder holds a new file not sent yet; an unlink of a file
// whose copy an open handle waits for is answered at once and sent once that copy has begun to come, as the
// service sends nothing of a deleted file: it is noted on the disk meanwhile, for the next host after a
// crash, a rename onto its name and the removal of its folder wait for it, and a refusal brings the name back
// and is told; at the end, whatever is still waiting is sent). Lookups and listings of different folders run
// side by side, and no folder's listing waits for another's. The copies' descriptors are open only while a
// handle is; the copies nobody holds are kept within a budget, the least recently used going first; inodes
// the kernel forgets, and items no listing names any more, are let go. The working set is signalled by
// setting the attribute `mac::locations::kSignalAttribute` on the mount's root, after which the next lookup
// sees the service afresh and what the kernel holds of changed files is dropped.
//
//     wenlox-files <workspace id> <name> <folder>
//
// It prints `mounted` once the folder serves (or `failed: ` and why), then nothing more on standard output;
// on standard error it says what it moved aside from the folder before mounting it, where it put the files
// that never went up, and why it is signed out when the pairing is one this build does not take. The member
// is told in a notification (the desktop's notification server) of what it put aside and of a removal the
// service refused. The folder itself stays unwritable while nothing is
// mounted on it. It ends when the folder is unmounted or it is asked to end (SIGTERM, SIGINT, SIGHUP),
// unmounting it. A stale mount at the folder, left by a host that was killed, is lazily unmounted first.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/clock.hpp"
#include "mac/provider.hpp"
#include "wenloxFiles/api.hpp"

namespace wenlox_files {

inline constexpr std::string_view kUsage = "usage: wenlox-files <workspace id> <name> <folder>";
// How long a read or write waits for the file's contents to come.
inline constexpr base::Duration kFetchWait = std::chrono::seconds{60};
// How long a request may go without a byte moving: short enough that a lost connection soon answers an I/O
// error to the member's file manager; and how long it may take as a whole (a transfer a second more for every
// 64 KiB of it), so that a service that drips its answer never holds the member's programs for longer.
inline constexpr wenloxFiles::ApiLimits kLimits{.session = std::chrono::seconds{20},
                                                .read = std::chrono::seconds{20},
                                                .write = std::chrono::seconds{20},
                                                .total = std::chrono::seconds{60}};
// The threads that take the kernel's requests, each answering at once or handing the work on.
inline constexpr int kWorkers = 4;
// The most the copies of files no handle holds may take on disk; the least recently used go first.
inline constexpr std::uint64_t kCacheBudget = std::uint64_t{512} << 20;
// How long a new file named as a save's temporary (`lu….tmp`) stays here after it is closed before it goes
// up as a file of its own: an office suite renames it over the document at once, and it then goes up as
// that document's next version alone.
inline constexpr base::Duration kSettle = std::chrono::seconds{5};

// What the host says on standard error when it moved what it found in its folder before mounting it, and
// the folder it moved it into (beside the location's, with the location's name; numbered when taken).
inline constexpr std::string_view kStraysMoved =
    "wenlox-files: what was saved in {} while it was not mounted is not in the workspace; it was moved to "
    "{}\n";
// What it says when it ends holding new files that never went up (kept here, or refused), and where it put
// them.
inline constexpr std::string_view kUnsentMoved =
    "wenlox-files: files made in {} that never went up to the workspace were put in {}\n";
// What it says when some of those could not be moved out: they stay among its copies, for the next start.
inline constexpr std::string_view kUnsentStayed =
    "wenlox-files: files made in {} that never went up to the workspace could not be moved out of {}; they "
    "stay there\n";
inline constexpr std::string_view kStraysFolder = "{} (not in the workspace)";
inline constexpr std::string_view kStraysFolderNumbered = "{} (not in the workspace {})";
// What it says when the service refused for good a save nobody waited for (the file's path below the
// workspace, the location's folder, and where the file went).
inline constexpr std::string_view kRefusedMoved =
    "wenlox-files: {} could not be saved in {}; it was put in {}\n";

// What the member is told in a notification of the files put in that folder (by the host's start, its end,
// or a save refused for good): one by its path below the workspace, several by how many, each with the
// location's folder and the folder they went into.
inline constexpr std::string_view kAsideTitle = "Kept on this computer";
inline constexpr std::string_view kAsideOne =
    "“{}” could not be saved in {}. wenlox put it in “{}”, beside that folder.";
inline constexpr std::string_view kAsideSome =
    "{} files could not be saved in {}. wenlox put them in “{}”, beside that folder.";
// And of a file removed here whose deletion the service refused: its path below the workspace, and the
// location's folder, where it shows again.
inline constexpr std::string_view kBackTitle = "Not removed from the workspace";
inline constexpr std::string_view kBackBody =
    "“{}” was removed here, but the workspace keeps it, so it is back in {}.";

// A save nobody waits for (a file's last close after its descriptors closed, a settled temporary) that the
// service refuses is kept here and tried again: after `kRetryFirst`, then after twice as long each time (at
// most `kRetryMost`), `kTries` times in all (across a restart of the host too). Refused for good (not
// permitted, no room, the file gone, or refused each time), it goes into the folder beside the location's.
inline constexpr base::Duration kRetryFirst = std::chrono::seconds{2};
inline constexpr base::Duration kRetryMost = std::chrono::seconds{60};
inline constexpr int kTries = 8;

// The error number a file manager is shown for an error of the library.
int errno_of(const mac::provider::Error& error);

struct Setup {
    // The API origins a pairing may name.
    wenloxFiles::Origins origins = wenloxFiles::apiOrigins();
    base::Clock* clock = &base::system_clock();
    wenloxFiles::ApiLimits limits = kLimits;
    std::uint64_t cache = kCacheBudget;
    base::Duration settle = kSettle;
    base::Duration retry = kRetryFirst;
};

// The whole program; its exit status.
int main(int argc, char** argv, const Setup& setup = {});

}  // namespace wenlox_files
