// This build's self-updater: the feed is a JSON document at the configured endpoint announcing a release
// (`version`, `notes`, `pub_date`) and, per platform, its package's `url` and `signature` (the text of a
// minisign signature file). Only a strictly newer semantic version counts; the package is kept only once its
// signature verifies under the configured public key. Installing is not done on this build.
#pragma once

#include <chrono>
#include <filesystem>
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
inline constexpr std::string_view kNoInstall = "This build does not install updates.";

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
};

// The updater of those settings; the reason when it cannot be built (no endpoint, a key or a running version
// that does not read).
Result<std::shared_ptr<Updater>> feed_updater(FeedSettings settings);

// The updater of the build's settings ("wenlox/build.hpp").
Result<std::shared_ptr<Updater>> built_updater();

}  // namespace shell
