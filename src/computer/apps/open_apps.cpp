#include "computer/apps/open_apps.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/figma.hpp"
#include "computer/apps/hand.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "computer/platform/mac/kinds.hpp"
#include "computer/platform/mac/reading.hpp"
#include "mac/permissions.hpp"

namespace computer::apps {
namespace {

using base::Json;

bool names(const Running& app, std::string_view name) {
    return std::ranges::find(app.names, name) != app.names.end();
}

// Figma's files as {name, link}, the first `most` of them.
Json figma_files(const std::vector<figma::File>& files, std::size_t most) {
    Json listed = Json::array();
    for (const auto& file : files) {
        if (listed.size() == most) break;
        listed.push_back({{"name", file.title}, {"link", file.link}});
    }
    return listed;
}

// The app's documents: its window titles in window order, trimmed, each once, blank ones left out.
Json titles(std::int64_t pid) {
    std::vector<std::string> kept;
    for (const auto& window : platform::mac::windows(pid)) {
        if (kept.size() == kMostTitles) break;
        const std::string title{base::text::trim(window.title)};
        if (!title.empty() && std::ranges::find(kept, title) == kept.end()) kept.push_back(title);
    }
    Json files = Json::array();
    for (auto& title : kept)
        files.push_back({{"name", std::move(title)}});
    return files;
}

}  // namespace

Json apps(Computer& computer) {
    const std::vector<Running> running = apps::running();
    const bool trusted = ::mac::permissions().trusted();
    const Config config = computer.snapshot();
    const std::optional<figma::Files> figma = figma::read();
    const std::vector<std::string> browsers = platform::mac::browsers();

    bool browser_seen = false;
    bool files_left_out = false;
    Json listed = Json::array();
    for (const auto& app : running) {
        Json entry = {{"name", app.name}, {"front", app.active}, {"files", Json::array()}};
        if (barred(app.names, app.category, config.never_apps, app.name)) {
            // Named, but its documents are never read.
        } else if (std::ranges::any_of(browsers, [&](const auto& browser) { return names(app, browser); })) {
            browser_seen = true;
        } else if (figma && names(app, start::kFigma)) {
            entry["files"] = figma_files(figma->open, kMostFigmaOpen);
            entry["recent"] = figma_files(figma->closed, figma->closed.size());
        } else if (trusted) {
            entry["files"] = titles(app.pid);
        } else {
            files_left_out = true;
        }
        listed.push_back(std::move(entry));
    }

    bool figma_closed = false;
    const bool figma_runs =
        std::ranges::any_of(running, [](const auto& app) { return names(app, start::kFigma); });
    if (figma && !figma_runs && !barred({std::string{start::kFigma}}, "", config.never_apps, start::kFigma)) {
        std::vector<figma::File> known = figma->open;
        known.insert(known.end(), figma->closed.begin(), figma->closed.end());
        Json recent = figma_files(known, kMostFigmaRecent);
        if (!recent.empty()) {
            listed.push_back({{"name", start::kFigma}, {"running", false}, {"recent", std::move(recent)}});
            figma_closed = true;
        }
    }

    const auto front = std::ranges::find_if(running, [](const auto& app) { return app.active; });
    std::string receipt{kListedApps};
    if (figma_closed) receipt += kFigmaClosed;
    if (files_left_out) receipt += kFilesNotListed;
    if (browser_seen) receipt += kNoTabs;

    Json answer = Json::object();
    answer["success"] = true;
    answer["apps"] = std::move(listed);
    answer["front"] = front == running.end() ? "" : front->name;
    answer["receipt"] = std::move(receipt);
    return answer;
}

}  // namespace computer::apps
