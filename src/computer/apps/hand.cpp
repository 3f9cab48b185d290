#include "computer/apps/hand.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "computer/apps/figma.hpp"
#include "computer/apps/opening.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/paths.hpp"
#include "computer/platform/file_url.hpp"
#include "computer/platform/mac/acting.hpp"
#include "computer/platform/mac/reading.hpp"
#include "mac/permissions.hpp"
#include "mac/session.hpp"
#include "plugins.hpp"
#include "plugins/mac.hpp"

namespace computer::apps::start {
namespace {

using Is = Found::Is;
using platform::Control;

// The three Office apps: the shown name the open act learns, and the short name every text says.
constexpr std::pair<std::string_view, std::string_view> kOfficeApps[] = {
    {"Microsoft Word", "Word"},
    {"Microsoft Excel", "Excel"},
    {"Microsoft PowerPoint", "PowerPoint"},
};

// What may follow a document's name in its window's title, after a space: a bracketed mode, or a dash and
// a state ("Plan (Compatibility Mode)", "Plan — Edited").
constexpr std::string_view kAfterTitle[] = {"[", "(", "-", "\u2014", "\u2013"};

const Office* office_of(const Place& place) {
    return std::get_if<Office>(&place);
}

// The app's name in every text: Office's short name, or Figma.
std::string_view app_word(const Place& place) {
    const Office* office = office_of(place);
    return office ? office->short_name : kFigma;
}

std::string manual_way(const Place& place) {
    const Office* office = office_of(place);
    return office ? fmt::format(fmt::runtime(kOfficeWay), office->short_name) : std::string{kFigmaWay};
}

Hand not_started(std::string reason) {
    return Hand{false, std::move(reason)};
}

Found seen(Is is, std::string text = {}, std::int64_t pid = 0) {
    return Found{is, std::move(text), pid};
}

// Waits for the member to leave the keys, the buttons and the scroll wheel alone for kBusyWithin; false when
// they did not within kMostPauseWait. A Mac that does not say counts as busy: nothing is pressed in front
// of a member who may be typing.
bool paused(Mac& mac, base::Clock& clock) {
    const double enough = std::chrono::duration<double>(kBusyWithin).count();
    const base::Instant began = clock.now();
    while (true) {
        if (const auto quiet = mac.quiet(); quiet && *quiet >= enough) return true;
        if (clock.now() - began >= kMostPauseWait) return false;
        clock.sleep_for(kPoll);
    }
}

// Finds the place again every kPoll until it is anything but waiting or the place's wait, in whole seconds,
// has passed.
Found awaited(Mac& mac, const Place& place, base::Clock& clock) {
    const std::chrono::seconds most = office_of(place) ? kOfficeWait : kFigmaWait;
    const base::Instant began = clock.now();
    Found found = mac.find(place);
    while (found.is == Is::waiting &&
           std::chrono::duration_cast<std::chrono::seconds>(clock.now() - began) < most) {
        clock.sleep_for(kPoll);
        found = mac.find(place);
    }
    return found;
}

// The title begins with the name, ASCII case aside, and ends there or goes on with a space and a mark.
bool titled(std::string_view title, std::string_view name) {
    if (name.empty() || title.size() < name.size() ||
        !base::text::ascii_iequal(title.substr(0, name.size()), name))
        return false;
    std::string_view rest = title.substr(name.size());
    if (rest.empty()) return true;
    if (!rest.starts_with(' ')) return false;
    rest.remove_prefix(1);
    return std::ranges::any_of(kAfterTitle, [&](std::string_view mark) { return rest.starts_with(mark); });
}

// The windows that hold the Office document.
platform::mac::WindowTest showing(const Office& office) {
    return [path = office.path](std::string_view title, std::string_view document) {
        return holds(path, title, document);
    };
}

const std::vector<std::string>& roles() {
    static const std::vector<std::string> listed(std::begin(kRoles), std::end(kRoles));
    return listed;
}

}  // namespace

base::Json Hand::json() const {
    base::Json made = base::Json::object();
    made["started"] = started;
    if (reason) made["reason"] = *reason;
    return made;
}

std::expected<Place, std::string> office(const std::filesystem::path& path,
                                         std::optional<std::string_view> app) {
    if (!app || app->empty()) return std::unexpected(std::string{kNoAppSaid});
    for (const auto& [name, short_name] : kOfficeApps) {
        if (*app == name) return Office{path, short_name, name};
    }
    return std::unexpected(fmt::format(fmt::runtime(kOpenedElsewhere), *app));
}

Hand start(Mac& mac, const Place& place, std::optional<std::int64_t> before, bool show, base::Clock& clock) {
    const std::string_view app = app_word(place);
    const std::string how = manual_way(place);
    if (!mac.trusted())
        return not_started(
            fmt::format(fmt::runtime(kNoAccessibility), fmt::arg("app", app), fmt::arg("how", how)));

    const Found found = awaited(mac, place, clock);
    if (found.is == Is::waiting || found.is == Is::refused)
        return not_started(
            fmt::format(fmt::runtime(kNotPressed), fmt::arg("text", found.text), fmt::arg("how", how)));
    if (found.is == Is::already_open) return Hand{true};

    const std::int64_t pid = found.pid;
    // The member stays where they were unless they asked to see the app.
    const auto give_back = [&] {
        if (!show && before && *before != pid && mac.front() == pid) mac.forward(*before);
    };
    give_back();

    // Figma's menus and Office's list of add-ins answer only in front; a ribbon button takes a press behind.
    const bool through_list = found.is == Is::through_list;
    const bool figma = !office_of(place);
    const bool in_front = mac.front() == pid;
    const bool needs_front = (figma || through_list) && !in_front;
    if ((figma || through_list || in_front) && !paused(mac, clock)) {
        const std::string_view what = needs_front ? kBroughtForward : kPressedWhileTheyWork;
        return not_started(fmt::format(fmt::runtime(kBusy), fmt::arg("app", app), fmt::arg("what", what),
                                       fmt::arg("how", how)));
    }

    std::optional<std::string> failed;
    if (needs_front) {
        if (!mac.forward(pid))
            return not_started(
                fmt::format(fmt::runtime(kNotForward), fmt::arg("app", app), fmt::arg("how", how)));
        failed = mac.press(place, pid);
        clock.sleep_for(kAfterPress);
        give_back();
    } else {
        failed = mac.press(place, pid);
    }
    if (failed)
        return not_started(fmt::format(fmt::runtime(kPressNotTaken), fmt::arg("app", app),
                                       fmt::arg("text", *failed), fmt::arg("how", how)));
    return Hand{true};
}

void beside(Mac& mac, const Place& place, std::optional<std::int64_t> before, bool show, base::Clock& clock) {
    if (show || !mac.trusted()) return;
    const base::Instant began = clock.now();
    while (true) {
        const auto pid = mac.pid(place);
        if (pid && mac.front() == pid && (!before || *before != *pid)) break;
        const Is is = mac.find(place).is;
        // The file showed without the app coming forward.
        if (is == Is::press || is == Is::already_open) return;
        if (clock.now() - began >= kBesideWait) break;
        clock.sleep_for(kPoll);
    }
    const auto pid = mac.pid(place);
    if (before && pid && *before != *pid && mac.front() == *pid) mac.forward(*before);
}

bool holds(const std::filesystem::path& path, std::string_view title, std::string_view document) {
    if (const auto file = platform::file_url_path(base::text::trim(document)))
        return same_path(*file, path.native());
    title = base::text::trim(title);
    return titled(title, acts::leaf_of(path)) || titled(title, base::text::lossy(path.stem().native()));
}

bool ThisMac::trusted() {
    return ::mac::permissions().trusted();
}

std::optional<double> ThisMac::quiet() {
    const auto idle = ::mac::session().idle_seconds();
    if (!idle || !std::isfinite(*idle) || *idle < 0) return std::nullopt;
    return idle;
}

std::optional<std::int64_t> ThisMac::front() {
    for (const auto& app : apps::running()) {
        if (app.active) return app.pid;
    }
    return std::nullopt;
}

std::optional<std::int64_t> ThisMac::pid(const Place& place) {
    const Office* office = office_of(place);
    const auto found = apps::pick(apps::running(), office ? office->app : kFigma);
    if (!found) return std::nullopt;
    return found->pid;
}

Found ThisMac::find(const Place& place) {
    const auto running = pid(place);
    if (!running)
        return seen(Is::waiting, fmt::format(fmt::runtime(kDidNotOpen), fmt::arg("app", app_word(place))));

    if (const Office* office = office_of(place)) {
        const std::string name = acts::leaf_of(office->path);
        const Control own =
            platform::mac::control(*running, showing(*office), roles(), kOwnLabel, false, at_);
        if (own.is == Control::Is::no_app)
            return seen(Is::waiting,
                        fmt::format(fmt::runtime(kNotInAWindow), fmt::arg("app", office->short_name),
                                    fmt::arg("name", name)));
        if (own.is == Control::Is::already_so)
            return seen(own.on ? Is::already_open : Is::press, {}, *running);
        const Control list =
            platform::mac::control(*running, showing(*office), roles(), kAddInsLabel, false, at_);
        if (list.is == Control::Is::already_so) return seen(Is::through_list, {}, *running);
        return seen(Is::waiting, fmt::format(fmt::runtime(kNoButton), fmt::arg("app", office->short_name),
                                             fmt::arg("name", name)));
    }

    const auto& title = std::get<Figma>(place).title;
    if (!title) return seen(Is::refused, std::string{kNoTitle});
    for (const auto& window : platform::mac::windows(*running)) {
        if (!figma::same_name(window.title, *title)) continue;
        if (platform::mac::menu_item(*running, kPluginPath)) return seen(Is::press, {}, *running);
        if (plugins::figma_listed(plugins::mac::figma_settings(home())))
            return seen(Is::waiting, std::string{kMenuNotBuilt});
        return seen(Is::waiting, fmt::format(fmt::runtime(kNotAmongPlugins), kThisMac));
    }
    return seen(Is::waiting, fmt::format(fmt::runtime(kFigmaDidNotShow), fmt::arg("title", *title)));
}

std::optional<std::string> ThisMac::press(const Place& place, std::int64_t pid) {
    const Office* office = office_of(place);
    if (!office) {
        // Figma's menus take a press only in front, which `start` has seen to.
        const base::Json answer = platform::mac::act(
            kFigma, pid, true, fmt::format(fmt::runtime(kMenuRef), kPluginPath), kOwnLabel, "press", "", at_);
        const auto error = answer.find("error");
        if (error == answer.end()) return std::nullopt;
        return error->is_string() ? error->get<std::string>() : std::string{kMenuPressNotTaken};
    }

    Control pressed = platform::mac::control(pid, showing(*office), roles(), kOwnLabel, true, at_);
    if (pressed.is == Control::Is::not_found)
        pressed = platform::mac::from_list(pid, showing(*office), kAddInsLabel, kOwnLabel, at_);
    switch (pressed.is) {
        case Control::Is::pressed:
        case Control::Is::already_so:
            return std::nullopt;
        case Control::Is::no_app:
            return std::string{kButtonGone};
        case Control::Is::refused:
            return pressed.refusal;
        case Control::Is::not_found:
            break;
    }
    // Neither the ribbon button nor an entry of the Add-ins list: Office has not read the add-in in.
    return fmt::format(fmt::runtime(kNotInList), fmt::arg("short", office->short_name));
}

bool ThisMac::forward(std::int64_t pid) {
    return apps::shown_by_us(true, [&] { return platform::mac::forward(pid, at_); });
}

}  // namespace computer::apps::start
