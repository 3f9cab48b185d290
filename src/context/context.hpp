// The application context: the program's read-only record of who it is and how it is set, made once at
// start from the embedded pages and handed whole to the desktop framework. Everything in it is fixed by the
// build; nothing is read from a file, the environment or the network.
//
// context/ holds: the record `Context` with its parts `Package`, `Settings`, `Security`, `Icon`, the built-in
// pages `Assets` (assets.hpp: stored compressed, expanded by `Assets::get`; this build's `embedded`), the
// routine that makes it `make`, the check the application builder runs `validate`, the plug-in map `plugins`
// and the default window icon `default_icon` (context.hpp); the page-command permissions, the program's
// manifest `context::program_manifest`, the grants `context::grants` and the table `context::program_table`
// (permissions.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/semver.hpp"
#include "context/assets.hpp"
#include "shell/acl.hpp"

namespace context {

// What the program says of itself.
inline constexpr std::string_view kName = "wenlox";
inline constexpr std::string_view kAuthors = "wenlox";
inline constexpr std::string_view kDescription = "wenlox — shared memory for AI + human work";
// The folder the built-in pages come from, and the bundle's icon files beside the settings.
inline constexpr std::string_view kFrontEnd = "bootstrap";
inline constexpr std::string_view kIcons[] = {"icons/icon.icns", "icons/icon.ico"};
// The one URL scheme the program claims.
inline constexpr std::string_view kScheme = "wenlox";
// How installers run on Windows (no effect here).
inline constexpr std::string_view kInstallMode = "passive";

// Why a context cannot be made or does not hold; {} is what each names.
inline constexpr std::string_view kBadVersion = "the version {} is not a semantic version";
inline constexpr std::string_view kNoUpdater = "the plug-in settings have no updater section";
inline constexpr std::string_view kBadUpdater = "the updater's settings do not read: {}";
inline constexpr std::string_view kBadDeepLink = "the deep-link settings do not read: {}";

struct Package {
    std::string name;
    base::semver::Version version;
    std::string authors;
    std::string description;
    std::string executable;  // the package name of the executable
};

// What the framework does to the pages its webviews show: nothing.
struct Security {
    std::optional<std::string> csp;      // for release
    std::optional<std::string> dev_csp;  // for development
    bool rewrite_csp = false;            // nonces and hashes added to the built-in pages' policy
    std::map<std::string, std::string> headers;
    bool freeze_prototype = false;
    bool asset_protocol = false;
    std::vector<std::string> asset_scope;
    bool isolation = false;  // pages talk to the bridge directly
    std::vector<std::string> capabilities;
    bool global_script = false;  // no script of the framework's or the plug-ins' in the pages
    bool private_api = false;
};

struct Settings {
    std::string product_name;
    std::string identifier;
    std::string front_end;
    std::optional<std::string> dev_url;  // none: the built-in pages serve in every build
    std::vector<std::string> icons;
    Security security;
    // The plug-ins' sections by name, each key in its order.
    base::Json plugins;
};

// The default window icon: 8-bit RGBA, row by row.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct Context {
    Settings settings;
    Package package;
    Icon icon;
    Assets assets;
    acl::Manifests manifests;
    std::shared_ptr<const acl::Table> permissions;
};

// The plug-in map: `deep-link`, then `updater` with the feed and key given.
base::Json plugins(std::string_view feed, std::string_view key);

// The icon compiled into the program: 512 x 512.
Icon default_icon();

// The context of this build around the pages given; the error when a literal does not parse.
std::expected<Context, std::string> make(Assets assets);

// What the application builder asks of the plug-ins' sections: an `updater` section that reads as the
// updater's settings, and a `deep-link` section, when there is one, that reads as its settings.
std::expected<void, std::string> validate(const Context& context);

}  // namespace context
