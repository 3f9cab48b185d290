// The login item: whether the program opens when the member logs in (started with "--hidden", so with no
// window), the question that offers it, made once after This computer was first switched on, and the settings
// page's two commands about it.
#pragma once

#include <chrono>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"

namespace shell {
class App;
}

namespace desktop::resident {

class Resident;

// The question. Unanswered for `kLoginLimit` counts as "Not now".
inline constexpr std::string_view kLoginTitle = "Open wenlox when you log in?";
// {} is where it starts (`kInMenuBar`). The settings named are wenlox's own, which a Linux desktop would
// otherwise take for its own settings app.
inline constexpr base::Worded kLoginMessages{
    .on_mac = "It starts in {} with no window, so your agent can keep working on this computer. You can switch "
              "this off in Settings \u2192 Desktop app.",
    .on_linux = "It starts in {} with no window, so your agent can keep working on this computer. You can "
                "switch this off in wenlox's Settings \u2192 Desktop app."};
inline constexpr std::string_view kLoginMessage = kLoginMessages.here();
// Where the program's icon lives: the Mac's menu bar, a Linux desktop's tray.
inline constexpr base::Worded kInMenuBars{.on_mac = "the menu bar", .on_linux = "the tray"};
inline constexpr std::string_view kInMenuBar = kInMenuBars.here();
inline constexpr std::string_view kLoginYes = "Open at login";
inline constexpr std::string_view kLoginNo = "Not now";
inline constexpr auto kLoginLimit = std::chrono::seconds{600};

// Whether the login item is on; false when that cannot be told.
bool opens_at_login(shell::App& app);

// Asks the member whether the program should open at login, waiting at most `kLoginLimit` of the clock's time
// (it blocks: a task's work), and turns the login item on after a yes (a failure only shows in the answer).
// Whether the login item is on afterwards. Without a clock, the menu-bar state's (else the system's).
bool ask_login(shell::App& app, base::Clock& clock);
bool ask_login(shell::App& app);

// The offer made after the member let This computer in: once ever (the note is written before the question
// shows), and not at all while the login item is on already. Nothing without the menu-bar state. Returns when
// the question has ended.
void offer_login(shell::App& app);

// The page commands. `resident_set_login` turns the login item off, or asks before turning it on (unless it
// is on already), and answers {login}; `resident_status` answers {login, shown}.
base::Json resident_set_login(shell::App& app, bool enabled);
base::Json resident_status(shell::App& app, const Resident& resident);

}  // namespace desktop::resident
