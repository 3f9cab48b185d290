#include "computer/platform/mac/kinds.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "mac/workspace.hpp"
#include "wenlox/build.hpp"

namespace computer::platform::mac {

namespace {

bool holds_lowered(const std::vector<std::string>& list, std::string_view lowered) {
    return std::ranges::any_of(list,
                               [&](const std::string& one) { return base::text::lower(one) == lowered; });
}

std::optional<Opener> described(const std::filesystem::path& app, std::string_view type,
                                std::string_view extension) {
    if (app.empty()) return std::nullopt;
    Opener opener{app, {}};
    for (const auto& declared : ::mac::workspace().document_types(app)) {
        if (holds_lowered(declared.content_types, type) || holds_lowered(declared.extensions, extension))
            opener.roles.push_back(declared.role.value_or(""));
    }
    return opener;
}

}  // namespace

std::vector<Opener> openers_of_kind(std::string_view extension) {
    auto& workspace = ::mac::workspace();
    const std::string lowered = base::text::lower(extension);
    const auto type = workspace.type_of_extension(lowered);
    if (!type) return {};
    const std::string type_id = base::text::lower(*type);

    std::vector<Opener> openers;
    const auto add = [&](const std::filesystem::path& app) {
        const bool listed = std::ranges::any_of(openers, [&](const Opener& one) { return one.app == app; });
        if (listed) return;
        if (auto opener = described(app, type_id, lowered)) openers.push_back(std::move(*opener));
    };
    if (const auto by_default = workspace.default_app_for_type(*type)) add(*by_default);
    for (const auto& app : workspace.apps_for_type(*type))
        add(app);
    return openers;
}

std::optional<std::filesystem::path> opener(const std::filesystem::path& file) {
    auto app = ::mac::workspace().default_app_for_file(file);
    if (app && app->empty()) return std::nullopt;
    return app;
}

bool kind_runs_or_installs(std::string_view extension) {
    auto& workspace = ::mac::workspace();
    const auto type = workspace.type_of_extension(extension);
    if (!type) return false;
    return std::ranges::any_of(kRunsOrInstalls,
                               [&](std::string_view to) { return workspace.conforms(*type, to); });
}

std::vector<std::string> browsers() {
    std::vector<std::string> names;
    // The member's browsers are the apps that open the web app's own address.
    for (const auto& app : ::mac::workspace().apps_for_url("https://" + std::string(build::kWebHost))) {
        std::string name = acts::leaf_of(app);
        // A Mac's bundle, or this build's desktop entry.
        if (name.ends_with(".app")) name.resize(name.size() - 4);
        if (name.ends_with(".desktop")) name.resize(name.size() - 8);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace computer::platform::mac
