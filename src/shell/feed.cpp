#include "shell/feed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/say.hpp"
#include "base/semver.hpp"
#include "base/text.hpp"
#include "shell/minisign.hpp"
#include "shell/paths.hpp"
#include "shell/release.hpp"
#include "wenlox/build.hpp"

namespace shell {
namespace {

using base::Json;

template <class... Args>
std::unexpected<std::string> failed(std::string_view text, Args&&... args) {
    return std::unexpected(fmt::format(fmt::runtime(text), std::forward<Args>(args)...));
}

// The value of a `key:value` field among the space-separated fields of a trusted comment.
std::optional<std::string_view> field_of(std::string_view comment, std::string_view key) {
    while (!comment.empty()) {
        const std::size_t space = comment.find(' ');
        const std::string_view field = comment.substr(0, space);
        if (field.size() > key.size() && field.starts_with(key) && field[key.size()] == ':')
            return field.substr(key.size() + 1);
        if (space == std::string_view::npos) break;
        comment.remove_prefix(space + 1);
    }
    return std::nullopt;
}

// The line of a minisign signature's text that signs the package itself (the second, after its untrusted
// comment): the same for every signature of the same bytes with the same key, whatever the comments say.
std::optional<std::string_view> package_line(std::string_view signature) {
    const std::size_t first = signature.find('\n');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = signature.substr(first + 1);
    const std::string_view line = base::text::trim(rest.substr(0, rest.find('\n')));
    if (line.empty()) return std::nullopt;
    return line;
}

class FeedUpdater final : public Updater {
public:
    FeedUpdater(FeedSettings settings, minisign::PublicKey key, base::semver::Version running)
        : settings_(std::move(settings)), key_(key), running_(std::move(running)) {}

    Result<std::optional<Release>> check() override {
        auto got =
            base::http::Client{settings_.limit}.send({.url = settings_.endpoint,
                                                      .headers = {{"Accept", std::string{base::http::kJson}}},
                                                      .most = settings_.most_feed,
                                                      .authorities = settings_.authorities});
        if (!got && got.error().kind == base::http::Failure::Kind::too_large)
            return failed(kFeedTooLarge, settings_.most_feed);
        if (!got) return failed(kFeedUnreachable, got.error().why);
        if (!got->success()) return failed(kFeedStatus, got->status);
        auto feed = base::json::parse(got->body);
        if (!feed) return failed(kFeedNotJson, feed.error());
        const Json* version_at = feed->is_object() ? base::json::member(*feed, "version") : nullptr;
        const auto version = version_at ? base::json::as_text(*version_at) : std::nullopt;
        if (!version) return failed(kNoVersion);
        const auto announced = base::semver::read(*version);
        if (!announced) return failed(kNotSemantic, *version);
        if (!(*announced > running_)) return std::optional<Release>{};

        const Json* platforms = base::json::member(*feed, "platforms");
        const Json* entry = platforms ? base::json::member(*platforms, settings_.platform) : nullptr;
        const Json* url = entry ? base::json::member(*entry, "url") : nullptr;
        if (!url || !url->is_string()) return failed(kNoPlatform, settings_.platform);
        const Json* signature = base::json::member(*entry, "signature");
        if (!signature || !signature->is_string()) return failed(kNoSignature, settings_.platform);

        // The package installed last, announced again: the program it carried is not the one it named.
        const auto signs = package_line(signature->get_ref<const std::string&>());
        if (signs && installed() == *signs) {
            base::say(fmt::runtime(kInstalledAlready), *version, settings_.running);
            return std::optional<Release>{};
        }

        Json record = Json::object();
        for (const char* key : {"notes", "pub_date"}) {
            const Json* value = base::json::member(*feed, key);
            record[key] = value ? *value : Json(nullptr);
        }
        record["url"] = *url;
        record["signature"] = *signature;
        return Release{*version, std::move(record)};
    }

    Result<Package> download(const Release& release) override {
        const std::string url = base::json::text_at(release.record, "url");
        const std::string signature = base::json::text_at(release.record, "signature");
        auto file = private_file();
        if (!file) return std::unexpected(std::move(file.error()));
        std::uint64_t came = 0;
        int unwritten = 0;
        auto got = base::http::Client{std::chrono::milliseconds{0}}.send(
            {.url = url,
             .reader =
                 [&](std::string_view piece) {
                     came += piece.size();
                     if (came > settings_.most_package) return false;
                     auto wrote = base::write_all(file->get(), piece);
                     if (!wrote) unwritten = wrote.error();
                     return wrote.has_value();
                 },
             .connect_limit = settings_.limit,
             .quiet_limit = settings_.limit,
             .https_redirects = 5,
             .authorities = settings_.authorities});
        if (came > settings_.most_package) return failed(kPackageTooLarge, settings_.most_package);
        if (unwritten != 0) return failed(kNoCache, base::error_text(unwritten));
        if (!got) return failed(kPackageUnreachable, got.error().why);
        if (!got->success()) return failed(kPackageStatus, got->status);
        auto comment = minisign::verify_file(key_, signature, file->get());
        if (!comment) return std::unexpected(std::move(comment.error()));
        auto signed_for = signed_version(*comment);
        if (!signed_for) return std::unexpected(std::move(signed_for.error()));
        return Package{.version = std::move(*signed_for), .file = std::move(*file), .size = came};
    }

    Result<void> installable() override {
        if (!settings_.program) return std::unexpected(std::string{release::kNotReplaceable});
        return release::replaceable(settings_.program->parent_path());
    }

    Result<void> install(const Release& release, const Package& package) override {
        if (auto mine = installable(); !mine) return mine;
        auto installed = release::install(package.file.get(), settings_.program->parent_path(),
                                          settings_.program->filename().string());
        if (!installed) return installed;
        // Kept for the next look at the feed; a package that cannot be kept is at worst installed again.
        const std::string signature = base::json::text_at(release.record, "signature");
        if (const auto signs = package_line(signature))
            (void)base::replace_file(folder() / kInstalledFile, *signs);
        return {};
    }

    void tidy() override {
        if (settings_.program) release::tidy(settings_.program->parent_path());
    }

    Result<void> restart() override {
        if (!settings_.restart) return failed(kCannotRestart);
        settings_.restart();
        return {};
    }

private:
    // The folder of the cache the packages come to.
    std::filesystem::path folder() const {
        return settings_.cache.empty() ? cache_folder(build::kIdentifier) / kCacheFolder : settings_.cache;
    }

    // The signature line of the package installed last; empty when none is known.
    std::string installed() const {
        auto kept = base::read_regular(folder() / kInstalledFile);
        return kept ? std::string{base::text::trim(*kept)} : std::string{};
    }

    // A file of the cache folder (made private) that only this process reaches, and that goes with it: it
    // has no name, or loses it at once where the file system cannot make one without.
    Result<base::Fd> private_file() const {
        const std::filesystem::path folder = this->folder();
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        if (made) return failed(kNoCache, made.message());
        if (::chmod(folder.c_str(), 0700) != 0) return failed(kNoCache, base::error_text(errno));
        base::Fd file{::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
        if (file.open()) return file;
        const std::filesystem::path named = folder / ("." + base::uuid4() + ".package");
        file = base::Fd{::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (!file.open()) return failed(kNoCache, base::error_text(errno));
        ::unlink(named.c_str());
        return file;
    }

    // The version the signature's trusted comment names for this platform, when it is newer than the
    // running one.
    Result<std::string> signed_version(std::string_view comment) const {
        const auto version = field_of(comment, "version");
        const auto platform = field_of(comment, "platform");
        if (!version || !platform) return failed(kUnsigned);
        if (*platform != settings_.platform) return failed(kOtherPlatform, *platform, settings_.platform);
        const auto read = base::semver::read(*version);
        if (!read) return failed(kNotSemantic, *version);
        if (!(*read > running_)) return failed(kNotNewer, *version, settings_.running);
        return std::string{*version};
    }

    const FeedSettings settings_;
    const minisign::PublicKey key_;
    const base::semver::Version running_;
};

}  // namespace

Result<std::shared_ptr<Updater>> feed_updater(FeedSettings settings) {
    if (settings.endpoint.empty()) return failed(kNoEndpoint);
    auto key = minisign::public_key(settings.public_key);
    if (!key) return std::unexpected(std::move(key.error()));
    auto running = base::semver::read(settings.running);
    if (!running) return failed(kRunningVersion, settings.running);
    return std::make_shared<FeedUpdater>(std::move(settings), *key, std::move(*running));
}

Result<std::shared_ptr<Updater>> built_updater(std::optional<std::filesystem::path> program,
                                               std::function<void()> restart) {
    std::optional<std::filesystem::path> authorities;
    // A test build's alone: its web app is a test's loopback server, whose certificate names only its hosts.
    if (!build::kTestCertificate.empty()) authorities = std::filesystem::path{build::kTestCertificate};
    return feed_updater({.endpoint = std::string{build::kUpdateFeed},
                         .public_key = std::string{build::kUpdateKey},
                         .running = std::string{build::kVersion},
                         .authorities = std::move(authorities),
                         .program = std::move(program),
                         .restart = std::move(restart)});
}

}  // namespace shell
