// Running apps as the app acts see them, and how an act finds the one it names: every act that touches
// another app, the open act, quitting, the act table's turn check and the presence report find apps here.
// Nothing is kept between calls: each asks the platform afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "computer/platform/open.hpp"

namespace computer {
class Computer;
}

namespace computer::apps {

// The refusal for an app asked for by a name of blanks.
inline constexpr std::string_view kNameTheApp = "Name the app.";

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

    // The entry for one app the platform lists; none when it has no name at all, or a process id no Mac
    // process can have (cut to 32 bits, it would address some other process).
    static std::optional<Running> of(const platform::Open& open);
};

// The platform's apps in its order, each made an entry, those without one dropped.
std::vector<Running> listed(const std::vector<platform::Open>& open);
// The apps running now (the apps with a Dock icon), as `listed` makes them.
std::vector<Running> running();

// The app a name means, trimmed: first the first whose `name` equals it, then the first any of whose `names`
// does, letters compared without regard to ASCII case; none for a name of blanks.
std::optional<Running> pick(const std::vector<Running>& apps, std::string_view name);

// The running app an act names: the refusal for a blank name or an app the agent may not use (the asked name
// is refused even when no app of that name runs), none when no running app answers to the name, or the app.
using Found = std::expected<std::optional<Running>, std::string>;
extern base::Hook<Found(Computer& computer, std::string_view name)> window_app;

// The refusal for an app the agent may not use, whether it runs or not (the document apps); none otherwise.
std::optional<std::string> ensure_app(Computer& computer, std::string_view name);

}  // namespace computer::apps
