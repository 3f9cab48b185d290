#include "computer/apps/running.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"
#include "computer/apps/barred.hpp"
#include "computer/core/computer.hpp"
#include "computer/platform/mac/apps.hpp"

namespace computer::apps {

std::optional<Running> Running::of(const platform::Open& open) {
    if (open.pid < std::numeric_limits<std::int32_t>::min() ||
        open.pid > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    std::vector<std::string> names;
    for (const std::string* one : {&open.name, &open.shown, &open.executable}) {
        if (!one->empty() && std::ranges::find(names, *one) == names.end()) names.push_back(*one);
    }
    if (names.empty()) return std::nullopt;

    Running app;
    app.name = names.front();
    app.process = !open.executable.empty() ? open.executable : !open.shown.empty() ? open.shown : open.name;
    app.names = std::move(names);
    app.category = open.category;
    app.pid = static_cast<std::int32_t>(open.pid);
    app.active = open.active;
    return app;
}

std::vector<Running> listed(const std::vector<platform::Open>& open) {
    std::vector<Running> apps;
    apps.reserve(open.size());
    for (const auto& one : open) {
        if (auto app = Running::of(one)) apps.push_back(std::move(*app));
    }
    return apps;
}

std::vector<Running> running() {
    return listed(platform::mac::open_apps());
}

std::optional<Running> pick(const std::vector<Running>& apps, std::string_view name) {
    name = base::text::trim(name);
    if (name.empty()) return std::nullopt;
    for (const auto& app : apps) {
        if (base::text::ascii_iequal(app.name, name)) return app;
    }
    for (const auto& app : apps) {
        for (const auto& one : app.names) {
            if (base::text::ascii_iequal(one, name)) return app;
        }
    }
    return std::nullopt;
}

decltype(window_app) window_app{[](Computer& computer, std::string_view name) -> Found {
    const std::string asked{base::text::trim(name)};
    if (asked.empty()) return std::unexpected(std::string{kNameTheApp});

    const std::optional<Running> found = pick(running(), asked);

    std::vector<std::string> names{asked};
    if (found) names.insert(names.end(), found->names.begin(), found->names.end());
    const std::string category = found ? found->category : std::string{};
    const std::string shown = found ? found->name : asked;
    if (auto refusal = barred(names, category, computer.snapshot().never_apps, shown))
        return std::unexpected(std::move(*refusal));
    return found;
}};

std::optional<std::string> ensure_app(Computer& computer, std::string_view name) {
    const std::string asked{base::text::trim(name)};
    if (asked.empty()) return std::string{kNameTheApp};
    return barred({asked}, "", computer.snapshot().never_apps, name);
}

}  // namespace computer::apps
