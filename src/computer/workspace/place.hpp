// Workspace files in their workspace's Finder place: the service says where a file lies, the answer is mapped
// into the place's local folder, the location is told to fetch changes, and the local copy is awaited. Beside
// it, the rules for which workspace files are opened from the place and which apps edit a kind where it lies.
// Nothing is kept between calls; several lookups may run at once.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/core/config.hpp"
#include "computer/workspace/edit_in_office.hpp"

namespace computer::finder {
class Finder;
}

namespace computer::workspace {

using namespace std::chrono_literals;

// Where the service says a workspace file lies.
inline constexpr std::string_view kEntryPath = "/api/executor/entry";
// The entry request may take this long; the service may have to look the file up first.
inline constexpr auto kEntryLimit = 120s;
// How long the local copy is awaited once the location was told to fetch, and how often it is looked for.
inline constexpr auto kArrival = 8s;
inline constexpr auto kLookEvery = 400ms;

inline constexpr std::string_view kEntryUnreachable = "wenlox could not be reached.";
inline constexpr std::string_view kNotInThePlace =
    "This file is not in the workspace's place on this computer, so wenlox shows it.";
// {} is the answer's status.
inline constexpr std::string_view kEntryRefused = "wenlox refused ({}).";
inline constexpr std::string_view kUnreadable = "wenlox's answer could not be read.";
// A Linux desktop shows the workspace as a folder in its file manager, and the settings are wenlox's own.
inline constexpr base::Worded kNoLocations{
    .on_mac = "This workspace is not in Finder on this computer yet \u2014 turn it on in Settings \u2192 "
              "Desktop app, then click Enable in Finder.",
    .on_linux = "This workspace is not in the file manager on this computer yet \u2014 turn it on in "
                "wenlox's Settings \u2192 Desktop app."};
inline constexpr std::string_view kNoLocation = kNoLocations.here();
inline constexpr std::string_view kNotThisKind =
    "wenlox opens documents, pictures, sound and film on this computer \u2014 not this kind of file.";
inline constexpr std::string_view kNotYet =
    "It has not reached this computer yet \u2014 try again in a moment.";

// The role an app's bundle declares for a kind it edits.
inline constexpr std::string_view kEditor = "Editor";

// The client of the entry request, with `kEntryLimit`.
const base::http::Client& client();

// Maps a workspace-relative path into a place's folder; nothing when it may not be reached there.
using Map = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& root,
                                                               std::string_view path)>;

// The local file of a workspace file: asks the service where `path` lies (`workspace` is sent as the
// workspace the caller means, empty when none), finds the answered workspace's place, maps the answered path
// into it with `map`, tells the location to fetch changes and waits for the file to be there. Blocks.
std::expected<std::filesystem::path, acts::No> placed(const Pairing& pairing, finder::Finder& finder,
                                                      std::string_view workspace, std::string_view path,
                                                      const Map& map,
                                                      base::Clock& clock = base::system_clock());

// `placed` for opening: only files that are opened from the place (`in_the_place`).
std::expected<std::filesystem::path, acts::No> local_of(const Pairing& pairing, finder::Finder& finder,
                                                        std::string_view workspace, std::string_view path,
                                                        base::Clock& clock = base::system_clock());

// Whether a workspace file is opened from the place: it stays inside it, its kind neither acts when opened
// nor is a Keynote, Pages or Numbers document (which their apps rewrite whole), and its name does not begin
// with "_" (the workspace's own drafts).
bool opens(std::string_view path);

// `where_in_the_place` for a file that `opens`, else nothing.
std::optional<std::filesystem::path> in_the_place(const std::filesystem::path& root, std::string_view path);

// Whether one of an app's roles for a kind is exactly `kEditor`.
bool in_place(const std::vector<std::string>& roles);

// The apps that open the path's kind, the default app first, each {app, name, in_place}: `in_place` when the
// app declares itself an editor of the kind and would not open it as a converted copy. Empty for a kind
// never opened from the place.
base::Json openers_for(std::string_view path);

}  // namespace computer::workspace
