// Quitting an app the way the member would: it is asked to quit by its own Quit, so that it asks about
// unsaved work itself, and is given a short while to go. This program, Finder and the apps the refusal rules
// keep the agent from are never quit, and no app is ever forced to end.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/platform/open.hpp"

namespace computer::apps::quit {

using namespace std::chrono_literals;

// How long the act waits for the app to go, and how often it looks meanwhile.
inline constexpr auto kWait = 10s;
inline constexpr auto kCheckEvery = 200ms;

inline constexpr std::string_view kNameTheApp = "Name the app to quit.";
// Framed `never`; {} is the asked name.
inline constexpr std::string_view kNeverQuit = "{} is never quit by the agent.";
// The names of the system's file browser, which the agent never quits (lower case, each ended by ";"): the
// Mac's Finder by any name the agent may give it. A Linux desktop has no app of those names, so there they are
// names like any other, and an app not open is answered as not open.
inline constexpr base::Worded kFileBrowserNames{.on_mac = "finder;explorer;windows explorer;", .on_linux = ""};
// Framed `never`; {} are the app's name, then kSystem and kFinder, which only the Mac's wording says: a Linux
// desktop keeps no file manager of its own running.
inline constexpr base::Worded kNeverQuitOpens{
    .on_mac = "{} is never quit by the agent: wenlox does not quit itself, and {} keeps {} running.",
    .on_linux = "{} is never quit by the agent: wenlox does not quit itself."};
inline constexpr std::string_view kNeverQuitOpen = kNeverQuitOpens.here();
inline constexpr std::string_view kSystem = "macOS";
inline constexpr std::string_view kFinder = "Finder";
// {} is the asked name, trimmed.
// An open app is one with a Dock icon on the Mac, one with a window on a Linux desktop.
inline constexpr base::Worded kNoneOpens{
    .on_mac = "No open app goes by {} (an app with a Dock icon), so nothing was quit.",
    .on_linux = "No open app goes by {} (an app with a window on this desktop), so nothing was quit."};
inline constexpr std::string_view kNoneOpen = kNoneOpens.here();
// {} is the app's name.
inline constexpr std::string_view kNotAsked = "{} could not be asked to quit.";
// {} are the app's name and kQuitCommand.
inline constexpr std::string_view kQuit = "Quit {}, by its own {}. Opened again, it reopens what it keeps.";
inline constexpr std::string_view kQuitCommand = "Quit";
// The receipt when the app is still open at the end of the wait; {} is the app's name.
inline constexpr std::string_view kStillOpen =
    "{} was asked to quit and is still open: it is most likely asking them about unsaved work \u2014 save or "
    "not \u2014 and that answer is theirs. It quits by itself once they answer; tell them so in one line.";

// What quitting needs of the Mac.
struct Mac {
    virtual ~Mac() = default;
    // The running apps with a Dock icon, in the system's order.
    virtual std::vector<platform::Open> open_apps() = 0;
    // Asks the app to quit through its own Quit; false when it could not be asked.
    virtual bool quit(std::int64_t pid) = 0;
    // Whether the app has ended.
    virtual bool gone(std::int64_t pid) = 0;
};

// The Mac this program runs on.
struct ThisMac final : Mac {
    std::vector<platform::Open> open_apps() override;
    bool quit(std::int64_t pid) override;
    bool gone(std::int64_t pid) override;
};

// Quits the app the agent names (`never_apps` are the apps the member keeps out) and waits up to `wait` of
// the clock for it to go. The answer, or a refusal text (reason-framed where it has a code). An app still
// open at the end of the wait is an answer of its own, with the reason `unsaved` in its record.
std::expected<base::Json, std::string> quit(Mac& mac, const std::vector<std::string>& never_apps,
                                            std::string_view app, base::Duration wait,
                                            base::Clock& clock = base::system_clock());

// Whether the agent may never quit an app by this name: this program and the system's own file browser
// (`kFileBrowserNames`).
bool never_quit(std::string_view name);

// The history record of a quit: {act: "quit", subject, changed}.
base::Json record(std::string_view subject, bool changed);

}  // namespace computer::apps::quit
