// An unpacked release of this build: a folder the member may write that holds the program, its modules, its
// companion programs and resources, and the manifest `release.json` that marks it as one. A package (a gzip
// tar, made by scripts/package) is unpacked into a new folder beside it, and swapped in with renames: the
// program replaces itself only there, and a failure at any step leaves the folder as it was. An install cut
// short where nothing can see the failure (the program killed as it installs at a session's end) leaves its
// folders beside the release; they are removed when the program next starts and before the next install.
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
// Why an install failed, in the words the member reads after "could not be installed: " (desktop/update.hpp):
// where the step failed, {} being the system's words; a disk that is full, whatever the step; another install
// found under way beside the same release.
inline constexpr std::string_view kNotMadeBeside = "no folder could be made for it beside wenlox ({})";
inline constexpr std::string_view kNotUnpacked = "its files could not be unpacked beside wenlox ({})";
inline constexpr std::string_view kNotPlaced = "it could not take wenlox's place ({})";
inline constexpr std::string_view kDiskFull = "the disk that holds wenlox is full";
inline constexpr std::string_view kUnderWay = "another install of wenlox is under way";

// What an install makes beside the release at a folder named {}: the new release unpacked (after an
// exchange, the old one, to be removed), and the old one moved aside where the file system cannot exchange.
// Each name ends in a mark of the install's own.
inline constexpr std::string_view kFreshPrefix = ".{}.new-";
inline constexpr std::string_view kOldPrefix = ".{}.old-";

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

// Removes what installs cut short left beside the release at `folder` (the folders named as `kFreshPrefix`
// and `kOldPrefix` say), unless an install is under way there; where one was cut short between its two
// renames and left no release at `folder`, the old release it had moved aside is put back first. Nothing
// where the folder the release lies in is not a real folder of this user's.
void tidy(const std::filesystem::path& folder);

// Installs the package over the release at `folder`: unpacked into a new folder beside it, which must hold
// the manifest and the program file `program`, then swapped with `folder` (exchanged at once where the file
// system can, else by two renames, the first undone when the second fails); the old release is removed
// afterwards. On failure `folder` is as it was and nothing new is left beside it. What earlier installs left
// is removed first (`tidy`), and the install holds the folder the release lies in for as long as it runs:
// another install there meanwhile fails (`kUnderWay`), and a tidy leaves it be.
std::expected<void, std::string> install(int package, const std::filesystem::path& folder,
                                         std::string_view program, const Rename& rename = system_rename,
                                         std::uint64_t most = kMostUnpacked);

}  // namespace shell::release
