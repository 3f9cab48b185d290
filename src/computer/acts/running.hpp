// Running apps as the app acts see them, and how an act finds the one it names. The running-apps module
// fills `window_app`; until it is built no app answers to any name.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"

namespace computer {
class Computer;
}
namespace computer::platform {
struct Open;
}

namespace computer::acts {

struct Running {
    // The first non-empty of the bundle name, the shown name and the executable name: the name shown to the
    // member and used in every text.
    std::string name;
    // The executable name when it is not empty, else the shown name, else the bundle name.
    std::string process;
    // The distinct non-empty names among the bundle name, the shown name and the executable name, in that
    // order; the first is `name`.
    std::vector<std::string> names;
    // The app's declared category; empty when it declares none.
    std::string category;
    std::int32_t pid = 0;
    bool active = false;
    bool operator==(const Running&) const = default;

    // The app as the acts see it; none for an app without any name.
    static std::optional<Running> of(const platform::Open& open);
};

// The open apps, in the system's order.
std::vector<Running> running();

// The app a name means: for a name that trims to something, the first app whose main name equals it without
// regard to ASCII letter case, else the first any of whose names does.
std::optional<Running> pick(const std::vector<Running>& apps, std::string_view name);

// The running app an act names: the refusal for a blank name or an app the agent may not use, none when no
// running app answers to the name, or the app.
using Found = std::expected<std::optional<Running>, std::string>;
extern base::Hook<Found(Computer& computer, std::string_view name)> window_app;

}  // namespace computer::acts
