// The page bridge's permission check: which page may call which command in which window. Command manifests
// name permissions (each allows or denies some commands); grants give a window's pages permissions for the
// origins they cover; resolving the grants against the manifests gives the command table, which `decide`
// consults for every call. Nothing is allowed that no grant names.
//
// Here: `Permission`, `Manifest`, `manifest_of`, `Manifests`, `Grant`, `Origin`, `Entry`, `Table`, `resolve`,
// `decide`, `glob`, `origin_pattern`, the framework's manifests `framework`, and the refusal `kNotAllowed`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The address the program serves its built-in pages from (the start page), on a scheme of the shell's own;
// any page on that scheme is the program's own.
inline constexpr std::string_view kBuiltInScheme = "wenlox-page";
inline constexpr std::string_view kBuiltInPages = "wenlox-page://localhost/";

}  // namespace shell

namespace acl {

// The framework's words for a call no grant allows; {} is the command string as the page sent it.
inline constexpr std::string_view kNotAllowed = "Command {} not allowed by ACL";
// Where a grant names a permission no manifest has; {} is the permission.
inline constexpr std::string_view kUnknownPermission = "no manifest has the permission {}";
// Where an origin pattern cannot be read; {} are the pattern and why.
inline constexpr std::string_view kBadPattern = "the origin pattern {} cannot be read: {}";

// What a framework command string begins with: `plugin:`, the module's name, a bar and the command.
inline constexpr std::string_view kPluginPrefix = "plugin:";

// One entry of a command manifest: the commands it allows and those it denies.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;

    friend bool operator==(const Permission&, const Permission&) = default;
};

// A command manifest: its permissions, kept sorted by identifier. The commands of a framework manifest are
// named within their module (`version`), the program's own as the page sends them.
struct Manifest {
    std::vector<Permission> permissions;
    // The framework module whose commands these are (`app` for `plugin:app|version`); empty for the
    // program's own.
    std::string module;

    const Permission* find(std::string_view identifier) const;
};

// A manifest with, for each command, a permission allowing it alone, named `allow-` and the command with
// hyphens for underscores, and one denying it, named `deny-` likewise; sorted by identifier.
Manifest manifest_of(std::span<const std::string_view> commands, std::string module = {});

// Manifests by their key.
using Manifests = std::map<std::string, Manifest, std::less<>>;

// The key of the program's own manifest.
inline constexpr std::string_view kAppManifest = "__app-acl__";

// The framework's own manifests, keyed `core:app`, `core:event`, `core:window` and `deep-link`: what its
// modules' commands are allowed and denied by.
const Manifests& framework();

// One window's grant. A permission is named `key:identifier` for a manifest's, or by its identifier alone
// for one of the program's own; an identifier of the program's own may be a glob pattern (`allow-*`), and
// `except` takes identifiers back out of what the patterns gave.
struct Grant {
    std::string name;
    std::vector<std::string> windows;   // window label patterns
    std::vector<std::string> webviews;  // webview label patterns
    bool local = false;                 // whether the program's built-in pages are covered
    std::vector<std::string> remotes;   // origin patterns (`https://host/*`)
    std::vector<std::string> permissions;
    std::vector<std::string> except;
};

// Where a call may come from: the program's built-in pages, or remote pages an origin pattern accepts.
struct Origin {
    bool local = false;
    // A remote pattern: the scheme and host exactly, the scheme's usual port, and a glob of the path.
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string path = "*";

    friend bool operator==(const Origin&, const Origin&) = default;
};

// Reads an origin pattern: an absolute URL with a host and no query or fragment, its path a glob; a path
// that is empty or "/" alone stands for any path.
std::expected<Origin, std::string> origin_pattern(std::string_view text);

struct Entry {
    Origin origin;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// What the bridge consults for each call.
struct Table {
    std::map<std::string, std::vector<Entry>, std::less<>> allowed;
    std::map<std::string, std::vector<Entry>, std::less<>> denied;
    // Whether the program has a manifest of its own; then its commands are checked like the framework's.
    bool app_manifest = false;
};

// The table the grants give: for each command a permission of a grant allows (or denies), one entry per
// origin the grant covers. The error names what could not be resolved.
std::expected<Table, std::string> resolve(const Manifests& manifests, const std::vector<Grant>& grants);

// A call as the bridge sees it.
struct Caller {
    std::string_view window;   // the calling window's label
    std::string_view webview;  // the calling webview's label
    std::string_view page;     // the address of the page that called
};

// Decides a call: nothing when it may go ahead, else the text it is refused with. A page is local when its
// address has the scheme of the program's built-in pages; an address that cannot be read is remote and
// matches no origin.
std::optional<std::string> decide(const Table& table, std::string_view command, const Caller& caller);

// Whether a label matches a glob pattern: `*` stands for any run of characters, `?` for one, and anything
// else for itself.
bool glob(std::string_view pattern, std::string_view text);

}  // namespace acl
