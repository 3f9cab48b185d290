// The turn check: before an act works in an app window, it takes a hold on that window for its turn, so the
// working frame shows and the member's own work in that app is respected. Used by the act table's holds and
// by the office engine's document acts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/apps/running.hpp"
#include "computer/frame.hpp"

namespace computer {
class Computer;
}

namespace computer::apps {

// Framed `paused`; {} is the app's first name.
inline constexpr std::string_view kPaused =
    "Nothing was done: they are working in {} themselves, so work there is paused until they press Continue "
    "on it. Tell them that in one line; do not try another way.";

// No hold (the act has no nonce), a hold for as long as the act works, or the `paused` refusal.
using Hand = std::expected<std::optional<frame::Working>, std::string>;

// The turn check for a running app.
Hand hand(const base::Json& act, const Running& app);

// The running app whose front document is exactly the file at `path`: none unless the program is trusted for
// Accessibility, the path passes the path guard, its kind has a document app and that app runs with the
// file in its front window.
std::optional<Running> showing(Computer& computer, std::string_view path);

// The app an app act addresses: a found app's name, process name and process id; for none, the asked name
// trimmed as both names and process id 0.
acts::Addressed addressed(const std::optional<Running>& found, std::string_view asked);

// The file `showing` looks for: the act's `path` argument as a text.
std::string sight(const base::Json& act);

// The turn check on the window that shows the act's document (for acts on a document whose way in the act
// table takes no hold): nothing while This computer is off or while no app shows the file, else what `hand`
// gives.
Hand hand_on_file(Computer& computer, const base::Json& act);

}  // namespace computer::apps
