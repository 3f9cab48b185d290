// The one shared agent state: the settings under their lock, the change notifier the pull loop waits on,
// the read map and the count of acts in progress. Made once at start-up and shared by every task.
//
// core/ holds: the shared state `Computer`, with `halt_coding`, which the coding module fills through
// `set_halt_coding` once the act table is first used (computer.hpp); the settings `Config`, `Pairing`,
// `load_config`, `write_config`, their lock `lock_settings`, `lock_file` and the program's `changes` to them
// (config.hpp); the read map `ReadMap` (read_map.hpp); the running `Agent` and `kSettle` (agent.hpp); the
// executor API's client `executor_client`, `executor_request`, `post_json`, the poll's path and platform
// `kActsPath`, `kPlatform`, the bound on what a reply keeps `kMostReply`, `urlencode`, `said`, `refused`, a
// workspace file fetched piece by piece `fetch_file`, and `asked_there` (executor.hpp); the member's
// questions `ask`, `asking`, `ASKING`, `one_at_a_time`, `choose_folder` (asking.hpp); switching on and off
// `set_enabled`, with the login offer `offer_login` the menu-bar module fills (switching.hpp); the counted
// tasks `tasks::start`, `tasks::settle`, `tasks::Counted`, the acts, at most `tasks::kMostActs` at once,
// `tasks::act`, and an act waiting on the member `tasks::Aside` (tasks.hpp); stopping a turn `stop_turn`,
// `stop_request` (turns.hpp); the home folder, the `~/` form and comparing paths `home`, `tilde`, `untilde`,
// `below`, `same_path` (paths.hpp); the ledger of pairs beside computer.json `Ledger`, which the Trash and
// the Notes keep (ledger.hpp); the Mac's name, Full Disk Access, what it may drive and see, and its privacy
// lists in System Settings `settings::mac::name`, `full_disk`, `switches`, `open_pane` (settings.hpp).
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/threads.hpp"
#include "computer/core/config.hpp"
#include "computer/core/read_map.hpp"

namespace computer {

// What the coding sessions are told when the member takes full control back from their folder.
inline constexpr std::string_view kTakenBack = "when the member took this folder back in Settings";
// What every coding session is told when the member switches This computer off.
inline constexpr std::string_view kSwitchingOff = "when the member switched This computer off";
// What the member's own file and app commands answer while This computer is switched off: the sentence, or
// the reason word `off` where a command answers with a word.
inline constexpr std::string_view kSwitchOnFirst = "Switch on This computer in the wenlox app first.";
inline constexpr std::string_view kOff = "off";

// Halts the coding sessions running in a folder, or every session when no folder is named (switching This
// computer off), with a stop reason. The coding module installs it; until then there are no sessions to halt.
using HaltCoding = std::function<void(std::optional<std::string_view> folder, std::string_view reason)>;
void set_halt_coding(HaltCoding halt);
void halt_coding(std::optional<std::string_view> folder, std::string_view reason);

class Computer {
public:
    Computer(std::filesystem::path path, Config config);
    Computer(const Computer&) = delete;
    Computer& operator=(const Computer&) = delete;

    // Where computer.json lies; fixed for the life of the process.
    const std::filesystem::path& path() const { return path_; }

    // A full copy of the settings; callers hold no lock while they use it.
    Config snapshot() const;
    bool enabled() const;

    // Applies the change under the lock, writes computer.json whole and wakes the pull loop. A write that
    // fails is logged on standard error with the system's reason; the change stays in memory and the next
    // change writes everything again. Concurrent updates leave the file holding the latest settings.
    void update(const std::function<void(Config&)>& change);

    // Takes full control for the coding agent back from one folder and halts the sessions working there; a
    // folder that trims to nothing halts none.
    void take_full_coding(std::string_view folder);

    // Woken once after every write of the settings; a wake nobody waits for is kept for the next wait.
    base::Notifier& changed() { return changed_; }
    ReadMap& read() { return read_; }
    const ReadMap& read() const { return read_; }

    // Acts in progress; changed and read with relaxed operations.
    std::atomic<unsigned> acts{0};

private:
    // Writes `text`, serialised as change number `generation`, unless a later change is already on disk.
    void write(const std::expected<std::string, std::string>& text, unsigned long long generation);

    const std::filesystem::path path_;
    mutable std::mutex config_mutex_;
    Config config_;
    unsigned long long generation_ = 0;  // under config_mutex_
    std::mutex write_mutex_;
    unsigned long long written_ = 0;  // the latest change written or tried; under write_mutex_
    base::Notifier changed_;
    ReadMap read_;
};

}  // namespace computer
