#include "computer/workspace/open_documents.hpp"

#include <utility>

#include <fmt/format.h>

#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/opening.hpp"
#include "computer/apps/running.hpp"
#include "computer/finder/mac.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Outcome = std::expected<Json, std::string>;

constexpr std::string_view kSavedAct = "saved";
constexpr std::string_view kReloadedAct = "reloaded";

// The document an act works on: the path the guard gave back, its name, the app that owns its kind, and the
// file as the guard held it, whose states are taken from it and at its name, never through a link.
struct Document {
    fs::path path;
    std::string name;
    std::optional<apps::DocApp> app;
    std::shared_ptr<const acts::Held> held;
};

std::expected<Document, std::string> document(const std::vector<std::string>& folders,
                                              std::string_view path) {
    auto real = acts::hold(folders, path, true);
    if (!real) return std::unexpected(std::move(real.error()));
    Document found{.path = real->path()};
    found.held = std::make_shared<const acts::Held>(std::move(*real));
    found.name = acts::leaf_of(found.path);
    found.app = apps::owner(acts::kind_of(found.path));
    return found;
}

std::string said(std::string_view text, const Document& document, std::string_view more = {}) {
    return fmt::format(fmt::runtime(text), document.name, document.app ? document.app->name : "", more);
}

std::unexpected<std::string> refusal(std::string_view code, std::string_view text, const Document& document) {
    return std::unexpected(acts::why(code, said(text, document)));
}

bool same_version(const acts::Held& file, std::string_view bytes) {
    const Json state = acts::state_now(file);
    const auto digest = state.is_object() ? base::json::as_text(state.value("sha256", Json())) : std::nullopt;
    return digest && *digest == bytes;
}

}  // namespace

std::expected<void, std::string> InItsApp::opens(std::string_view app, const fs::path& path) {
    auto opened = apps::open_file(path, app, false);
    if (!opened) return std::unexpected(std::move(opened.error().text));
    return {};
}

Outcome save_open(Computer& computer, const std::vector<std::string>& folders, std::string_view path) {
    auto found = document(folders, path);
    if (!found) return std::unexpected(std::move(found.error()));
    const Document& doc = *found;
    if (!doc.app) return refusal("no_means", kNotSaved, doc);

    const Json before = acts::file_state(*doc.held);
    // The app is asked about the document by its path, right away.
    auto given = acts::by_name(*doc.held);
    if (!given) return std::unexpected(std::move(given.error()));
    const auto saved = apps::save(*doc.app, *given);
    if (!saved) return std::unexpected(saved.error());
    switch (*saved) {
        case apps::SaveOutcome::Saved: {
            const Json after = acts::state_now(*doc.held);
            // The saved version is the one the agent's next change is measured against.
            acts::know(computer, doc.path, after);
            return acts::with_witness(
                acts::ok(said(kSavedByItsApp, doc), acts::record(kSavedAct, doc.name, true)),
                {acts::seen(doc.path, before, after)});
        }
        case apps::SaveOutcome::Clean:
            return acts::ok(said(kNothingUnsaved, doc), acts::record(kSavedAct, doc.name, false));
        case apps::SaveOutcome::NotOpen:
            break;
    }
    return refusal("no_means", kNotOpenToSave, doc);
}

Outcome reload_open(Computer& computer, const std::vector<std::string>& folders, std::string_view path,
                    std::string_view bytes, std::string_view workspace, Reloads& reloads,
                    const std::optional<fs::path>& tool, base::Clock& clock) {
    auto found = document(folders, path);
    if (!found) return std::unexpected(std::move(found.error()));
    const Document& doc = *found;
    if (!doc.app) return refusal("no_means", kNotReopened, doc);
    if (apps::ensure_app(computer, doc.app->name)) return refusal("not_granted", kKeptOutOfReload, doc);

    // Asked twice: the member may have typed into it between the look and the close, and only a document
    // with nothing unsaved is closed.
    for (const bool close : {false, true}) {
        const auto state = apps::state(*doc.app, doc.path, close);
        if (!state) return std::unexpected(state.error());
        if (*state == apps::DocState::Unsaved) return refusal("busy", kUnsavedWork, doc);
        if (*state == apps::DocState::NotOpen && !close)
            return acts::ok(said(kNotOpenToReload, doc), acts::record(kReloadedAct, doc.name, false));
    }

    const bool arrived = arrives(*doc.held, bytes, workspace, tool, clock);
    const auto opened = reloads.opens(doc.app->name, doc.path);
    // The document is closed now, whatever came of the opening: the agent's next change is measured against
    // what is on disk.
    acts::know(computer, doc.path, acts::state_now(*doc.held));
    if (!opened) return std::unexpected(said(kNotOpenedAgain, doc, opened.error()));
    if (!arrived) return refusal("busy", kLateVersion, doc);
    return acts::ok(said(kShownAgain, doc), acts::record(kReloadedAct, doc.name, true));
}

bool arrives(const acts::Held& file, std::string_view bytes, std::string_view workspace,
             const std::optional<fs::path>& tool, base::Clock& clock) {
    if (bytes.empty() || same_version(file, bytes)) return true;
    if (!workspace.empty()) finder::mac::tell_now(tool, workspace);
    const auto deadline = clock.now() + kNewVersionWait;
    while (clock.now() < deadline) {
        clock.sleep_for(kCompareEvery);
        if (same_version(file, bytes)) return true;
    }
    return false;
}

}  // namespace computer::workspace
