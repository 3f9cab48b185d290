// An unpacked release of this build: a folder the member may write that holds the program, its modules, its
// companion programs and resources, and the manifest `release.json` that marks it as one. A package (a gzip
// tar, made by scripts/package) is unpacked into a new folder beside it, and swapped in with renames: the
// program replaces itself only there, and a failure at any step leaves the folder as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell::release {

// The manifest at a release's top.
inline constexpr std::string_view kManifest = "release.json";

// The most a package unpacks to, in bytes and in entries.
inline constexpr std::uint64_t kMostUnpacked = 2ull << 30;
inline constexpr std::size_t kMostEntries = 20'000;

// The refusals of a package's entry; {} is the entry's name.
inline constexpr std::string_view kEscapes = "the package's entry {} would lie outside the release";
inline constexpr std::string_view kLinksOut = "the package's link {} leads outside the release";
inline constexpr std::string_view kOtherKind =
    "the package's entry {} is a device, a pipe or a hard link, which a release never holds";
inline constexpr std::string_view kSetsUser = "the package's entry {} would run as its owner or group";
inline constexpr std::string_view kTwice = "the package holds {} twice";
// The package as a whole.
inline constexpr std::string_view kNotATar = "the package is not a gzip tar archive";
inline constexpr std::string_view kTooLarge = "the package unpacks to more than a release may";
// {} is the program's file name.
inline constexpr std::string_view kNoProgram = "the package holds no manifest and program {}";
// {} is the step and the system's words.
inline constexpr std::string_view kFailed = "the update could not be installed ({})";

// Where the program lies is not a release it may replace: a copy the system installed, or a build's folder.
inline constexpr std::string_view kNotReplaceable =
    "This wenlox was not installed from its own package into a folder of yours, so it cannot replace "
    "itself: update it as it was installed (with the system's package manager).";

// Renames `from` to `to` (with renameat2's flags); the system's error number, or 0.
using Rename =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags)>;
// The system's own.
int system_rename(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags);

// Unpacks the gzip tar read through `package` (from its start) into the empty folder open at `into`: folders,
// regular files and links that stay inside, each made anew and never through a link; permission bits kept
// but for set-user and set-group bits, which refuse the package, as do entries that would lie outside,
// devices, pipes and hard links, a name twice, and more than `most` bytes. What was unpacked before a
// refusal stays, for the caller to remove.
std::expected<void, std::string> unpack(int package, int into, std::uint64_t most = kMostUnpacked);

// Whether `folder` is a release this process may replace: it holds the manifest, it and the folder it lies
// in are real folders of this user's it may write. `kNotReplaceable` when not.
std::expected<void, std::string> replaceable(const std::filesystem::path& folder);

// Installs the package over the release at `folder`: unpacked into a new folder beside it, which must hold
// the manifest and the program file `program`, then swapped with `folder` (exchanged at once where the file
// system can, else by two renames, the first undone when the second fails); the old release is removed
// afterwards. On failure `folder` is as it was and nothing new is left beside it.
std::expected<void, std::string> install(int package, const std::filesystem::path& folder,
                                         std::string_view program, const Rename& rename = system_rename,
                                         std::uint64_t most = kMostUnpacked);

}  // namespace shell::release
