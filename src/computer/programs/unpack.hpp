// Turning a fetched or named file into the one program it holds: what the file is, told by its first and
// last bytes; zip and gzip tar archives and disk images unpacked into the job's cache folder; the one app,
// package or program file found there.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/wording.hpp"
#include "computer/acts/inside.hpp"
#include "computer/programs/fetch.hpp"
#include "computer/programs/ready.hpp"

namespace computer::programs {

using namespace std::chrono_literals;

inline constexpr auto kUntarLimit = 600s;
inline constexpr auto kAttachLimit = 180s;
inline constexpr auto kCopyOffLimit = 900s;
inline constexpr auto kDetachLimit = 60s;

// Every refusal of `unpack`, framed `never`: the reason, then where the file stands.
inline constexpr std::string_view kNotPlaced =
    "Nothing was installed: {}, so wenlox does not place it. {}. Say so in a line.";
// The reasons.
inline constexpr std::string_view kNotAProgram = "it is not an app, an installer or a signed program file";
inline constexpr std::string_view kZipWouldNotOpen = "the zip would not open";
inline constexpr std::string_view kArchiveWouldNotOpen = "the archive would not open";
inline constexpr base::Worded kForWindowsWorded{
    .on_mac = "it is a Windows installer, not a Mac's",
    .on_linux = "it is a Windows installer, which this computer does not run"};
inline constexpr std::string_view kForWindows = kForWindowsWorded.here();
inline constexpr std::string_view kImageWouldNotOpen =
    "the disk image would not open \u2014 it may show a licence only the member can accept";
inline constexpr std::string_view kImageNotCopied = "what was on the disk image could not be copied";
inline constexpr std::string_view kNothingUsable = "it holds no app, installer or signed program file";
// A Linux program file (ELF) is placed only as its maker's own download, never out of an archive.
inline constexpr std::string_view kLinuxProgramInside =
    "it holds a Linux program file, which wenlox places only as its maker's own download, never out of an "
    "archive";
inline constexpr std::string_view kMoreThanOne =
    "it holds more than one program, and which one is the member's to say";
// {} is the most in words.
inline constexpr std::string_view kUnpacksTooLarge = "it would unpack to more than {}";
inline constexpr std::string_view kHoldsDevices = "it holds devices or named pipes, which no program needs";
// Where a refused file stands, without the full stop the caller's sentence adds.
inline constexpr std::string_view kDownloadItThemselves = "They can download it themselves if they trust it";
inline constexpr std::string_view kFileStays = "The file stays at {}";

// Where the file stands once wenlox has refused it: a download in the program cache is the member's to fetch
// again, a file of theirs stays where it is (shown in ~/ form).
std::string stands(const std::filesystem::path& file);

// Where a member's own file is copied in the job's cache folder, under its own name.
inline constexpr std::string_view kCopied = "copied";

// The member's own file, as the path guard held it, copied into the job's cache folder `dir`: everything
// after (the digest, the unpacking, the placing) works on the copy, so the card describes the very bytes that
// are unpacked and placed, and the member's file stays as it is. The copy's path, or the refusal (framed
// `never`) for what is no regular file or cannot be read.
std::expected<std::filesystem::path, std::string> copy_in(const acts::Held& file,
                                                          const std::filesystem::path& dir);

// The SHA-256 of the whole file as 64 lower-case hexadecimal digits; empty when it cannot be read to its end.
std::string sha_of_file(const std::filesystem::path& file);

// The file made ready in the job's cache folder `dir`: its digest, taken before anything is unpacked, and
// the item found; the refusal (framed `never`) when it holds no one program. `shown` is where the refusals
// say the file stands (the member's own file, whose copy in `dir` is what is prepared), `file` itself when
// empty.
std::expected<Ready, std::string> prepare(const std::filesystem::path& file, const std::filesystem::path& dir,
                                          std::string from, std::string site,
                                          const std::filesystem::path& shown = {},
                                          std::uint64_t most = kMostUnpacked);

// The one item the file is or holds, unpacked into `dir`/unpacked where it is an archive or a disk image; the
// refusal (framed `never`) otherwise. What is unpacked is the program's own: owned by this process, without
// set-user or set-group bits, never a device or a named pipe (an archive that holds one is refused), and at
// most `most` bytes in all.
std::expected<Staged, std::string> unpack(const std::filesystem::path& file, const std::filesystem::path& dir,
                                          const std::filesystem::path& shown = {},
                                          std::uint64_t most = kMostUnpacked);

// What could be the program under a folder, sorted by path: app bundles and packages (never entered), and
// the regular files, up to three levels down. Hidden entries, "__MACOSX" and symbolic links are passed over.
std::vector<std::filesystem::path> items_in(const std::filesystem::path& folder);

}  // namespace computer::programs
