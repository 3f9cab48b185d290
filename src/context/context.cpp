#include "context/context.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/url.hpp"
#include "computer/core/config.hpp"
#include "context/permissions.hpp"
#include "wenlox/build.hpp"

namespace context {

namespace {

using base::Json;

std::expected<void, std::string> fails(std::string_view words, std::string_view why) {
    return std::unexpected(fmt::format(fmt::runtime(words), why));
}

bool texts(const Json& value) {
    return value.is_array() && std::ranges::all_of(value, [](const Json& one) { return one.is_string(); });
}

// The updater's settings: a list of feed addresses, each absolute; the signature key as text; and, when
// given, the Windows installers' mode as text.
std::expected<void, std::string> read_updater(const Json& section) {
    if (!section.is_object()) return fails(kBadUpdater, "it is not an object");
    const auto endpoints = section.find("endpoints");
    if (endpoints == section.end() || !texts(*endpoints))
        return fails(kBadUpdater, "endpoints is not a list of texts");
    for (const Json& endpoint : *endpoints)
        if (auto url = base::url::parse(endpoint.get<std::string>()); !url)
            return fails(kBadUpdater, url.error());
    const auto key = section.find("pubkey");
    if (key == section.end() || !key->is_string()) return fails(kBadUpdater, "pubkey is not a text");
    if (const auto windows = section.find("windows"); windows != section.end()) {
        if (!windows->is_object()) return fails(kBadUpdater, "windows is not an object");
        const auto mode = windows->find("installMode");
        if (mode != windows->end() && !mode->is_string())
            return fails(kBadUpdater, "installMode is not a text");
    }
    return {};
}

// The deep-link settings: the desktop's schemes as a list of texts, and the mobile domains as a list.
std::expected<void, std::string> read_deep_link(const Json& section) {
    if (!section.is_object()) return fails(kBadDeepLink, "it is not an object");
    if (const auto desktop = section.find("desktop"); desktop != section.end()) {
        if (!desktop->is_object()) return fails(kBadDeepLink, "desktop is not an object");
        const auto schemes = desktop->find("schemes");
        if (schemes != desktop->end() && !texts(*schemes))
            return fails(kBadDeepLink, "schemes is not a list of texts");
    }
    const auto mobile = section.find("mobile");
    if (mobile != section.end() && !mobile->is_array()) return fails(kBadDeepLink, "mobile is not a list");
    return {};
}

}  // namespace

Json plugins(std::string_view feed, std::string_view key) {
    Json map = Json::object();
    map["deep-link"] =
        Json{{"desktop", Json{{"schemes", Json::array({kScheme})}}}, {"mobile", Json::array()}};
    map["updater"] = Json{{"endpoints", Json::array({feed})},
                          {"pubkey", key},
                          {"windows", Json{{"installMode", kInstallMode}}}};
    return map;
}

std::expected<Context, std::string> make(Assets assets) {
    Context context;
    context.settings = Settings{
        .product_name = std::string{kName},
        .identifier = std::string{computer::kIdentifier},
        .front_end = std::string{kFrontEnd},
        .dev_url = std::nullopt,
        .icons = {std::begin(kIcons), std::end(kIcons)},
        .security = {},
        .plugins = plugins(build::kUpdateFeed, build::kUpdateKey),
    };
    context.assets = std::move(assets);
    auto version = base::semver::read(build::kVersion);
    if (!version) return std::unexpected(fmt::format(fmt::runtime(kBadVersion), build::kVersion));
    context.package = Package{std::string{kName}, std::move(*version), std::string{kAuthors},
                              std::string{kDescription}, std::string{kName}};
    context.manifests = manifests();
    auto table = acl::resolve(context.manifests, grants(build::kWebHost));
    if (!table) return std::unexpected(table.error());
    context.permissions = std::make_shared<const acl::Table>(std::move(*table));
    context.icon = default_icon();
    return context;
}

std::expected<void, std::string> validate(const Context& context) {
    const Json& plugins = context.settings.plugins;
    if (!plugins.is_object() || !plugins.contains("updater")) return std::unexpected(std::string{kNoUpdater});
    if (auto updater = read_updater(plugins.at("updater")); !updater) return updater;
    if (plugins.contains("deep-link")) return read_deep_link(plugins.at("deep-link"));
    return {};
}

}  // namespace context
