// The member's own file browser in the settings page: one folder listed exactly as the agent could reach it
// (the path guard decides the folder and every entry, so hidden items, the private parts of ~/Library and
// whatever lies outside the granted folders never show), with the cloud places on top. Beside it, what the
// member's own file actions share: whether a path is a granted folder itself, the rule for a new name, a
// file's state taken without reading it, and the record entry of a file carried elsewhere.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/acts/not_opened.hpp"
#include "computer/core/computer.hpp"

namespace computer {
class Computer;
}

namespace computer::files {

// A listing shows at most this many entries of the folder, read in the folder's own order; the cloud places
// come on top of them.
inline constexpr std::size_t kMostForMember = 2'000;

inline constexpr std::string_view kNotAFolder = "That is not a folder.";
inline constexpr std::string_view kCannotRead = "That folder cannot be read.";
inline constexpr std::string_view kBadName =
    "That name cannot be used \u2014 a name has no slash or colon in it, and does not begin with a dot.";

// The entries of the folder `path` (as the page wrote it) under the granted folders: {name, path, dir,
// bytes, modified} each, the cloud places first, then folders before everything else, each group by its
// lower-cased name; or the refusal, reason-framed where the guard framed it.
std::expected<std::vector<base::Json>, std::string> list_for_member(const std::vector<std::string>& folders,
                                                                    std::string_view path);

// Whether the path (as the guard resolved it) is the home folder or one of the granted folders itself,
// as written or resolved; a place inside one is not.
bool granted_itself(const std::vector<std::string>& folders, const std::filesystem::path& path);

// A new name as the member typed it, trimmed; refused (`kBadName`) when blank, beginning with a dot, or
// holding a slash, a colon, a backslash or a control character.
std::expected<std::string, acts::No> leaf(std::string_view name);

// {sha256: null, bytes, modified} of a regular file at the path (links followed), from its details alone:
// nothing of it is read. None for anything else, or nothing there.
std::optional<base::Json> glance(const std::filesystem::path& path);

// The record entry of a file that went from `from` to `to`: {path, before, after, from}, both states the
// glance taken before; none when there was no glance (no regular file).
std::optional<base::Json> carried(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const std::optional<base::Json>& state);

// `computer_list`: {ok: true, entries} or {ok: false, reason} with the refusal's sentence, never its frame.
base::Json computer_list(const Computer& computer, std::string_view path);

}  // namespace computer::files
