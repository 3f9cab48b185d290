// Fetching a program from its maker's https address into the job's cache folder, piece by piece, never more
// than wenlox will keep.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace computer::programs {

using namespace std::chrono_literals;

// The longest connecting to the server may take.
inline constexpr auto kConnectLimit = 30s;
// The longest the server may leave us waiting for its answer, or for the next piece of the program. A
// download as a whole has no limit: a large one on a slow line takes as long as it takes.
inline constexpr auto kQuietLimit = 90s;
// The most wenlox fetches: 30 GiB, announced or received.
inline constexpr std::uint64_t kMostBytes = 32'212'254'720;
// The most what was fetched or named may unpack to, 8 GiB: an archive that would write more is refused
// before anything is written, and a zip or a disk image whose copy comes to more once it is made.
inline constexpr std::uint64_t kMostUnpacked = 8ull * 1024 * 1024 * 1024;
// Redirects followed, each to an https address on the server the address names only: what is fetched is
// vouched for by where it came from.
inline constexpr int kMostRedirects = 10;

// The refusals; none carries a reason code. {} is the client's or the file system's words, or for
// `kAnswered` the address and the status.
inline constexpr std::string_view kNotFetched = "Nothing was installed: it could not be fetched ({}).";
inline constexpr std::string_view kAnswered = "Nothing was installed: {} answered {}.";
inline constexpr std::string_view kTooLarge =
    "Nothing was installed: it is larger than wenlox will fetch; the member can download it themselves.";
inline constexpr std::string_view kNotKept = "Nothing was installed: it could not be kept ({}).";
inline constexpr std::string_view kDownloadStopped = "Nothing was installed: the download stopped ({}).";
// {} is the address, then the host (and port) it was sent on to.
inline constexpr std::string_view kSentElsewhere =
    "Nothing was installed: {} sent it on to {}, and wenlox fetches a program only from the host its address "
    "names.";

// The rules of one download; tests shorten them and hand over their own server's authority.
struct FetchRules {
    std::chrono::milliseconds connect = kConnectLimit;
    std::chrono::milliseconds quiet = kQuietLimit;
    std::uint64_t most = kMostBytes;
    // Certificate authorities trusted in place of the system's.
    std::optional<std::filesystem::path> authorities = std::nullopt;
    std::uint64_t most_unpacked = kMostUnpacked;
};

// Told after each piece is kept: the length the server announced (none when it did not) and the bytes kept
// so far.
using Progress = std::function<void(std::optional<std::uint64_t> size, std::uint64_t got)>;

// Fetches the address into `file`, which is made (or emptied) once the server has answered with a 2xx status
// and a length within the rules, and is written piece by piece; the refusal otherwise. What was kept of a
// download that stopped stays in the file. A redirect to another server is refused (`kSentElsewhere`), the
// host it led to kept in `*elsewhere` when that is given.
std::expected<void, std::string> fetch(std::string_view url, const std::filesystem::path& file,
                                       const FetchRules& rules, const Progress& progress,
                                       std::stop_token stop = {}, std::string* elsewhere = nullptr);

}  // namespace computer::programs
