#include "shell/feed.hpp"

#include <fmt/format.h>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "shell/minisign.hpp"
#include "wenlox/build.hpp"

namespace shell {
namespace {

using base::Json;

template <class... Args>
std::unexpected<std::string> failed(std::string_view text, Args&&... args) {
    return std::unexpected(fmt::format(fmt::runtime(text), std::forward<Args>(args)...));
}

class FeedUpdater final : public Updater {
public:
    FeedUpdater(FeedSettings settings, minisign::PublicKey key, base::semver::Version running)
        : settings_(std::move(settings)), key_(key), running_(std::move(running)) {}

    Result<std::optional<Release>> check() override {
        auto got =
            base::http::Client{settings_.limit}.send({.url = settings_.endpoint,
                                                      .headers = {{"Accept", std::string{base::http::kJson}}},
                                                      .authorities = settings_.authorities});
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

        Json record = Json::object();
        for (const char* key : {"notes", "pub_date"}) {
            const Json* value = base::json::member(*feed, key);
            record[key] = value ? *value : Json(nullptr);
        }
        record["url"] = *url;
        record["signature"] = *signature;
        return Release{*version, std::move(record)};
    }

    Result<std::string> download(const Release& release) override {
        const std::string url = base::json::text_at(release.record, "url");
        const std::string signature = base::json::text_at(release.record, "signature");
        auto got =
            base::http::Client{std::chrono::milliseconds{0}}.send({.url = url,
                                                                   .connect_limit = settings_.limit,
                                                                   .quiet_limit = settings_.limit,
                                                                   .https_redirects = 5,
                                                                   .authorities = settings_.authorities});
        if (!got) return failed(kPackageUnreachable, got.error().why);
        if (!got->success()) return failed(kPackageStatus, got->status);
        if (auto verified = minisign::verify(key_, signature, got->body); !verified)
            return std::unexpected(std::move(verified.error()));
        return std::move(got->body);
    }

    Result<void> install(const Release&, std::string_view) override { return failed(kNoInstall); }
    Result<void> restart() override { return failed(kNoInstall); }

private:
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

Result<std::shared_ptr<Updater>> built_updater() {
    return feed_updater({.endpoint = std::string{build::kUpdateFeed},
                         .public_key = std::string{build::kUpdateKey},
                         .running = std::string{build::kVersion}});
}

}  // namespace shell
