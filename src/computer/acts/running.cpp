#include "computer/acts/running.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "computer/platform/mac/apps.hpp"
#include "computer/platform/open.hpp"

namespace computer::acts {

std::optional<Running> Running::of(const platform::Open& open) {
    Running app;
    for (const std::string* named : {&open.name, &open.shown, &open.executable})
        if (!named->empty() && std::ranges::find(app.names, *named) == app.names.end())
            app.names.push_back(*named);
    if (app.names.empty()) return std::nullopt;
    app.name = app.names.front();
    for (const std::string* named : {&open.executable, &open.shown, &open.name})
        if (!named->empty()) {
            app.process = *named;
            break;
        }
    app.category = open.category;
    app.pid = static_cast<std::int32_t>(open.pid);
    app.active = open.active;
    return app;
}

std::vector<Running> running() {
    std::vector<Running> apps;
    for (const auto& open : platform::mac::open_apps())
        if (auto app = Running::of(open)) apps.push_back(std::move(*app));
    return apps;
}

std::optional<Running> pick(const std::vector<Running>& apps, std::string_view name) {
    const auto wanted = base::text::trim(name);
    if (wanted.empty()) return std::nullopt;
    const auto same = [wanted](const std::string& named) { return base::text::ascii_iequal(named, wanted); };
    if (const auto main = std::ranges::find_if(apps, [&](const Running& app) { return same(app.name); });
        main != apps.end())
        return *main;
    if (const auto any = std::ranges::find_if(
            apps, [&](const Running& app) { return std::ranges::any_of(app.names, same); });
        any != apps.end())
        return *any;
    return std::nullopt;
}

decltype(window_app) window_app{[](Computer&, std::string_view) { return Found{std::nullopt}; }};

}  // namespace computer::acts
