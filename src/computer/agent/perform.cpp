#include "computer/agent/perform.hpp"

#include <fmt/format.h>

#include <optional>

#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/apps/turn.hpp"
#include "computer/core/computer.hpp"
#include "mac/permissions.hpp"

namespace computer::agent {
namespace {

using base::Json;

// The hold for the act's turn: an app found by name while the program may see it, or the document's app
// showing it in front, unless the act reads or sets a part of the file.
apps::Hand held(Hold hold, const Call& call) {
    switch (hold) {
        case Hold::none:
            return std::nullopt;
        case Hold::app_pressed:
        case Hold::app_seen: {
            const bool allowed = hold == Hold::app_pressed ? mac::permissions().trusted()
                                                           : mac::permissions().screen_capture();
            if (!allowed) return std::nullopt;
            const auto found = apps::window_app(call.computer, acts::argument_text(call.arguments, "app"));
            if (!found || !*found) return std::nullopt;
            return apps::hand(call.act, **found);
        }
        case Hold::document_shown:
            if (call.arguments.contains("part") || call.arguments.contains("set")) return std::nullopt;
            if (auto app = apps::showing(call.computer, apps::sight(call.act)))
                return apps::hand(call.act, *app);
            return std::nullopt;
    }
    return std::nullopt;
}

std::unexpected<std::string> not_an_act(const Call& call) {
    return std::unexpected(fmt::format(fmt::runtime(acts::kNotAnAct), call.name));
}

// The step before the entry, then the entry.
Outcome reached(const Way& way, Call& call) {
    Entry* entry = way.entry;
    switch (way.before) {
        case Before::archive: {
            auto split = files::archive::split(call.config.folders, call.path);
            if (!split) return std::unexpected(std::move(split.error()));
            if (*split) {
                if (!files::archive::list_entry.filled()) return not_an_act(call);
                call.split = std::move(**split);
                return files::archive::list_entry(call);
            }
            [[fallthrough]];
        }
        case Before::guard: {
            auto checked = acts::hold(call.config.folders, call.path, true);
            if (!checked) return std::unexpected(std::move(checked.error()));
            call.checked = std::make_shared<const acts::Held>(std::move(*checked));
            break;
        }
        case Before::app_named: {
            const std::string asked = acts::argument_text(call.arguments, "app");
            auto found = apps::window_app(call.computer, asked);
            if (!found) return std::unexpected(std::move(found.error()));
            call.app = apps::addressed(*found, asked);
            break;
        }
        case Before::none:
        case Before::workspace_file:
            break;
    }
    return (*entry)(call);
}

}  // namespace

Call read_call(Task* task, Computer& computer, const Config& config, const Json& act, const Json& arguments) {
    Call call{.task = task,
              .computer = computer,
              .config = config,
              .act = act,
              .arguments = arguments,
              .name = base::json::text_at(act, "name"),
              .path = acts::argument_text(arguments, "path")};
    call.kind = acts::kind_of_text(call.path);
    call.offset = acts::argument_offset(arguments);
    return call;
}

Json perform(const Way& way, Call& call) {
    if (way.off_first && !call.config.enabled) return acts::switched_off();
    if (way.entry == nullptr || !way.entry->filled()) return acts::fail(not_an_act(call).error());

    // The hold lasts until the entry has ended, on every path out.
    auto hold = held(way.hold, call);
    if (!hold) return acts::fail(hold.error());

    auto outcome = reached(way, call);
    return outcome ? std::move(*outcome) : acts::fail(outcome.error());
}

Json perform(Computer& computer, const Json& act, Task* task) {
    const Config config = computer.snapshot();
    const Json arguments = acts::arguments_of(act);
    Call call = read_call(task, computer, config, act, arguments);
    return perform(way_of(call.name, arguments, config.folders, config.enabled), call);
}

}  // namespace computer::agent
