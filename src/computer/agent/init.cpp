#include "computer/agent/init.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/say.hpp"

#include "computer/agent/pull.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/core/paths.hpp"
#include "computer/core/tasks.hpp"
#include "computer/core/turns.hpp"
#include "computer/files/aside.hpp"
#include "computer/files/trash.hpp"
#include "computer/finder.hpp"
#include "computer/frame.hpp"
#include "computer/platform/mac/services.hpp"
#include "computer/share.hpp"
#include "plugins/figma.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"
#include "wenlox/build.hpp"

namespace computer::agent {

namespace fs = std::filesystem;

std::expected<std::unique_ptr<Agent>, RunsElsewhere> init(shell::App& app, base::Clock& clock) {
    const auto file = config_file(shell::program_folder(kIdentifier));
    // Before the settings are read: a second agent would give This computer an identifier of its own, and
    // the two would write over each other's settings, and settle what the other has under way.
    auto lock = lock_settings(file);
    if (!lock && lock.error().error == EWOULDBLOCK)
        return std::unexpected(RunsElsewhere{file, lock.error().holder});
    if (!lock) return std::unexpected(RunsElsewhere{file, std::nullopt, lock.error().error});

    // A write of the settings, the Trash's ledger or another file of the folder's that an earlier run was
    // ended in the middle of left its half-made copy; no one writes there but the holder of the lock.
    clear_half_written(resolved(file).parent_path());

    auto agent = std::make_unique<Agent>(std::make_shared<Computer>(file, load_config(file)), clock);
    agent->hold(std::move(*lock));
    const auto& computer = agent->shared();

    // What an earlier run left set aside is settled before any act runs, within the folders granted now (and
    // the Trash's folders the ledger names): from now on the file acts note here what they set aside. What
    // only takes time, and that no act meets, is settled beside the first acts; the member is told of it all
    // in one notification once that is done too.
    const fs::path notes = resolved(file).parent_path() / files::kNotes;
    const Config granted = computer->snapshot();
    std::vector<fs::path> trash_folders;
    for (const auto& row : files::ledger(file))
        if (const fs::path now{row.now}; now.has_parent_path()) trash_folders.push_back(now.parent_path());
    std::ranges::sort(trash_folders);
    trash_folders.erase(std::unique(trash_folders.begin(), trash_folders.end()), trash_folders.end());
    auto settled = std::make_shared<files::Settled>();
    auto settling = files::settle(notes, {granted.folders, trash_folders}, clock, *settled);
    files::note_in(notes);
    files::settle_pending(file);

    // A file written by this layout with its identifier is left as it is; the write's wake is kept and ends
    // the pull loop's first wait at once.
    const Config loaded = computer->snapshot();
    if (loaded.machine.empty() || loaded.schema == 0) computer->update(changes::repair);

    starting::manage(app, computer);
    starting::share(app, *agent);
    starting::finder(app, *agent);
    const std::string version = WENLOX_VERSION;
    frame::init(app, [computer, version](std::string nonce) { stop_turn(*computer, version, nonce); });
    tasks::start([&app] { starting::follow_figma(app); });
    // Then the holding folders an earlier version left, looked for once; only that version named them so.
    tasks::start([settling = std::move(settling), settled, notes,
                  walked = std::vector<fs::path>(granted.folders.begin(), granted.folders.end()),
                  trash_folders, &clock] {
        if (settling) settling();
        files::sweep(notes, walked, trash_folders, clock, *settled);
        files::tell(*settled);
    });
    platform::mac::decline_nap();
    agent->start(std::jthread{[&app, computer, version, &clock](std::stop_token stop) {
        pull_loop(app, computer, version, clock, std::move(stop));
    }});
    return agent;
}

namespace starting {

decltype(manage) manage{
    [](shell::App& app, const std::shared_ptr<Computer>& computer) { app.manage(computer); }};
decltype(share) share{computer::share::init};
decltype(finder) finder{computer::finder::init};
decltype(follow_figma) follow_figma{[](shell::App&) { plugins::follow_at_start(); }};

}  // namespace starting

}  // namespace computer::agent
