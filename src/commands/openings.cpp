#include "commands/openings.hpp"

#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/apps/for_member.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/workspace/edit_file.hpp"
#include "computer/workspace/place.hpp"

namespace computer {
namespace {

using base::Json;
using edit_in_office::No;

constexpr std::string_view kFailedWord = "failed";

Json refused(std::string_view why, std::string_view reason) {
    return Json{{"ok", false}, {"why", why}, {"reason", reason}};
}

Json refused(const No& no) {
    return refused(no.word(), acts::plain(no.text).text);
}

}  // namespace

Json computer_reveal(Computer& state, std::string_view path) {
    const Config config = state.snapshot();
    if (!config.enabled) return refused(kFailedWord, kSwitchOnFirst);
    auto place = acts::hold(config.folders, path, true);
    if (!place) return refused(kFailedWord, acts::plain(place.error()).text);
    auto given = acts::handed(*place);
    if (!given) return refused(kFailedWord, acts::plain(given.error()).text);
    if (auto shown = acts::reveal(*given); !shown) return refused(kFailedWord, shown.error().text);
    return Json{{"ok", true}};
}

Json computer_openers(std::string_view path) {
    return Json{{"ok", true}, {"apps", edit_in_office::openers_for(path)}};
}

Json computer_open_file(shell::App& handle, Computer& state, std::string_view path,
                        std::optional<std::string_view> app) {
    // One look at the settings, before the member is asked anything: the file opens within these folders.
    const Config config = state.snapshot();
    if (!config.enabled) return refused(kFailedWord, kSwitchOnFirst);
    const Choice choice = chosen_app(handle, app);
    if (choice.kind == Choice::Kind::none) return refused(kCancelled, kNoAppChosen);
    const auto with =
        choice.kind == Choice::Kind::app ? std::optional<std::string_view>{choice.app} : std::nullopt;
    const auto opened = acts::open_for_member(config.folders, path, with);
    if (!opened) return refused(opened.error());
    return Json{{"ok", true}, {"name", opened->name}, {"app", opened->app}};
}

std::expected<Json, std::string> computer_open_app(Computer& state, std::string_view name) {
    return base::blocking().run([&state, name] { return open_app(state, name); });
}

Json open_app(Computer& computer, std::string_view name) {
    if (!computer.enabled()) return refused(kOff, kSwitchOnFirst);
    const auto opened = acts::open_app_for_member(computer, name);
    if (!opened) {
        acts::Plain plain = acts::plain(opened.error());
        return refused(plain.code.value_or(std::string(kFailedWord)), plain.text);
    }
    return Json{{"ok", true}, {"name", *opened}};
}

}  // namespace computer
