// This build's self-updater: the feed is a JSON document at the configured endpoint announcing a release
// (`version`, `notes`, `pub_date`) and, per platform, its package's `url` and `signature` (the text of a
// minisign signature file). The feed's version only decides whether the package is fetched; the version that
// counts is the one the signature's trusted comment names (`version:` and `platform:` among its
// space-separated fields, as scripts/package writes them), which must be strictly newer than the running one.
// The package comes to a private file of the program's cache, each of the feed and the package within a
// bound, and is verified from that file. It installs where the program runs from a release of its own
// (release.hpp), and the program then starts again from there. A package installed once is never installed
// again: where the program still runs an older version after it (a package that carried another program
// than it named), the feed announcing the same package finds nothing newer, and says so on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater.hpp"
#include "shell/window.hpp"

namespace shell {

// This build's key among the feed's platforms.
inline constexpr std::string_view kPlatform = "linux-x86_64";

// The updater's words; {} is what each names.
inline constexpr std::string_view kNoEndpoint = "the updater has no feed endpoint";
inline constexpr std::string_view kRunningVersion = "the running version {} is not a semantic version";
inline constexpr std::string_view kFeedUnreachable = "the update feed could not be fetched: {}";
inline constexpr std::string_view kFeedStatus = "the update feed answered with status {}";
inline constexpr std::string_view kFeedNotJson = "the update feed is not JSON: {}";
inline constexpr std::string_view kNoVersion = "the update feed names no version";
inline constexpr std::string_view kNotSemantic =
    "the update feed's version \u201c{}\u201d is not a semantic version";
inline constexpr std::string_view kNoPlatform = "the update feed has no package for {}";
inline constexpr std::string_view kNoSignature = "the update feed gives no signature for {}";
inline constexpr std::string_view kPackageUnreachable = "the update package could not be fetched: {}";
inline constexpr std::string_view kPackageStatus = "the update package answered with status {}";
inline constexpr std::string_view kFeedTooLarge = "the update feed is larger than the {} bytes taken";
inline constexpr std::string_view kPackageTooLarge = "the update package is larger than the {} bytes taken";
inline constexpr std::string_view kNoCache = "the update package has no place in the cache: {}";
inline constexpr std::string_view kUnsigned =
    "the update package's signature names no version for a platform";
inline constexpr std::string_view kOtherPlatform = "the update package is for {}, not {}";
inline constexpr std::string_view kNotNewer = "the update package is version {}, which is not newer than {}";
inline constexpr std::string_view kCannotRestart = "this program cannot start itself again";
// Told on standard error when the feed announces again the package last installed; {} are its version and
// the running one.
inline constexpr std::string_view kInstalledAlready =
    "[update] the package of {} was installed already, yet this program is {}: it is not installed again\n";

// The bounds of what is fetched: the feed document, and the package.
inline constexpr std::size_t kMostFeed = 1024 * 1024;
inline constexpr std::uint64_t kMostPackage = 400ull * 1024 * 1024;
// The folder of the program's cache the packages come to, and its file that keeps the signature of the
// package last installed.
inline constexpr std::string_view kCacheFolder = "updates";
inline constexpr std::string_view kInstalledFile = "installed";

struct FeedSettings {
    std::string endpoint;
    // The base64 of a minisign public-key file.
    std::string public_key;
    // The version the feed is compared with.
    std::string running;
    std::string platform = std::string{kPlatform};
    // Certificate authorities trusted in place of the system's: a test's own server.
    std::optional<std::filesystem::path> authorities = std::nullopt;
    // The longest the feed may take, and the longest the package's download may go quiet.
    std::chrono::milliseconds limit = std::chrono::seconds{30};
    std::size_t most_feed = kMostFeed;
    std::uint64_t most_package = kMostPackage;
    // The folder the package comes to, made private; the program's cache's own when empty.
    std::filesystem::path cache = {};
    // The running program's file, as it was when it started; nothing when it is not known (then nothing
    // is installed).
    std::optional<std::filesystem::path> program = std::nullopt;
    // Ends the program and has it start again; nothing when it cannot.
    std::function<void()> restart = nullptr;
};

// The updater of those settings; the reason when it cannot be built (no endpoint, a key or a running version
// that does not read).
Result<std::shared_ptr<Updater>> feed_updater(FeedSettings settings);

// The updater of the build's settings ("wenlox/build.hpp"), for the program at `program`, restarting it with
// `restart`.
Result<std::shared_ptr<Updater>> built_updater(std::optional<std::filesystem::path> program = std::nullopt,
                                               std::function<void()> restart = nullptr);

}  // namespace shell
