#include "computer/programs/jobs.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/programs/mac.hpp"
#include "computer/signoffs/signoffs.hpp"

namespace computer::programs {

namespace fs = std::filesystem;

// Never destroyed: preparations may still run while the process ends.
Jobs& JOBS = *new Jobs(base::system_clock());
SealCache& READ_OFF = JOBS.seals;

bool State::ended() const {
    return std::holds_alternative<Ready>(is) || std::holds_alternative<Failed>(is) ||
           std::holds_alternative<Answered>(is);
}

std::optional<SealCache::Read> SealCache::find(std::string_view key) const {
    std::lock_guard hold{mutex_};
    for (const auto& [at, read] : entries_)
        if (at == key) return read;
    return std::nullopt;
}

void SealCache::add(std::string key, Read read) {
    {
        std::lock_guard hold{mutex_};
        entries_.emplace_back(std::move(key), std::move(read));
    }
    added_.notify_all();
}

std::optional<SealCache::Read> SealCache::await(std::string_view key, base::Clock& clock,
                                                base::Instant deadline, std::stop_token stop) {
    std::unique_lock lock{mutex_};
    const auto stored = [&] { return std::ranges::find(entries_, key, &Entry::first) != entries_.end(); };
    if (!clock.wait_until(added_, lock, deadline, std::move(stop), stored)) return std::nullopt;
    return std::ranges::find(entries_, key, &Entry::first)->second;
}

bool SealCache::start_reading(std::string_view key) {
    std::lock_guard hold{reading_mutex_};
    if (std::ranges::find(reading_, key) != reading_.end()) return false;
    reading_.emplace_back(key);
    return true;
}

void SealCache::done_reading(std::string_view key) {
    std::lock_guard hold{reading_mutex_};
    std::erase(reading_, key);
}

void SealCache::forget(std::string_view job_id) {
    std::lock_guard hold{mutex_};
    std::erase_if(entries_, [&](const auto& entry) {
        return entry.first.size() > job_id.size() && entry.first.starts_with(job_id) &&
               entry.first[job_id.size()] == '|';
    });
}

Jobs::Jobs(base::Clock& clock, FetchRules rules) : clock_(clock), rules_(std::move(rules)) {}

Jobs::~Jobs() {
    stop_.request_stop();
    std::unique_lock lock{running_mutex_};
    running_cv_.wait(lock, [this] { return running_ == 0; });
}

std::string Jobs::begin(const Source& source) {
    std::string key = source.key();
    std::string id;
    {
        std::lock_guard hold{mutex_};
        for (const auto& job : list_)
            if (job.key == key && !std::holds_alternative<State::Failed>(job.state.is)) return job.id;
        // Only failed jobs of the source are left: the new one takes their place.
        std::erase_if(list_, [&](const Job& job) { return job.key == key; });
        id = std::string{kJobPrefix} + base::uuid4();
        list_.push_back(Job{.id = id, .key = std::move(key), .state = {State::Fetching{}}, .ended = {}});
    }
    start(id, source);
    return id;
}

Jobs::Locked Jobs::jobs() {
    return Locked{std::unique_lock{mutex_}, list_};
}

void Jobs::set_state(std::string_view id, State state) {
    std::lock_guard hold{mutex_};
    for (auto& job : list_) {
        if (job.id != id) continue;
        job.ended = state.ended() ? std::optional{clock_.now()} : std::nullopt;
        job.state = std::move(state);
        return;
    }
}

std::optional<State> Jobs::state_of(std::string_view id) const {
    std::lock_guard hold{mutex_};
    for (const auto& job : list_)
        if (job.id == id) return job.state;
    return std::nullopt;
}

void Jobs::touch(std::string_view id) {
    std::lock_guard hold{mutex_};
    for (auto& job : list_)
        if (job.id == id) job.ended = clock_.now();
}

std::vector<fs::path> Jobs::drop(const std::function<bool(const Job&)>& gone) {
    std::vector<std::string> keys;
    for (const auto& job : list_)
        if (gone(job)) keys.push_back(job.key);
    std::erase_if(list_, gone);
    std::vector<fs::path> aside;
    for (const auto& key : keys) {
        if (std::ranges::find(list_, key, &Job::key) != list_.end()) continue;
        // Renamed under the lock, so that a new job of the source never finds its folder half removed.
        const fs::path folder = cache_for(key);
        fs::path moved = folder;
        moved += fmt::format(".gone-{}", base::uuid4());
        if (::rename(folder.c_str(), moved.c_str()) == 0) aside.push_back(std::move(moved));
    }
    return aside;
}

void Jobs::forget(std::string_view id, Cache cache) {
    std::vector<fs::path> aside;
    {
        std::lock_guard hold{mutex_};
        if (cache == Cache::removed) {
            aside = drop([&](const Job& job) { return job.id == id; });
        } else {
            std::erase_if(list_, [&](const Job& job) { return job.id == id; });
        }
    }
    seals.forget(id);
    for (const auto& folder : aside)
        (void)base::remove_tree(folder);
}

std::optional<SealCache::Read> Jobs::seal_read(std::string_view id, std::string_view name, const Ready& ready,
                                               const SealReader& reader, std::stop_token stop) {
    std::string key = fmt::format("{}|{}", id, name);
    if (auto found = seals.find(key)) return found;
    const base::Instant deadline = clock_.now() + kSealWait;
    if (seals.start_reading(key)) {
        // A reading that ended since the lookup stored its result first.
        if (auto found = seals.find(key)) {
            seals.done_reading(key);
            return found;
        }
        auto read = [this, key, id = std::string{id}, name = std::string{name}, ready,
                     reader](std::stop_token) {
            SealCache::Read result = std::unexpected(std::string{acts::kCouldNotRun});
            try {
                result = reader(ready, name);
            } catch (...) {
                // The reading is over all the same: its act is told it could not run.
            }
            // Named as ended by the time anyone is told the result, so that an act that has it and looks at
            // the job sees it ended.
            touch(id);
            seals.add(key, std::move(result));
            seals.done_reading(key);
        };
        try {
            readings_.start(std::move(read));
        } catch (...) {
            // No thread for it: the reading is over before it began.
            seals.add(key, std::unexpected(std::string{acts::kCouldNotRun}));
            seals.done_reading(key);
        }
    }
    return seals.await(key, clock_, deadline, std::move(stop));
}

void Jobs::alongside(std::function<void(std::stop_token)> work) {
    readings_.start(std::move(work));
}

std::vector<std::string> Jobs::ended_lately() {
    std::vector<fs::path> aside;
    std::vector<std::string> ids;
    {
        std::lock_guard hold{mutex_};
        const base::Instant now = clock_.now();
        aside = drop([&](const Job& job) { return job.ended && now - *job.ended >= kKeptFor; });
        for (const auto& job : list_)
            if (job.ended && now - *job.ended < kEndedLately) ids.push_back(job.id);
    }
    for (const auto& folder : aside)
        (void)base::remove_tree(folder);
    return ids;
}

std::filesystem::path cache_for(std::string_view key) {
    return mac::cache_dir() / signoffs::sha256_hex(key).substr(0, 24);
}

std::vector<std::string> ended_lately() {
    return JOBS.ended_lately();
}

}  // namespace computer::programs
