#include "computer/workspace/edit_file.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/not_opened.hpp"
#include "computer/apps.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/platform/mac/kinds.hpp"
#include "computer/workspace/place.hpp"
#include "shell/app.hpp"

namespace computer::workspace {
namespace {

using acts::No;
using base::Json;
using platform::mac::Opener;

Json declined(const No& no) {
    return Json{{"ok", false}, {"reason", no.text}, {"why", no.word()}};
}

// An opener that edits the kind where the file lies: it declares itself its editor and would not make a
// converted copy of it instead.
bool edits(const Opener& opener, std::string_view kind) {
    return in_place(opener.roles) && !apps::opens_a_copy(opener.app, kind);
}

}  // namespace

decltype(chosen_app) chosen_app{[](shell::App& handle, std::optional<std::string_view> app) -> Choice {
    if (!app || base::text::trim(*app).empty()) return {};
    if (*app != kOtherApp) return {.kind = Choice::Kind::app, .app = std::string(*app)};
    // The chooser waits for the member for as long as they take, on a thread that may wait.
    auto picked = base::blocking().run([&handle] {
        return handle.choose_file({.start = std::filesystem::path{kAppsFolder},
                                   .filter = shell::FileFilter{.name = std::string(kAppsFilter),
                                                               .extensions = {std::string(kAppExtension)}}});
    });
    if (!picked || !*picked) return {.kind = Choice::Kind::none};
    return {.kind = Choice::Kind::app, .app = (*picked)->string()};
}};

Json computer_edit_file(shell::App& handle, Computer& state, finder::Finder& place, std::string_view path,
                        std::optional<std::string_view> workspace, std::optional<bool> asked,
                        std::optional<std::string_view> app, base::Clock& clock) {
    const Choice choice = chosen_app(handle, app);
    if (choice.kind == Choice::Kind::none)
        return Json{{"ok", false}, {"why", kCancelled}, {"reason", kNoAppChosen}};

    const auto pairing = state.snapshot().pairing;
    if (!pairing) return declined(No(No::Code::unpaired, std::string(kNotConnected)));

    const std::string_view relative =
        path.starts_with(kWorkspaceRoot) ? path.substr(kWorkspaceRoot.size()) : std::string_view{};
    if (relative.empty() || !opens(relative))
        return declined(No(No::Code::guarded, std::string(kNotThisKind)));

    const std::string kind = acts::kind_of(std::filesystem::path{relative});
    const std::vector<Opener> openers = platform::mac::openers_of_kind(kind);
    const auto editor = std::ranges::find_if(openers, [&](const Opener& one) { return edits(one, kind); });
    const bool has_editor = editor != openers.end();
    const std::optional<std::string> resolved =
        choice.kind == Choice::Kind::app && !choice.app.empty() ? std::optional{choice.app} : std::nullopt;

    std::optional<std::string> with = resolved;
    if (!with && has_editor) with = editor->app.native();
    if (!resolved && !asked.value_or(false) && !has_editor)
        return declined(No(No::Code::shown, std::string(kNoEditor)));

    const auto local = local_of(*pairing, place, workspace.value_or(""), path, clock);
    if (!local) return declined(local.error());
    // In front of the member: they asked for it.
    const auto shown = apps::open_file(*local, with, true);
    if (!shown) return declined(shown.error());

    Json in_place = nullptr;
    if (!openers.empty()) {
        in_place = resolved
                       ? std::ranges::any_of(openers,
                                             [&](const Opener& one) {
                                                 return one.app.native() == *resolved && edits(one, kind);
                                             })
                       : has_editor;
    }
    return Json{{"ok", true}, {"app", *shown}, {"in_place", std::move(in_place)}};
}

}  // namespace computer::workspace
