// Self-update: a loop looks for a newer release 20 seconds after start and then an hour after each look
// ends; a newer release is downloaded to a private file of the cache, its signature verified by the updater
// (which names the version that counts), kept waiting and told to every page ("update-ready"). A waiting
// update is installed only when the page or the menu bar asks for a restart, or when the program quits (then
// without a restart); where the program cannot replace itself (a copy the system installed) it says so and
// the update keeps waiting. While one waits the feed is not asked again.
//
// Here: the states `Pending`, `Checking` and `manage`; the loop `start`; `check`, `waiting`,
// `install_and_restart`, `install_on_exit`; the page commands `update_check`, `update_ready`,
// `update_restart`.
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "shell/updater.hpp"

namespace shell {
class App;
}

namespace desktop::update {

using namespace std::chrono_literals;

// The loop's first look, after start, and the rest between the end of one look and the next.
inline constexpr auto kFirstCheck = 20s;
inline constexpr auto kBetweenChecks = 3600s;

// The event every page hears once an update waits, with its version text.
inline constexpr std::string_view kReadyEvent = "update-ready";
inline constexpr std::string_view kNothingWaiting = "no update is waiting";
// {} is the error's own text.
inline constexpr std::string_view kCheckFailed = "[update] check failed: {}\n";
inline constexpr std::string_view kInstallAtQuitFailed = "[update] install at quit failed: {}\n";
// What the member is shown when a waiting update could not be installed: {} are its version and why.
inline constexpr std::string_view kNotInstalledTitle = "wenlox could not be updated";
inline constexpr std::string_view kNotInstalled =
    "The update to version {} could not be installed: {}. wenlox goes on as it is, and offers the update "
    "again when it next finds it.";
// The notification's identifier for a failed install nobody asked for (the idle restart).
inline constexpr std::string_view kNotInstalledNotice = "update-not-installed";
// When the states are not registered; {} names the one missing.
inline constexpr std::string_view kNoState = "the state {} is not registered";

// A release downloaded and verified, with its package (whose version is the one told).
struct Waiting {
    shell::Release release;
    shell::Package package;
};

// Managed state: the update waiting, behind a lock held only to look, copy the version or take it out.
struct Pending {
    std::mutex mutex;
    std::optional<Waiting> waiting;
};

// Managed state: the one permit a check holds from before it looks at `Pending` until it ends, so checks
// take turns.
struct Checking {
    std::binary_semaphore permit{1};
};

// Registers both states, empty (what start-up does before setup runs).
void manage(shell::App& app);

// Starts the loop on a thread of its own, on `clock`; it runs until the thread is asked to stop (when the
// returned thread ends). Before its first wait it has the updater remove what an install cut short left
// (`Updater::tidy`). A failed check is told on standard error and the loop goes on.
std::jthread start(shell::App& app, base::Clock& clock = base::system_clock());

// One check: waits for the permit; with an update waiting, ends at once; else asks the updater for a newer
// release, downloads it and keeps it waiting, and tells every page. The updater's error when a step failed;
// nothing is kept then.
std::expected<void, std::string> check(shell::App& app);

// The version text of the update waiting; nothing when none waits.
std::optional<std::string> update_ready(Pending& pending);
std::optional<std::string> waiting(shell::App& app);

// Whether a waiting update could be installed here: the program lies where it may replace itself; why not
// (how the member updates it instead), when it cannot.
std::expected<void, std::string> installable(shell::App& app);

// Who asks for the restart, which says how its failure reaches the member (`kNotInstalled`, with why): the
// page tells the member its own failures, and is shown only a failed install's, in a dialog; the menu's item,
// chosen by the member, shows every failure in a dialog; the idle restart, which nobody is watching, tells a
// failed install in a notification, so that no window takes the focus from whatever the member does then.
enum class Asker { page, menu, idle };

// Takes the waiting update out, installs it and has the program restart into it (it ends soon after this
// returns); otherwise `kNothingWaiting` or the updater's text, told to the member as `asker` says. Where the
// program cannot replace itself the update stays waiting; a failed install drops it, and the next check
// fetches it anew: the package refused, the release left as it was.
std::expected<void, std::string> install_and_restart(shell::App& app, Asker asker = Asker::page);

// At quit: installs a waiting update without a restart; a failure (or a program that cannot replace itself)
// is only told on standard error.
void install_on_exit(shell::App& app);

// The page commands: the version waiting after a check, or null (the check's error fails the call); the
// version waiting now, or null; the restart (only a failure answers).
std::expected<base::Json, std::string> update_check(shell::App& app);
base::Json update_ready_answer(Pending& pending);
std::expected<base::Json, std::string> update_restart(shell::App& app);

}  // namespace desktop::update
