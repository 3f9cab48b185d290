#include "context/permissions.hpp"

#include <string>

#include <fmt/format.h>

#include "commands/table.hpp"
#include "wenlox/build.hpp"

namespace context {

acl::Manifest program_manifest() {
    std::vector<std::string_view> names;
    for (const commands::Row& row : commands::table())
        names.push_back(row.name);
    return acl::manifest_of(names);
}

acl::Manifests manifests() {
    acl::Manifests all = acl::framework();
    all.emplace(acl::kAppManifest, program_manifest());
    return all;
}

std::vector<acl::Grant> grants(std::string_view web_host) {
    // Both windows take calls only from the web app's pages over HTTPS, on its host bare or with www.
    const std::vector<std::string> remotes = {fmt::format("https://{}/*", web_host),
                                              fmt::format("https://www.{}/*", web_host)};
    return {
        acl::Grant{
            .name = "main",
            .windows = {std::string{kMainWindow}},
            .remotes = remotes,
            .permissions = {"allow-*", "core:app:allow-version", "deep-link:allow-get-current",
                            "core:event:default", "core:window:default", "core:window:allow-start-dragging"},
            // The glance panel's own: the main window opens nothing over itself.
            .except = {"allow-resident-open"},
        },
        acl::Grant{
            .name = "glance",
            .windows = {std::string{kGlanceWindow}},
            .remotes = remotes,
            .permissions = {"allow-resident-open", "allow-resident-status", "core:app:allow-version"},
        },
    };
}

std::shared_ptr<const acl::Table> program_table() {
    static const std::shared_ptr<const acl::Table> table = [] {
        auto resolved = acl::resolve(manifests(), grants(build::kWebHost));
        // The grants and the host are the build's own; a build whose host cannot be read fails at start.
        return resolved ? std::make_shared<const acl::Table>(std::move(*resolved)) : nullptr;
    }();
    return table;
}

}  // namespace context
