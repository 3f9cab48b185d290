// The Finder locations' steps that lean on the Mac: whether this Mac and the bundle support the locations,
// asking the finder tool for them or making them equal to a list, signalling one, the workspace documents
// open in running apps, and carrying workspace files out of a window by a drag.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/threads.hpp"
#include "mac/dragging.hpp"

namespace computer::finder::mac {

// How long one run of the finder tool may take (it bounds its own waits well below this), and `sw_vers`.
inline constexpr std::chrono::seconds kToolLimit{30};
inline constexpr std::chrono::seconds kVersionLimit{5};
// The locations need this macOS or later.
inline constexpr std::uint32_t kFirstMajor = 12;

// The major version in what `sw_vers -productVersion` printed: the text (trimmed) before its first ".", a
// decimal of 32 bits with at most one leading "+"; nothing for anything else.
std::optional<std::uint32_t> major_version(std::string_view printed);

// The device this build's locations are mounted through.
inline constexpr std::string_view kFuseDevice = "/dev/fuse";

// The finder tool when the locations are supported here: `wenlox-finder` beside the executable, and either
// this build's host of the locations (`wenlox-files` beside it too) with FUSE (the device and `fusermount3`),
// or the File Provider extension in the bundle (`PlugIns/wenloxFiles.appex` in `Contents`) and macOS 12 or
// later. Worked out at the first call and kept for the run.
std::optional<std::filesystem::path> helper();
// The same worked out now, for each call.
std::optional<std::filesystem::path> helper_now(const std::filesystem::path& fuse_device = kFuseDevice);

// The "locations" array of a tool's answer, copied; nothing when there is none.
std::optional<std::vector<base::Json>> locations_of(const std::optional<base::Json>& answer);

// Without a tool nothing. With a list of workspaces, makes the locations equal to it (`sync`), else asks
// for them (`status`); the locations the tool then reports, or nothing. Blocks.
std::optional<std::vector<base::Json>> hold(const std::optional<std::filesystem::path>& tool,
                                            const std::optional<std::vector<base::Json>>& wanted);

// Tells the system that a workspace's files changed, so that Finder asks for them again; what the tool says
// is not looked at, and without a tool nothing runs. Blocks.
void tell_now(const std::optional<std::filesystem::path>& tool, std::string_view workspace);

// The documents open in running apps that lie in a workspace's location (below a folder whose name begins
// with "wenlox-" in ~/Library/CloudStorage): the app's name and the document's path, in the order of the
// apps and then of their windows, repeats kept. Blocks: every app is asked for up to 1 second.
std::vector<std::pair<std::string, std::filesystem::path>> open_in_place();

// ---- Drags of workspace files out of a window ------------------------------------------------------------

// How a drag ended, as the page hears it.
inline constexpr std::string_view kCopied = "copied";
inline constexpr std::string_view kMoved = "moved";
inline constexpr std::string_view kNone = "none";

// What the drag offers: a copy where the drop leaves the program, a copy or a move inside it.
unsigned allowed(::mac::Dragging::Context context);

// The drag's end: the word for the operation goes to the waiting command, if one waits.
void ended(unsigned operation);

// On the main thread: begins the drag of the files from the page window. When it does not begin, the waiting
// command is released without a word.
void carry(std::string_view window, const std::vector<std::filesystem::path>& files);

// The one place where a drag's waiting command leaves its sender: at most one drag waits at a time.
class Slot {
public:
    // A fresh channel for a new drag; a sender still here from an earlier drag is dropped, so that drag's
    // waiter is released without a word.
    base::Receiver<std::string> arm();
    // Takes the sender out, leaving the slot empty.
    std::optional<base::Sender<std::string>> take();

private:
    std::mutex mutex_;
    std::optional<base::Sender<std::string>> sender_;  // under mutex_
};

extern Slot ENDED;

}  // namespace computer::finder::mac
