// The small system services the agent asks of the Mac: the Trash, the screen lock, App Nap, the Accessibility
// prompt and whether a path lies on another volume.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mac/trash.hpp"

namespace computer::platform::mac {

// The item is in the Trash, but callers that record where it went cannot: they treat this as a failure.
inline constexpr std::string_view kTrashedSomewhere = "It went to the Trash, and macOS did not say where.";
// The system refused the move without saying why.
inline constexpr std::string_view kNotTrashed = "It could not be moved to the Trash.";
// What the system shows for the program's declining of App Nap.
inline constexpr std::string_view kNapReason = "wenlox keeps its connection while it works behind other apps";

// Moves the item to the member's Trash: its new path there, or why not (the system's own words, else one of
// the two texts above). `item` is its full path; `at`, when given, reaches the very item (a path through a
// descriptor the caller holds) and is what moves.
std::expected<std::filesystem::path, std::string> trash(const std::filesystem::path& item,
                                                        const std::filesystem::path& at = {});
// What the Trash wrote down of the item at `path` in it (where it came from, when it went); none when
// nothing.
std::optional<::mac::Trash::Record> trash_record(const std::filesystem::path& path);
// Tells the Trash that the item at `path` has left it (put back, or deleted for good).
void left_the_trash(const std::filesystem::path& path);
// Where the item that came from `item`, told by its device and inode, lies in the Trash; none when it is not
// there.
std::optional<std::filesystem::path> found_in_the_trash(const std::filesystem::path& item, std::uint64_t device,
                                                        std::uint64_t inode);
// The same move for callers that need no location: nothing when it went (a move the system made without
// saying where included), why not otherwise.
std::optional<std::string> to_the_trash(const std::filesystem::path& item);

// Whether the screen is locked; nothing when the system does not say, so that the presence report leaves it
// out.
std::optional<bool> locked();
// Keeps the system from napping the program for the rest of its life; the agent's start-up calls it once.
void decline_nap();
// Makes the system show its Accessibility prompt for this program (and list it in the Accessibility pane);
// the answer comes later, through the permission check.
void ask_trusted();

// Whether the path lies on another volume: below a volume's folder in "/Volumes" ("/Volumes/Disk/a.txt"),
// compared component by component; "/Volumes" itself and a volume's own folder are not.
bool a_volume(std::string_view path);

}  // namespace computer::platform::mac
