// A file's details as the Mac keeps them, one path at a time: its extended attributes (the quarantine mark,
// the Finder comment, the addresses it was downloaded from), its Finder tags and a picture's facts. Reading
// never fails loudly: what cannot be read is absent. All of it blocks; call it from the blocking pool.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace computer::details {

// The facts of one picture, each only when its metadata holds them.
struct Shot {
    std::optional<std::string> taken;   // as the camera recorded it: "2024-06-01 14:03:22 +02:00"
    std::optional<std::string> camera;  // the maker and the model, the maker not said twice
    std::optional<std::string> place;   // latitude and longitude: "-33.86880, 151.20930"
    bool operator==(const Shot&) const = default;
};

namespace mac {

// The mark that makes macOS ask before something downloaded first runs; its value is passed on as bytes,
// never read. What is made from a marked file (an unpacked archive's folders and files) carries the same
// value, so the question still comes.
inline constexpr std::string_view kQuarantine = "com.apple.quarantine";
// The Finder comment: a property list holding one text.
inline constexpr std::string_view kComment = "com.apple.metadata:kMDItemFinderComment";
// Where the file came from: a property list holding a list of texts.
inline constexpr std::string_view kWhereFroms = "com.apple.metadata:kMDItemWhereFroms";
// Linux's browsers and file managers note the same on the files they save, each a plain UTF-8 text in an
// attribute of their own (user.xdg.*, as file_details names them without "user."): where a download came from
// and the page that led to it, and the member's comment. They are read where the Mac's attributes are
// absent, as the Mac's are.
inline constexpr std::string_view kXdgOrigin = "xdg.origin.url";
inline constexpr std::string_view kXdgReferrer = "xdg.referrer.url";
inline constexpr std::string_view kXdgComment = "xdg.comment";
// An attribute longer than this counts as absent.
inline constexpr std::size_t kMostAttribute = 1'048'576;
// A refusal to set tags that came without the system's words.
inline constexpr std::string_view kNoReason = "no reason given";

namespace xattr {
// The attribute's value as bytes; nothing when it is absent, unreadable or longer than `kMostAttribute`.
std::optional<std::string> get(const std::filesystem::path& path, std::string_view name);
}  // namespace xattr

// Gives what was made from a marked file the same mark, so macOS still asks before it first runs; with no
// value it does nothing and succeeds. The system's error number when it cannot.
std::expected<void, int> quarantine(const std::filesystem::path& path,
                                    const std::optional<std::string>& value);

// The Finder comment as written (untrimmed), else the desktop's own comment (`kXdgComment`); nothing when
// there is neither or it is no text.
std::optional<std::string> comment(const std::filesystem::path& path);

// The addresses the file was downloaded from, each trimmed, blank ones left out; none when the list is absent
// or unreadable (one element that is no text makes it unreadable). Without the Mac's list, the address a
// Linux browser noted and the page it came through (`kXdgOrigin`, `kXdgReferrer`), in that order.
std::vector<std::string> came_from(const std::filesystem::path& path);

// The Finder tags in their stored order; none when there are none or they cannot be read.
std::vector<std::string> tags(const std::filesystem::path& path);

// Gives the file exactly the tags listed (an empty list removes them all); with no list it does nothing.
// The system's words when it will not, `kNoReason` when it gives none.
std::expected<void, std::string> set_details(const std::filesystem::path& path,
                                             const std::optional<std::vector<std::string>>& tags);

// The picture's facts; all absent for a file that is no image or says nothing of them.
Shot picture(const std::filesystem::path& path);

}  // namespace mac
}  // namespace computer::details
