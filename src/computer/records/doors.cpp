#include "computer/records/doors.hpp"

#include <array>

#include <fmt/format.h>

#include "computer/acts/answers.hpp"

#include "computer/records/erase.hpp"
#include "computer/records/see.hpp"

namespace computer::records {
namespace {

using base::Json;

// The reason code of a kind the member keeps this program from, by the kind's value.
constexpr std::array<std::string_view, 6> kRefusedCodes = {"calendars", "reminders", "contacts",
                                                           "declined",  "photos",    "declined"};

// The refusal for a kind this program may not read; nothing when it may.
std::optional<Json> kept_out(Place kind, Access access) {
    const std::string path = fmt::format(fmt::runtime(kSettingsPath), place::pane(kind));
    switch (access) {
        case Access::Denied:
            return acts::fail(
                switched_off(kind, fmt::format(fmt::runtime(kSaidNo), place::noun(kind), path)));
        case Access::WriteOnly:
            return acts::fail(
                switched_off(kind, fmt::format(fmt::runtime(kAddOnly), place::noun(kind), path)));
        case Access::Restricted:
            return acts::fail(acts::why("never", fmt::format(fmt::runtime(kRestricted), place::noun(kind))));
        case Access::NotAsked:
            return consent(kind);
        case Access::Full:
        case Access::Limited:
            return std::nullopt;
    }
    return std::nullopt;
}

// The answer for a door of a class this build does not know.
Answer not_performed(const Json& act) {
    return std::unexpected(fmt::format(fmt::runtime(acts::kNotAnAct), base::json::text_at(act, "name")));
}

Answer performed(Records& records, Computer& computer, const Json& act, Door door, const Json& arguments,
                 Access access) {
    const std::string verb = base::json::text_at(arguments, "verb");
    const std::string address = base::json::text_at(arguments, "address");
    switch (door.does) {
        case Class::read:
            return read(records, door.kind, verb, address, arguments, access);
        case Class::change:
            return change(records, computer, door.kind, verb, address, arguments);
        case Class::erase:
            return erase(records, door.kind, act, address);
        case Class::see:
            return see(records, address);
        case Class::send:
            return compose(records, computer, address, arguments, true);
    }
    return not_performed(act);
}

}  // namespace

std::string switched_off(Place kind, std::string_view text) {
    return acts::why(kRefusedCodes[static_cast<std::size_t>(kind)], text);
}

Json consent(Place kind) {
    Json record = acts::record("refused", place::app(kind), false);
    record["reason"] = kConsent;
    Json answer = Json::object();
    answer["success"] = false;
    answer["receipt"] = fmt::format(fmt::runtime(kAsking), place::noun(kind));
    answer["record"] = std::move(record);
    return answer;
}

Json act_on(Records& records, Computer& computer, Door door, const Json& act) {
    const Json* given = base::json::member(act, "arguments");
    const Json arguments = given ? *given : Json::object();

    Access access = records.access(door.kind);
    if (access == Access::NotAsked) access = records.ask(door.kind);
    if (auto refused = kept_out(door.kind, access)) return std::move(*refused);

    auto answer = performed(records, computer, act, door, arguments, access);
    return answer ? std::move(*answer) : acts::fail(answer.error());
}

}  // namespace computer::records
