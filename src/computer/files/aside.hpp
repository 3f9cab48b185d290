// What the file acts set aside for a while, and what a crash leaves of it. A write or a save puts the new
// text in a hidden sibling beside the file before it takes the file's place; a copy, an unpacking or a
// packing is made under a hidden name of its own and takes the copy's name only once it is whole; a write
// into a file the agent may write but does not own keeps the old text in one until the write ends; an erase,
// once the member's sign-off matches, takes its item into a hidden holding folder beside it and deletes it
// there. Each is noted first, in the program's own folder beside its settings, with what lets a start find
// its folder again after a rename (the folder's device and inode), and the note goes once the thing is gone,
// so that whatever a crash, the OOM killer or kill -9 leaves is found at the next start (`settle`): a sibling
// is removed, old text kept aside goes back into its file where the file is as the write in place (or a
// start's own write-back) left it, whatever piece it was cut in (and beside it, under a plain name, where the
// member has changed it since), an item held for an erase not yet confirmed goes back where it was, and a
// holding folder whose erase was confirmed is removed. A folder found by its identity neither where the note
// says nor anywhere below the granted folders (a disk plugged in again under another device number) is
// reached by the path the note gives. Only notes that name a place inside the folders granted now are acted
// on. What the member should know of it is said on standard error and gathered (`Settled`) for one
// notification (`tell`). Earlier versions of the program took the item of every erase aside, unnoted, before
// the member had approved anything; their holding folders are looked for by name below the granted folders
// and in the Trash (`sweep`), and what they hold goes back.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/fd.hpp"

namespace computer::files {

// The notes' folder, beside the settings file.
inline constexpr std::string_view kNotes = "aside";
// A holding folder's name while its erase is checked, once the erase is confirmed, and as earlier versions
// named every one; {} is a new UUID.
inline constexpr std::string_view kHolding = ".wenlox-erasing-{}";
inline constexpr std::string_view kConfirmed = ".wenlox-erased-{}";
inline constexpr std::string_view kEarlierHolding = ".wenlox-erase-{}";

// Said on standard error when an item held aside goes back: where it was in `~/` form, and the name it took
// beside its place when something else stood there.
inline constexpr std::string_view kBackInPlace =
    "[wenlox] {} was held aside by an erase that never ended; it is back in its place\n";
inline constexpr std::string_view kBackBeside =
    "[wenlox] {} was held aside by an erase that never ended; something else stands in its place, so it is "
    "back beside it as {}\n";
// The file in `~/` form.
inline constexpr std::string_view kOldTextBack =
    "[wenlox] {} was being written in place when wenlox ended; its old text is back\n";
// The file in `~/` form and the name its old text took beside it.
inline constexpr std::string_view kOldTextBeside =
    "[wenlox] {} was being written in place when wenlox ended and has changed since; its text from before "
    "wenlox's change is beside it as {}\n";
// What was set aside, in `~/` form, where no note is acted on now: outside the folders granted now, or in a
// folder that is no longer where it was (and was not found below them); the note stays for a later start.
inline constexpr std::string_view kNotGranted =
    "[wenlox] {} was set aside by an act that never ended, outside the folders granted now; it is left where "
    "it is\n";
inline constexpr std::string_view kFolderGone =
    "[wenlox] {} was set aside by an act that never ended, in a folder that has moved and was not found; it "
    "waits there under that name, and wenlox looks for it again at its next start\n";
// What the member is told of the same, one line each in one notification: its title, and a line for each
// thing in `~/` form (an item put back, a file written back or beside which its old text waits, what waits).
inline constexpr std::string_view kToldTitle = "wenlox ended before it had finished with some files";
inline constexpr std::string_view kToldBackInPlace = "{} is back in its place: its erase never ended.";
// The item, and the name it took beside its place.
inline constexpr std::string_view kToldBackBeside =
    "{} is back beside its place as \u201c{}\u201d: its erase never ended, and something else stands there.";
inline constexpr std::string_view kToldOldTextBack = "{} is as it was before the agent's change.";
// The file, and the name its old text took beside it.
inline constexpr std::string_view kToldOldTextBeside =
    "{} changed after wenlox ended, so its text from before the agent's change is beside it as "
    "\u201c{}\u201d.";
inline constexpr std::string_view kToldNotGranted =
    "{} waits where it is: it was set aside in a folder you no longer grant wenlox.";
inline constexpr std::string_view kToldFolderGone =
    "{} waits where it is: its folder moved and was not found. wenlox looks for it again at its next start.";
// After the most lines one notification gives, how many more there were.
inline constexpr std::size_t kMostToldLines = 6;
inline constexpr std::string_view kToldMore = "And {} more.";
// The notification's identifier: a later start's takes the place of one still shown.
inline constexpr std::string_view kToldIdentifier = "files-set-aside";

// The plain name an item put back takes beside its place when that is taken: its name without its extension,
// then the extension; from the second try on, the try's number too.
inline constexpr std::string_view kPutBackName = "{} (put back){}";
inline constexpr std::string_view kPutBackNameAgain = "{} (put back {}){}";
// The plain name old text kept aside takes beside its file when the file changed after the crash; the same
// way.
inline constexpr std::string_view kBeforeChangeName = "{} (before the agent's change){}";
inline constexpr std::string_view kBeforeChangeNameAgain = "{} (before the agent's change {}){}";

// What is set aside.
enum class Aside {
    sibling,  // a new text beside its file, or a copy not yet whole: removed
    kept,     // the old text of a file written in place: written back into the file
    holding,  // an erase's holding folder: its item goes back, or the folder goes once the erase was confirmed
};

// What the member is told of one start's settling, gathered from the threads that settle (the start, what
// runs beside the first acts, the look for earlier holding folders) for one notification.
class Settled {
public:
    // A line of the member's, in the order the things were settled.
    void add(std::string line);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Tells the member what the lines say in one notification through the desktop's notification service
// (`kToldTitle`, a line each, at most `kMostToldLines` and then how many more); nothing when there are none.
void tell(const Settled& settled);

// Where notes are kept from now on: start-up sets the folder beside the settings. Until then (a test of one
// act alone) nothing is noted.
void note_in(std::filesystem::path folder);

// The note of one thing set aside, kept for as long as this lives: made before the thing is, and removed
// when this ends, so it is declared before whatever makes and removes the thing.
class Noted {
public:
    // What a note of old text kept aside (`Aside::kept`) says besides: what the file written in place is as
    // the write begins (its metadata), noted again at each step (`now`); the size of the kept copy of its old
    // text; and the name of the sibling beside it that holds the new text being written, which a start
    // reads to know the file by its bytes when a crash cut a step short.
    struct InPlace {
        struct stat file;
        std::uint64_t kept_size = 0;
        std::string new_text;
    };

    // Notes that `thing` (a full path), in the folder open at `folder`, is set aside for `item` (the full
    // path of the member's file or folder it belongs to); old text kept aside, with what `in_place` says. A
    // note that cannot be written is let go: the act goes on all the same.
    Noted(Aside kind, int folder, const std::filesystem::path& thing, const std::filesystem::path& item,
          const InPlace* in_place = nullptr);
    ~Noted();
    Noted(Noted&& other) noexcept;
    Noted& operator=(Noted&&) = delete;

    // Notes what the file written in place is now: a start writes the old text back only into the file just
    // as the write left it.
    void now(const struct stat& file);
    // Leaves the note for the next start, when the thing could not be settled here.
    void keep();

private:
    std::filesystem::path note_;
    base::Fd fd_;
    std::size_t state_at_ = 0;
};

// Where notes may be acted on: the folders granted now (as the settings hold them), and the Trash's folders
// that the Trash ledger names (where an item the agent trashed is erased from).
struct Reach {
    std::vector<std::string> granted;
    std::vector<std::filesystem::path> trash_folders;
};

// The most entries and the longest time one look below the granted folders takes: for the holding folders
// earlier versions left, and for the folders of notes that moved.
inline constexpr std::uint64_t kMostSwept = 200'000;
inline constexpr base::Duration kLongestSweep = std::chrono::seconds{10};

// Settles the notes left in the folder by an earlier run, each thing reached from the root without
// following a link and acted on only when its name is one the program gives and the place it belongs to lies
// within `reach`; what the member should know is said on standard error and added to `settled`. Called at
// start-up, before any act runs: what must be settled before an act may meet it (items put back, old text
// back in its file, what is half written removed) is settled before it returns; what only takes time and
// that no act meets (what is left of a confirmed erase, a copy's hidden folder, the folders of notes that
// moved, looked for below the granted folders within the limits above) is handed back, to run beside the
// acts, `settled` outliving it. The new text of a write in place stays for as long as the note of its old
// text does. A note whose thing cannot be settled stays for the next start.
std::function<void()> settle(const std::filesystem::path& notes, const Reach& reach, base::Clock& clock,
                             Settled& settled);

// Looks for the holding folders earlier versions left: breadth first below each of `walked` (the granted
// folders; hidden folders and the private places of ~/Library passed by) and among the entries of each of
// `trash_folders` alone, following no link and within the limits; what each holds goes back beside it. Once
// a look has seen everything, a mark in the notes' folder spares later starts the look. What went back is
// said, and added to `settled`.
void sweep(const std::filesystem::path& notes, const std::vector<std::filesystem::path>& walked,
           const std::vector<std::filesystem::path>& trash_folders, base::Clock& clock, Settled& settled);

// Renames the entry `name` of the folder open at `holding` back into the folder open at `folder`, never over
// anything: under its own name while that is free, else under the first free plain name beside it
// (`kPutBackName`). The name it took, or the system's error number.
std::expected<std::string, int> put_back(int holding, int folder, const std::string& name);

}  // namespace computer::files
