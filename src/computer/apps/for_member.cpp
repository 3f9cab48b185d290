#include "computer/apps/for_member.hpp"

#include <filesystem>
#include <utility>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/hand.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/workspace/edit_file.hpp"
#include "computer/workspace/place.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;
using base::Json;
using edit_in_office::No;

constexpr std::string_view kFailedWord = "failed";

Json refused(std::string_view why, std::string_view reason) {
    return Json{{"ok", false}, {"why", why}, {"reason", reason}};
}

Json refused(const No& no) {
    return refused(no.word(), acts::plain(no.text).text);
}

// Document packages: folders their apps open as one document.
bool a_package(const fs::path& path) {
    const std::string kind = edit_in_office::kind_of(path);
    return kind == "numbers" || kind == "pages" || kind == "key";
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

namespace computer::acts {

std::expected<ForMember, No> open_for_member(const std::vector<std::string>& folders, std::string_view path,
                                             std::optional<std::string_view> app) {
    auto place = hold(folders, path, true);
    if (!place) return std::unexpected(No{std::move(place.error())});
    auto given = handed(*place);
    if (!given) return std::unexpected(No{std::move(given.error())});
    if (auto held = held_back(*given)) return std::unexpected(std::move(*held));
    if (!place->is_file() && !(place->is_folder() && a_package(place->path())))
        return std::unexpected(No{std::string(kNotAFile)});
    // In front of the member: they asked for it.
    auto shown = launch(*given, app, true);
    if (!shown) return std::unexpected(std::move(shown.error()));
    return ForMember{.name = leaf_of(place->path()), .app = std::move(*shown)};
}

std::expected<std::string, std::string> open_app_for_member(Computer& computer, std::string_view name) {
    // No file and no link: wenlox's hand is never started, so nothing asks this Mac where the member was.
    start::ThisMac mac;
    const auto opened = open(computer, {}, Opening{.app = std::string(name), .show = true}, mac);
    if (!opened) return std::unexpected(opened.error());
    const auto found = opened->find("opened");
    if (found != opened->end() && found->is_string()) return found->get<std::string>();
    return std::string(name);
}

}  // namespace computer::acts
