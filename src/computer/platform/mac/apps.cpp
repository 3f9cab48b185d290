#include "computer/platform/mac/apps.hpp"

#include <algorithm>

#include "computer/core/paths.hpp"
#include "computer/platform/file_url.hpp"
#include "computer/platform/mac/waking.hpp"

namespace computer::platform::mac {

namespace {

constexpr std::chrono::duration<double> kHoldingLimit = 1s;

}  // namespace

std::vector<::mac::RunningApp> running_apps() {
    auto& workspace = ::mac::workspace();
    std::vector<::mac::RunningApp> apps = workspace.running();
    for (auto& other : workspace.running_elsewhere()) {
        const auto known = std::ranges::find(apps, other.pid, &::mac::RunningApp::pid);
        if (known == apps.end()) {
            apps.push_back(std::move(other));
            continue;
        }
        known->regular = known->regular || other.regular;
        known->active = known->active || other.active;
    }
    return apps;
}

std::vector<Open> open_apps() {
    std::vector<Open> open;
    for (const auto& app : running_apps()) {
        if (app.regular) open.push_back(open_of(app));
    }
    return open;
}

bool running_id(std::string_view bundle_id) {
    for (const auto& app : running_apps()) {
        if (app.bundle_id == bundle_id) return true;
    }
    return false;
}

bool gone(std::int64_t pid) {
    for (const auto& app : running_apps()) {
        if (app.pid == pid) return app.terminated;
    }
    return true;
}

bool quit(std::int64_t pid) {
    return ::mac::workspace().terminate(pid);
}

std::vector<Holder> holding(const std::filesystem::path& file) {
    const std::string target = resolved(file).string();
    std::vector<Holder> holders;
    for (const auto& app : open_apps()) {
        const Held element = application(app.pid);
        if (!element) continue;
        element->limit(kHoldingLimit);
        const auto windows = attr(element, "AXWindows");
        if (!windows) continue;
        bool shows = false;
        bool unsaved = false;
        for (const auto& window : items(windows)) {
            const auto path = platform::file_url_path(said(window, "AXDocument"));
            if (!path || !same_path(resolved(*path).string(), target)) continue;
            shows = true;
            unsaved = unsaved || is_true(window, "AXEdited");
        }
        if (shows) holders.push_back({std::string(app.named()), unsaved});
    }
    return holders;
}

std::optional<std::string> front_document(std::int64_t pid) {
    std::string document = said(front_of(application(pid)), "AXDocument");
    if (document.empty()) return std::nullopt;
    return document;
}

std::vector<std::string> documents(const Elements& windows) {
    std::vector<std::string> out;
    for (const auto& window : windows) {
        if (window) out.push_back(said(window, "AXDocument"));
    }
    return out;
}

}  // namespace computer::platform::mac
