#include "computer/apps.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/osa.hpp"
#include "computer/apps/mac.hpp"
#include "computer/apps/running.hpp"
#include "computer/platform/mac/kinds.hpp"
#include "computer/uno/member.hpp"
#include "computer/uno/office.hpp"
#include "mac/workspace.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;

// The app's name reaches the script as its argument, never as part of its text.
constexpr std::string_view kAppId = "on run argv\n\treturn id of application (item 1 of argv)\nend run";

}  // namespace

std::string app_name_of(const fs::path& path) {
    std::string text = path.native();
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return base::text::lossy(fs::path{text}.stem().native());
}

std::optional<std::string> default_app(const fs::path& path) {
    const auto opener = platform::mac::opener(path);
    if (!opener) return std::nullopt;
    // The name the member sees, where the system gives one: a desktop entry's file is named by an id.
    std::string name = ::mac::workspace().app_name(*opener).value_or(app_name_of(*opener));
    if (name.empty()) return std::nullopt;
    return name;
}

bool opens_a_copy(const fs::path& app, std::string_view kind) {
    const std::string name = app_name_of(app);
    return std::ranges::any_of(
        kDocApps, [&](const DocApp& row) { return row.iwork && row.name == name && kind != row.kind; });
}

bool drawn(std::string_view kind) {
    return std::ranges::any_of(kDocApps, [&](const DocApp& row) { return row.kind == kind; });
}

std::optional<DocApp> in_libreoffice(std::string_view kind) {
    const auto row = std::ranges::find(kLibreOfficeApps, kind, &DocApp::kind);
    if (row == std::end(kLibreOfficeApps)) return std::nullopt;
    // Where the Mac's scripts run, its Office apps keep them.
    if (!base::tools::path("osascript").empty() || !uno::here()) return std::nullopt;
    return *row;
}

bool names_libreoffice(std::string_view app) {
    return base::text::ascii_lower(base::text::trim(app)).starts_with(base::text::ascii_lower(kLibreOffice));
}

decltype(owner) owner{[](std::string_view kind) -> std::optional<DocApp> {
    if (auto libreoffice = in_libreoffice(kind)) return libreoffice;
    for (const auto& row : kDocApps) {
        if (row.kind == kind) return row;
    }
    return std::nullopt;
}};

std::optional<DocApp> for_file(const fs::path& path) {
    const std::string kind = acts::kind_of(path);
    if (const auto by_default = default_app(path)) {
        for (const auto& row : kDocApps) {
            if (row.name == *by_default && row.shows(kind)) return row;
        }
    }
    for (const auto& row : kDocApps) {
        if (row.shows(kind) && installed(row.name)) return row;
    }
    return std::nullopt;
}

bool installed(std::string_view name) {
    return acts::osa(kAppId, false, {std::string{name}}).has_value();
}

bool running(std::string_view name) {
    return apps::pick(apps::running(), name).has_value();
}

std::expected<SaveOutcome, std::string> save(const DocApp& app, const fs::path& path) {
    if (app.libreoffice) {
        const auto saved = uno::member::save(path);
        if (!saved) return std::unexpected(saved.error());
        if (*saved == uno::member::Saved::saved) return SaveOutcome::Saved;
        if (*saved == uno::member::Saved::clean) return SaveOutcome::Clean;
        return SaveOutcome::NotOpen;
    }
    const auto said = mac::document(app, path, {}, mac::Fin::save);
    if (!said) return std::unexpected(said.error());
    if (*said == "saved") return SaveOutcome::Saved;
    if (*said == "clean") return SaveOutcome::Clean;
    return SaveOutcome::NotOpen;
}

std::expected<DocState, std::string> state(const DocApp& app, const fs::path& path, bool close) {
    if (app.libreoffice) {
        const auto now = uno::member::state(path, close);
        if (!now) return std::unexpected(now.error());
        if (*now == uno::member::State::clean) return DocState::Clean;
        if (*now == uno::member::State::unsaved) return DocState::Unsaved;
        return DocState::NotOpen;
    }
    const auto said = mac::document(app, path, {}, close ? mac::Fin::close : mac::Fin::state);
    if (!said) return std::unexpected(said.error());
    if (*said == "clean") return DocState::Clean;
    if (*said == "unsaved") return DocState::Unsaved;
    return DocState::NotOpen;
}

}  // namespace computer::apps
