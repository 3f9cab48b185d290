// The menu-bar icon and what keeps it true: the glyph with its badge (idle, working, waiting for the member),
// the line beside it, its tooltip and its menu, redrawn by one watch loop that also restarts the program into
// a waiting update while nobody is looking.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/threads.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace shell {
class App;
}

namespace desktop::resident {

using namespace std::chrono_literals;

// The icon's id, and its glyph: a resource of 44 × 44 pixels, black on transparent, read anew for each
// drawing.
inline constexpr std::string_view kIconId = "wenlox";
inline constexpr std::string_view kGlyph = "menu-bar/glyph.png";

// What the icon says: nothing going on, work going on here or in the workspace, something waiting for the
// member.
enum class State { idle, working, needs_you };

// The glyph's opacity while working, a step every 320 ms.
inline constexpr std::array<float, 6> kPulse = {1.0f, 0.86f, 0.68f, 0.52f, 0.68f, 0.86f};
inline constexpr auto kPulseStep = 320ms;
// Between two passes of the watch loop: while the icon pulses, and otherwise.
inline constexpr base::Duration kQuickPass = kPulseStep;
inline constexpr base::Duration kSlowPass = 2s;
// Each line beside the icon shows this long in turn.
inline constexpr auto kLineTurn = 6s;
// The main window hidden this long, with nothing going on here, lets a waiting update in.
inline constexpr auto kIdleRestart = 60s;

// The tooltips; {} is the count of things.
inline constexpr std::string_view kTooltip = "wenlox";
inline constexpr std::string_view kTooltipWorking = "wenlox \u2014 working";
inline constexpr std::string_view kTooltipOneThing = "wenlox \u2014 1 thing needs you";
inline constexpr std::string_view kTooltipThings = "wenlox \u2014 {} things need you";

// The menu's items: their ids and titles ({} is the waiting update's version).
inline constexpr std::string_view kItemOpen = "open";
inline constexpr std::string_view kItemComputer = "computer";
inline constexpr std::string_view kItemTicker = "ticker";
inline constexpr std::string_view kItemUpdate = "update";
inline constexpr std::string_view kItemUpdateHow = "update-how";
inline constexpr std::string_view kItemQuit = "quit";
inline constexpr std::string_view kOpenTitle = "Open wenlox";
inline constexpr std::string_view kComputerTitle = "Let my agent use this computer";
inline constexpr std::string_view kTickerTitle = "Show what is going on beside the icon";
inline constexpr std::string_view kUpdateTitle = "Restart to update to {}";
// In its place where this copy cannot replace itself (one the system installed): the item says how the
// member updates it, as does the message it shows (the updater's words), under this title.
inline constexpr std::string_view kUpdateHowTitle = "Version {} is out — how to update…";
inline constexpr std::string_view kUpdateHowHeading = "Updating wenlox";
inline constexpr std::string_view kQuitTitle = "Quit wenlox";

// Told on standard error; {} is the failure's text.
inline constexpr std::string_view kRestartFailed = "[resident] restart to update failed: {}\n";
inline constexpr std::string_view kSelfUpdateFailed = "[resident] self-update failed: {}\n";
// Why the icon cannot be built: {} names the state missing.
inline constexpr std::string_view kNoState = "the state {} is not registered";

// The icon drawn from a PNG's bytes: its alpha times `pulse` (held to 0…1, rounded), with the badge of the
// state over it at full opacity: a dot while the member is needed, a ring while working, none when idle. A
// picture that does not decode gives one transparent pixel.
shell::Image draw(std::span<const std::uint8_t> png, State state, float pulse);
// The same from the glyph the build lays among the resources.
shell::Image icon(State state, float pulse);

// The tooltip without lines to show.
std::string tooltip(State state, std::uint32_t needs);

// The menu: the update's item (after a separator of its own) only while a version waits: the restart into it
// where it can be installed, else the item that says how to update.
shell::Menu menu(bool computer_on, const std::optional<std::string>& waiting_version, bool installable,
                 bool ticker_on);

// A menu item chosen (main thread). Switching This computer runs as a job of the blocking pool, whose
// waiting side this gives; every other item ends here.
std::optional<base::Job<void>> chosen(shell::App& app, std::string_view id);

// One pass of the watch loop after another, with what the loop remembers between them.
class Watch {
public:
    Watch(shell::App& app, base::Instant started);

    // Brings the icon, its line, tooltip and menu up to date with the state at `now` (touching only what
    // changed), restarts into a waiting update when nobody is looking, and gives how long to sleep.
    base::Duration pass(base::Instant now);

private:
    struct Drawn {
        State state;
        int hundredths;
    };
    struct MenuInputs {
        bool computer_on;
        std::optional<std::string> waiting;
        bool installable;
        bool ticker_on;
        bool operator==(const MenuInputs&) const = default;
    };

    void restart_when_idle(base::Instant now, bool local_work, bool waiting, bool installable);

    shell::App& app_;
    const base::Instant started_;
    std::optional<Drawn> drawn_;
    std::optional<std::string> title_;
    std::optional<std::string> tooltip_;
    std::optional<MenuInputs> menu_;
    std::optional<State> seen_;  // the state of the last pass that found the icon
};

// The icon and the loop running. Dropping it stops the loop.
struct Running {
    base::Job<void> panel;  // the glance panel made ahead of the first click
    std::jthread watch;
};

// Builds the icon (idle, tooltip "wenlox", no line, the menu; left clicks to the glance panel, the menu on
// the right button), makes the glance panel ahead on the blocking pool and starts the watch loop on `clock`.
// Needs the menu-bar state and This computer's registered; the framework's text when the icon cannot be
// built.
shell::Result<Running> init(shell::App& app, base::Clock& clock = base::system_clock());

}  // namespace desktop::resident
