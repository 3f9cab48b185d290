// The path guard. Every path an act or the member's file browser names passes through it before anything is
// read or changed: it becomes one full, resolved path, accepted only inside a folder the member granted,
// never hidden and never in the private data apps keep in ~/Library (the cloud folders there excepted).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The full, resolved path for `text` (as the agent or the page wrote it; "~" and "~/…" are the home folder),
// or the refusal, reason-framed where it has a code. `granted` is the settings' folder list as stored.
// `must_exist` is set for what the act reads or uses, and clear for what it may create (the target of a
// write, a destination, a new folder): then a missing place inside a granted folder is accepted, though not
// inside a zip archive, and a symbolic link that leads nowhere is not a missing place.
std::expected<std::filesystem::path, std::string> inside(const std::vector<std::string>& granted,
                                                         std::string_view text, bool must_exist);

// Whether a full path lies in the private part of `home`/Library: everything there but the cloud-storage
// folders, iCloud Drive and the apps' own Documents folders in iCloud.
bool private_place(const std::filesystem::path& home, const std::filesystem::path& path);

// The last component of a path as text (bytes that are not UTF-8 become U+FFFD); empty when there is none
// ("/", or a path ending in "..").
std::string leaf_of(const std::filesystem::path& path);

}  // namespace computer::acts
