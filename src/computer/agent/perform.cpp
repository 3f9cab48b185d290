#include "computer/agent/perform.hpp"

#include <fmt/format.h>

#include <optional>

#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/agent/routes.hpp"
#include "computer/apps/turn.hpp"
#include "computer/core/computer.hpp"
#include "computer/native.hpp"
#include "mac/permissions.hpp"

namespace computer::acts {
namespace {

using base::Json;

// The turn check of step 3: apps found by name while the program may see them, and Keynote, Pages and
// Numbers documents shown in front by their app, unless the act reads or sets a part of the file.
Hand turn(const Call& call) {
    const bool app_act = call.name == "AppRead" || call.name == "AppAct";
    if (app_act || call.name == "AppSee") {
        const bool allowed = app_act ? mac::permissions().trusted() : mac::permissions().screen_capture();
        if (!allowed) return std::nullopt;
        const auto found = window_app(call.computer, argument_text(call.arguments, "app"));
        if (!found || !*found) return std::nullopt;
        return hand(call.act, **found);
    }
    if ((call.name == "ComputerReadFile" || call.name == "ComputerEditFile") && native::takes(call.kind) &&
        !call.arguments.contains("part") && !call.arguments.contains("set")) {
        if (auto app = showing(call.computer, sight(call.act))) return hand(call.act, *app);
    }
    return std::nullopt;
}

// The step before the operation where the table has one, then the operation.
Outcome operate(Route route, Call& call) {
    switch (route) {
        case Route::list_folder: {
            auto split = archive::split(call.config.folders, call.path);
            if (!split) return std::unexpected(std::move(split.error()));
            if (*split) {
                if (!operation(Route::list_archive).filled())
                    return std::unexpected(fmt::format(fmt::runtime(kNotAnAct), call.name));
                call.split = std::move(**split);
                return operation(Route::list_archive)(call);
            }
            auto checked = hold(call.config.folders, call.path, true);
            if (!checked) return std::unexpected(std::move(checked.error()));
            call.checked = std::make_shared<const Held>(std::move(*checked));
            break;
        }
        case Route::see_page: {
            auto checked = hold(call.config.folders, call.path, true);
            if (!checked) return std::unexpected(std::move(checked.error()));
            call.checked = std::make_shared<const Held>(std::move(*checked));
            break;
        }
        case Route::app_see: {
            const std::string asked = argument_text(call.arguments, "app");
            auto found = window_app(call.computer, asked);
            if (!found) return std::unexpected(std::move(found.error()));
            call.app = addressed(*found, asked);
            break;
        }
        case Route::edit_none:
            return std::unexpected(std::string(kNoEditor));
        default:
            break;
    }
    return operation(route)(call);
}

// Whether this build performs the route: its module is built.
bool performed(Route route) {
    if (route == Route::unknown) return false;
    return route == Route::edit_none || operation(route).filled();
}

}  // namespace

Json perform(Computer& computer, const Json& act) {
    const Config config = computer.snapshot();
    if (!config.enabled) return switched_off();

    const Json arguments = arguments_of(act);
    Call call{.computer = computer,
              .config = config,
              .act = act,
              .arguments = arguments,
              .name = base::json::text_at(act, "name"),
              .path = argument_text(arguments, "path")};
    call.kind = kind_of_text(call.path);
    call.offset = argument_offset(arguments);

    const Route route = acts::route(call.name, arguments, config.folders);
    if (!performed(route)) return fail(fmt::format(fmt::runtime(kNotAnAct), call.name));

    // The hold lasts until the operation has ended, on every path out.
    auto hold = turn(call);
    if (!hold) return fail(hold.error());

    auto outcome = operate(route, call);
    return outcome ? std::move(*outcome) : fail(outcome.error());
}

}  // namespace computer::acts
