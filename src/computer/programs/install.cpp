#include "computer/programs/install.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"

#include "computer/programs/card.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/place.hpp"
#include "computer/programs/run.hpp"
#include "computer/programs/seals.hpp"
#include "computer/programs/sources.hpp"
#include "computer/signoffs/signoffs.hpp"
#include "mac/opener.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;

std::string fetching_receipt(const State::Fetching& fetching) {
    const std::string of =
        fetching.size ? fmt::format(fmt::runtime(kOf), signoffs::size_words(*fetching.size)) : std::string{};
    return fmt::format(fmt::runtime(kStillFetching), signoffs::size_words(fetching.got), of);
}

std::string changed_after_check(std::string_view program) {
    return acts::why("never", fmt::format(fmt::runtime(kChangedAfterCheck), program));
}

// Whether an older copy of the app stands where it would go and runs; a check that cannot run counts as no.
bool older_copy_open(const fs::path& app, const signoffs::Facts& facts) {
    auto open = base::blocking().run([&] {
        const fs::path target = apps_home() / app.filename();
        return stands_at(target) && is_open({stem(target), facts.program});
    });
    return open && *open;
}

}  // namespace

base::Json install(Computer& computer, const base::Json& act, const Means& means) {
    const std::string program = program_argument(act);
    const base::Json* arguments = base::json::member(act, "arguments");
    const std::string from = arguments ? base::json::text_at(*arguments, "source") : std::string{};

    auto source = Source::parse(from, computer.snapshot());
    if (!source) return acts::fail(source.error());

    Jobs& jobs = means.jobs;
    base::Clock& clock = jobs.clock();
    const std::string id = jobs.begin(*source);
    const base::Instant began = clock.now();
    Ready ready;
    for (;;) {
        const auto state = jobs.state_of(id);
        if (!state) return acts::fail(kDownloadLost);
        if (const auto* fetching = std::get_if<State::Fetching>(&state->is)) {
            if (clock.now() - began >= kFetchWait)
                return underway(kFetchingAct, false, fetching_receipt(*fetching), id, program);
            clock.sleep_for(kLookAgain);
            continue;
        }
        if (std::holds_alternative<State::Working>(state->is))
            return underway(kInstallingAct, true, fmt::format(fmt::runtime(kStillInstalling), program), id,
                            program);
        if (const auto* answered = std::get_if<State::Answered>(&state->is)) {
            jobs.forget(id);
            return answered->answer;
        }
        if (const auto* failed = std::get_if<State::Failed>(&state->is)) return acts::fail(failed->text);
        ready = std::get<Ready>(state->is);
        break;
    }

    const auto read = jobs.seal_read(id, program, ready, means.read_seal);
    if (!read)
        return underway(kCheckingAct, false, fmt::format(fmt::runtime(kStillChecking), program), id, program);
    if (!*read) {
        jobs.forget(id);
        return acts::fail(read->error());
    }
    const signoffs::Facts& facts = **read;

    if (const auto* app = std::get_if<Staged::App>(&ready.staged.item);
        app && older_copy_open(app->path, facts))
        return acts::fail(close_first(facts.program));

    if (!released(signoffs::signoff_of(act), signoffs::kInstalls, facts, ready.doc))
        return held_answer(signoffs::kInstalls, facts, ready.doc);
    if (const auto* brew = std::get_if<Staged::Brew>(&ready.staged.item)) {
        if (!brew->package.empty())
            return homebrew(id, facts, brew->name, brew->cask, kInstall, jobs,
                            std::vector<std::string>{brew->package});
        return homebrew(id, facts, brew->name, brew->cask, kInstall, jobs);
    }
    auto placed = base::blocking().run([&] { return placing(id, facts, program, ready, jobs); });
    return placed ? std::move(*placed) : acts::could_not_run();
}

base::Json placing(std::string_view job_id, const signoffs::Facts& facts, std::string_view program,
                   const Ready& ready, Jobs& jobs) {
    const std::string changed = changed_after_check(facts.program);
    if (!still_sealed(ready)) {
        jobs.forget(job_id);
        return acts::fail(changed);
    }
    const auto& item = ready.staged.item;
    if (const auto* package = std::get_if<Staged::Installer>(&item)) {
        const auto opened = ::mac::opener().open({.what = package->path, .app = "Installer"});
        if (!opened) return acts::fail(kInstallerWouldNotOpen);
        // The package stays in the cache folder: the Installer reads it from there.
        jobs.forget(job_id, Jobs::Cache::kept);
        return done(kOpenedAct, facts, fmt::format(fmt::runtime(kInstallerOpen), facts.program));
    }

    std::expected<base::Json, std::string> placed;
    if (const auto* app = std::get_if<Staged::App>(&item))
        placed = place_app(app->path, facts, jobs.clock());
    else if (const auto* file = std::get_if<Staged::ProgramFile>(&item))
        placed = place_file(file->path, facts, program, pinned_doc(ready));
    else
        return acts::could_not_run();  // a Homebrew item goes to Homebrew, never here
    if (!placed) {
        // Bytes that changed under the copy are as changed as any: the job goes, so the next act fetches
        // anew.
        if (placed.error() == changed) jobs.forget(job_id);
        return acts::fail(placed.error());
    }
    // Its cache folder goes with it.
    jobs.forget(job_id);
    return std::move(*placed);
}

}  // namespace computer::programs
