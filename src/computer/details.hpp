// What the agent tells about a file beyond its bytes: the name Finder shows, the details (tags, comment,
// where it came from, a picture's facts) that a read answer carries, and the change of a file's tags. The
// Mac's side of it lies in details/mac.hpp.
//
// details/ holds, beside this header's `shown_name`, `of`, `led`, the `lead` step a read's answer takes on
// its way out (filled here) and the change of tags `asked`, `set`: the Mac's readers
// `details::mac::xattr::get`, `quarantine`, `comment`, `came_from`, `tags`, `set_details`, `picture` and its
// `Shot` (mac.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"

namespace computer {
class Computer;
}

namespace computer::details {

// The refusals of a change of details; {} in `kNotATag` is the key, in `kTooManyTags` the most tags, and in
// `kNotSet` the system (`kSystem`), the file's name, what was set and the system's words.
inline constexpr std::string_view kSetShape =
    "Nothing was changed: `set` at a file on their computer is {tags: [names]}.";
// A Linux desktop keeps a file's comment without Finder.
inline constexpr base::Worded kCommentIsReads{
    .on_mac = "Nothing was changed: a file's Finder comment is read, not set \u2014 its Read gives it.",
    .on_linux = "Nothing was changed: a file's comment is read, not set \u2014 its Read gives it."};
inline constexpr std::string_view kCommentIsRead = kCommentIsReads.here();
inline constexpr std::string_view kNotATag =
    "Nothing was changed: `set` at a file on their computer takes tags; {} is not one.";
inline constexpr std::string_view kTagsShape =
    "Nothing was changed: tags is a list of names, like [\"Red\", \"Clients\"].";
inline constexpr std::string_view kTooManyTags =
    "Nothing was changed: a file takes at most {} tags, each a name on one line.";
inline constexpr std::string_view kNotSet = "Nothing was changed: {} would not set {}'s {} ({}).";
inline constexpr base::Worded kSystems{.on_mac = "macOS", .on_linux = "this computer"};
inline constexpr std::string_view kSystem = kSystems.here();
// The receipt of a change of tags: the file's name, the change, and `kUnchangedBytes`.
inline constexpr std::string_view kChanged = "On their computer, {}: {}. {}";
// {} are the new tags and the old ones.
inline constexpr std::string_view kTagsAre = "its tags are {} (they were {})";
inline constexpr std::string_view kNoTags = "none";
inline constexpr std::string_view kUnchangedBytes = "Nothing in the file itself changed.";

// A file takes at most this many tags, each shorter than `kLongestTag` characters.
inline constexpr std::size_t kMostTags = 64;
inline constexpr std::size_t kLongestTag = 256;

// The name Finder shows for the path when the Mac gives one that is not blank (as given, untrimmed); else
// the path's last component (`acts::leaf_of`), which is empty when it has none.
std::string shown_name(const std::filesystem::path& path);

// The details of the file at the full path, keys in the order `tags`, `comment`, `came_from`, `taken`,
// `camera`, `place`, each only when it has a value (the picture's facts only for the kinds read as
// pictures); none when it has none of them. They are read from `from` when it is given (the file as the
// guard held it, `Held::at`).
std::optional<base::Json> of(const std::filesystem::path& path, const std::filesystem::path& from = {});

// The answer rebuilt with `details` third, after `success` and `receipt` where it has them; anything that is
// no object comes back as it is.
base::Json led(const base::Json& answer, base::Json details);

// The answer of an act whose row in the act table says so (a read) passes here before it is posted: a
// successful read of a whole file (no `part`) gains the file's details; every other answer comes back
// unchanged. Never fails.
extern base::Hook<base::Json(Computer& computer, const base::Json& act, base::Json answer)> lead;

// What a change of details asks for: the tag names an act's `set` gives, when every one is a text (one text
// is a list of one name).
struct Asked {
    std::optional<std::vector<std::string>> tags;
};
Asked asked(const base::Json& set);

// Gives the file at `path` (under the granted folders) the tags `set` names; `set` is the act's value, JSON
// null when the key holds null. The answer, or the refusal.
std::expected<base::Json, std::string> set(const std::vector<std::string>& folders, std::string_view path,
                                           const base::Json& set);

}  // namespace computer::details
