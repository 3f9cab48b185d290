#include "commands/openings.hpp"

#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/apps/for_member.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/workspace/edit_file.hpp"
#include "computer/workspace/place.hpp"

namespace commands {
namespace {

using base::Json;
using computer::acts::No;

constexpr std::string_view kFailedWord = "failed";

Json refused(std::string_view why, std::string_view reason) {
    return Json{{"ok", false}, {"why", why}, {"reason", reason}};
}

Json refused(const No& no) {
    return refused(no.word(), computer::acts::plain(no.text).text);
}

}  // namespace

Json computer_reveal(computer::Computer& state, std::string_view path) {
    const computer::Config config = state.snapshot();
    if (!config.enabled) return refused(kFailedWord, computer::kSwitchOnFirst);
    auto place = computer::acts::hold(config.folders, path, true);
    if (!place) return refused(kFailedWord, computer::acts::plain(place.error()).text);
    // The file manager is shown the file by its name, right away.
    auto given = computer::acts::by_name(*place);
    if (!given) return refused(kFailedWord, computer::acts::plain(given.error()).text);
    if (auto shown = computer::apps::reveal(*given); !shown) return refused(kFailedWord, shown.error().text);
    return Json{{"ok", true}};
}

Json computer_openers(std::string_view path) {
    return Json{{"ok", true}, {"apps", computer::workspace::openers_for(path)}};
}

Json computer_open_file(shell::App& handle, computer::Computer& state, std::string_view path,
                        std::optional<std::string_view> app) {
    // One look at the settings, before the member is asked anything: the file opens within these folders.
    const computer::Config config = state.snapshot();
    if (!config.enabled) return refused(kFailedWord, computer::kSwitchOnFirst);
    const computer::workspace::Choice choice = computer::workspace::chosen_app(handle, app);
    if (choice.kind == computer::workspace::Choice::Kind::none)
        return refused(computer::workspace::kCancelled, computer::workspace::kNoAppChosen);
    const auto with = choice.kind == computer::workspace::Choice::Kind::app
                          ? std::optional<std::string_view>{choice.app}
                          : std::nullopt;
    const auto opened = computer::apps::open_for_member(config.folders, path, with);
    if (!opened) return refused(opened.error());
    return Json{{"ok", true}, {"name", opened->name}, {"app", opened->app}};
}

std::expected<Json, std::string> computer_open_app(computer::Computer& state, std::string_view name) {
    return base::blocking().run([&state, name] { return open_app(state, name); });
}

Json open_app(computer::Computer& computer, std::string_view name) {
    if (!computer.enabled()) return refused(computer::kOff, computer::kSwitchOnFirst);
    const auto opened = computer::apps::open_app_for_member(computer, name);
    if (!opened) {
        computer::acts::Plain plain = computer::acts::plain(opened.error());
        return refused(plain.code.value_or(std::string(kFailedWord)), plain.text);
    }
    return Json{{"ok", true}, {"name", *opened}};
}

}  // namespace commands
