// What the file acts set aside for a while, and what a crash leaves of it. A write or a save puts the new text
// in a hidden sibling beside the file before it takes the file's place; a write into a file the agent may
// write but does not own keeps the old text in one until the write ends; an erase, once the member's sign-off
// matches, takes its item into a hidden holding folder beside it and deletes it there. Each is noted first, in
// the program's own folder beside its settings, and the note goes once the thing is gone, so that whatever a
// crash, the OOM killer or kill -9 leaves is found at the next start (`settle`): a sibling is removed, old
// text kept aside goes back into its file, an item held for an erase not yet confirmed goes back where it
// was, and a holding folder whose erase was confirmed is removed. Earlier versions of the program took the
// item of every erase aside, unnoted, before the member had approved anything; their holding folders are
// looked for by name below the granted folders and in the Trash (`sweep`), and what they hold goes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"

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
// The plain name an item put back takes beside its place when that is taken: its name without its extension,
// then the extension; from the second try on, the try's number too.
inline constexpr std::string_view kPutBackName = "{} (put back){}";
inline constexpr std::string_view kPutBackNameAgain = "{} (put back {}){}";

// What is set aside.
enum class Aside {
    sibling,  // a new text beside its file: removed
    kept,     // the old text of a file written in place: written back into the file
    holding,  // an erase's holding folder: its item goes back, or the folder goes once the erase was confirmed
};

// Where notes are kept from now on: start-up sets the folder beside the settings. Until then (a test of one
// act alone) nothing is noted.
void note_in(std::filesystem::path folder);

// The note of one thing set aside, kept for as long as this lives: made before the thing is, and removed
// when this ends, so it is declared before whatever makes and removes the thing.
class Noted {
public:
    // Notes that `thing` (a full path) is set aside for `item` (the full path of the member's file or folder
    // it belongs to). A note that cannot be written is let go: the act goes on all the same.
    Noted(Aside kind, const std::filesystem::path& thing, const std::filesystem::path& item);
    ~Noted();
    Noted(Noted&& other) noexcept;
    // Leaves the note for the next start, when the thing could not be settled here.
    void keep() { note_.clear(); }
    Noted& operator=(Noted&&) = delete;

private:
    std::filesystem::path note_;
};

// Settles every note left in the folder, each thing reached from the root without following a link and acted
// on only when its name is one the program gives; what the member should know is said on standard error.
// Called at start-up, before any act runs.
void settle(const std::filesystem::path& notes);

// The most entries and the longest time one look for earlier holding folders takes.
inline constexpr std::uint64_t kMostSwept = 200'000;
inline constexpr base::Duration kLongestSweep = std::chrono::seconds{10};

// Looks for the holding folders earlier versions left: breadth first below each of `walked` (the granted
// folders; hidden folders and the private places of ~/Library passed by) and among the entries of each of
// `trash_folders` alone, following no link and within the limits; what each holds goes back beside it. Once
// a look has seen everything, a mark in the notes' folder spares later starts the look.
void sweep(const std::filesystem::path& notes, const std::vector<std::filesystem::path>& walked,
           const std::vector<std::filesystem::path>& trash_folders, base::Clock& clock);

// Renames the entry `name` of the folder open at `holding` back into the folder open at `folder`, never over
// anything: under its own name while that is free, else under the first free plain name beside it
// (`kPutBackName`). The name it took, or the system's error number.
std::expected<std::string, int> put_back(int holding, int folder, const std::string& name);

}  // namespace computer::files
