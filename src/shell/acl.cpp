#include "shell/acl.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/url.hpp"

namespace acl {

namespace {

// A manifest's permissions, then those of a few more.
std::vector<Permission> each(std::span<const std::string_view> commands) {
    return manifest_of(commands).permissions;
}

std::vector<Permission> each(std::initializer_list<std::string_view> commands) {
    return each(std::span{commands.begin(), commands.size()});
}

Manifest sorted(std::vector<Permission> permissions, std::string module) {
    std::ranges::sort(permissions, {}, &Permission::identifier);
    return {std::move(permissions), std::move(module)};
}

// The window queries that change nothing, and the double-click on a drag region.
constexpr std::string_view kWindowDefault[] = {"activity_name",
                                               "available_monitors",
                                               "current_monitor",
                                               "cursor_position",
                                               "get_all_windows",
                                               "inner_position",
                                               "inner_size",
                                               "is_always_on_top",
                                               "is_closable",
                                               "is_decorated",
                                               "is_enabled",
                                               "is_focused",
                                               "is_fullscreen",
                                               "is_maximizable",
                                               "is_maximized",
                                               "is_minimizable",
                                               "is_minimized",
                                               "is_resizable",
                                               "is_visible",
                                               "monitor_from_point",
                                               "outer_position",
                                               "outer_size",
                                               "primary_monitor",
                                               "scale_factor",
                                               "scene_identifier",
                                               "theme",
                                               "title",
                                               "internal_toggle_maximize"};
constexpr std::string_view kEventDefault[] = {"listen", "unlisten", "emit", "emit_to"};

Manifests make_framework() {
    Manifests manifests;
    manifests["core:app"] = sorted(each({"version", "name", "show", "hide"}), "app");

    auto event = each(kEventDefault);
    event.push_back({"default", {std::begin(kEventDefault), std::end(kEventDefault)}, {}});
    manifests["core:event"] = sorted(std::move(event), "event");

    auto window = each(kWindowDefault);
    for (Permission& change : each({"start_dragging", "set_size", "set_position", "set_title", "close",
                                    "show", "hide", "minimize", "maximize", "create", "destroy"}))
        window.push_back(std::move(change));
    window.push_back({"default", {std::begin(kWindowDefault), std::end(kWindowDefault)}, {}});
    manifests["core:window"] = sorted(std::move(window), "window");

    manifests["deep-link"] =
        sorted(each({"get_current", "register", "unregister", "is_registered"}), "deep-link");
    return manifests;
}

// The command string a page sends for a manifest's command.
std::string command_string(const Manifest& manifest, const std::string& command) {
    if (manifest.module.empty()) return command;
    return fmt::format("{}{}|{}", kPluginPrefix, manifest.module, command);
}

// The permissions of the manifests that one reference of a grant names.
std::expected<std::vector<std::pair<const Manifest*, const Permission*>>, std::string> named(
    const Manifests& manifests, std::string_view reference) {
    std::vector<std::pair<const Manifest*, const Permission*>> found;
    const std::size_t colon = reference.rfind(':');
    if (colon != std::string_view::npos) {
        const auto manifest = manifests.find(reference.substr(0, colon));
        const Permission* permission =
            manifest == manifests.end() ? nullptr : manifest->second.find(reference.substr(colon + 1));
        if (!permission) return std::unexpected(fmt::format(fmt::runtime(kUnknownPermission), reference));
        found.emplace_back(&manifest->second, permission);
        return found;
    }
    const auto own = manifests.find(kAppManifest);
    if (own != manifests.end())
        for (const Permission& permission : own->second.permissions)
            if (glob(reference, permission.identifier)) found.emplace_back(&own->second, &permission);
    if (found.empty()) return std::unexpected(fmt::format(fmt::runtime(kUnknownPermission), reference));
    return found;
}

bool matches(const Origin& origin, bool local, const std::optional<base::url::Absolute>& page) {
    if (origin.local || local) return origin.local && local;
    return page && page->scheme == origin.scheme && page->host == origin.host &&
           page->reached_port == origin.port && glob(origin.path, page->path);
}

bool covers(const Entry& entry, const Caller& caller) {
    const auto match = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::ranges::any_of(patterns,
                                   [&](const std::string& pattern) { return glob(pattern, label); });
    };
    return match(entry.webviews, caller.webview) || match(entry.windows, caller.window);
}

}  // namespace

const Permission* Manifest::find(std::string_view identifier) const {
    const auto at = std::ranges::find(permissions, identifier, &Permission::identifier);
    return at == permissions.end() ? nullptr : &*at;
}

Manifest manifest_of(std::span<const std::string_view> commands, std::string module) {
    std::vector<Permission> permissions;
    for (const std::string_view command : commands) {
        std::string name{command};
        std::ranges::replace(name, '_', '-');
        permissions.push_back({"allow-" + name, {std::string{command}}, {}});
        permissions.push_back({"deny-" + name, {}, {std::string{command}}});
    }
    return sorted(std::move(permissions), std::move(module));
}

const Manifests& framework() {
    static const Manifests manifests = make_framework();
    return manifests;
}

std::expected<Origin, std::string> origin_pattern(std::string_view text) {
    const auto fail = [text](std::string_view why) {
        return std::unexpected(fmt::format(fmt::runtime(kBadPattern), text, why));
    };
    const auto url = base::url::parse(text);
    if (!url) return fail(url.error());
    if (url->host.empty()) return fail("it names no host");
    if (!url->reached_port) return fail("its scheme has no usual port");
    if (url->query || url->fragment) return fail("it has a query or a fragment");
    Origin origin{false, url->scheme, url->host, *url->reached_port, url->path};
    if (origin.path.empty() || origin.path == "/") origin.path = "*";
    return origin;
}

std::expected<Table, std::string> resolve(const Manifests& manifests, const std::vector<Grant>& grants) {
    Table table;
    table.app_manifest = manifests.contains(kAppManifest);
    for (const Grant& grant : grants) {
        std::vector<Origin> origins;
        if (grant.local) origins.push_back(Origin{.local = true});
        for (const std::string& remote : grant.remotes) {
            auto origin = origin_pattern(remote);
            if (!origin) return std::unexpected(origin.error());
            origins.push_back(std::move(*origin));
        }
        // Each command once per grant, however many of its permissions name it.
        std::set<std::string> allowed, denied;
        for (const std::string& reference : grant.permissions) {
            auto permissions = named(manifests, reference);
            if (!permissions) return std::unexpected(permissions.error());
            for (const auto& [manifest, permission] : *permissions) {
                if (std::ranges::find(grant.except, permission->identifier) != grant.except.end()) continue;
                for (const std::string& command : permission->allow)
                    allowed.insert(command_string(*manifest, command));
                for (const std::string& command : permission->deny)
                    denied.insert(command_string(*manifest, command));
            }
        }
        for (auto [set, map] : {std::pair{&allowed, &table.allowed}, std::pair{&denied, &table.denied}})
            for (const std::string& command : *set)
                for (const Origin& origin : origins)
                    (*map)[command].push_back({origin, grant.windows, grant.webviews});
    }
    return table;
}

std::optional<std::string> decide(const Table& table, std::string_view command, const Caller& caller) {
    std::optional<base::url::Absolute> page;
    if (auto read = base::url::parse(caller.page)) page = std::move(*read);
    const bool local = page && page->scheme == shell::kBuiltInScheme;

    if (const auto denied = table.denied.find(command); denied != table.denied.end())
        for (const Entry& entry : denied->second)
            if (matches(entry.origin, local, page)) return fmt::format(fmt::runtime(kNotAllowed), command);

    if (const auto allowed = table.allowed.find(command); allowed != table.allowed.end())
        for (const Entry& entry : allowed->second)
            if (matches(entry.origin, local, page) && covers(entry, caller)) return std::nullopt;

    const bool checked = command.starts_with(kPluginPrefix) || table.app_manifest;
    if (!checked) return std::nullopt;
    return fmt::format(fmt::runtime(kNotAllowed), command);
}

bool glob(std::string_view pattern, std::string_view text) {
    // Iterative matching with one saved star: linear in practice, and never recursive.
    std::size_t p = 0, t = 0;
    std::optional<std::pair<std::size_t, std::size_t>> star;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = {p++, t};
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star) {
            p = star->first + 1;
            t = ++star->second;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace acl
