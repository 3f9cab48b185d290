// What the agent tells about a file beyond its bytes: the name Finder shows, and the details (tags, comment,
// where it came from, a picture's facts) a read answer carries. The details module fills `lead`; until it is
// built answers pass unchanged. Also the quarantine value that what is made from a downloaded file keeps.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.hpp"
#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::details {

// The name Finder shows for the path when the Mac gives one that is not blank (as given, untrimmed); else
// the path's last component (`acts::leaf_of`), which is empty when it has none.
std::string shown_name(const std::filesystem::path& path);

// Every answer passes here before it is posted: a successful read of a whole file gains the file's details;
// every other answer comes back unchanged. Never fails.
extern base::Hook<base::Json(Computer& computer, const base::Json& act, base::Json answer)> lead;

// The mark that makes macOS ask before something downloaded first runs. What is made from a marked file (an
// unpacked archive's folders and files) carries the same value, so the question still comes.
inline constexpr std::string_view kQuarantine = "com.apple.quarantine";
// An extended attribute longer than this counts as absent.
inline constexpr std::size_t kMostAttribute = 1'048'576;

// The file's quarantine value as raw bytes, never interpreted; nothing when it has none.
std::optional<std::string> quarantine_of(const std::filesystem::path& path);

// Sets the quarantine value on what was made; with no value it does nothing and succeeds. The system's error
// number when it cannot.
std::expected<void, int> quarantine(const std::filesystem::path& path, const std::optional<std::string>& value);

}  // namespace computer::details
