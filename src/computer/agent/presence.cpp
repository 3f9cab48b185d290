#include "computer/agent/presence.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "computer/apps/running.hpp"
#include "computer/code/perform.hpp"
#include "computer/core/paths.hpp"
#include "computer/finder/mac.hpp"
#include "computer/frame.hpp"
#include "computer/platform/mac/services.hpp"
#include "computer/programs/jobs.hpp"
#include "mac/session.hpp"
#include "plugins.hpp"
#include "plugins/mac.hpp"

namespace computer::agent {
namespace {

double seconds(base::Duration span) {
    return std::chrono::duration<double>(span).count();
}

}  // namespace

Attention Attention::take(base::Clock& clock) {
    Attention attention;
    // Mouse movement alone is not presence; the Mac layer already answers for keys, buttons and scrolling.
    if (const auto idle = ::mac::session().idle_seconds(); idle && std::isfinite(*idle) && *idle >= 0)
        attention.quiet = *idle;
    attention.locked = platform::mac::locked();
    attention.at = clock.now();
    return attention;
}

AttentionWatch::AttentionWatch(base::Clock& clock)
    : clock_(clock), reader_([this](std::stop_token stop) { read_on(stop); }) {}

AttentionWatch::~AttentionWatch() {
    reader_.request_stop();
    cv_.notify_all();
}

Attention AttentionWatch::take() {
    std::unique_lock lock{mutex_};
    const auto kept = [&] {
        return last_ ? *last_ : Attention{.quiet = {}, .locked = {}, .at = clock_.now()};
    };
    // One under way was given up on already: the system is slow now.
    if (reading_ || wanted_) return kept();
    wanted_ = true;
    cv_.notify_all();
    if (slow_ && last_) return *last_;
    const std::uint64_t before = readings_;
    clock_.wait_until(cv_, lock, clock_.now() + (before == 0 ? kFirstWithin : kAskedWithin), {},
                      [&] { return readings_ != before; });
    return kept();
}

void AttentionWatch::read_on(std::stop_token stop) {
    std::unique_lock lock{mutex_};
    while (cv_.wait(lock, stop, [&] { return wanted_; })) {
        wanted_ = false;
        reading_ = true;
        const base::Instant asked = clock_.now();
        lock.unlock();
        // A reading that failed tells nothing.
        Attention read{};
        try {
            read = Attention::take(clock_);
        } catch (...) {
            read = Attention{.quiet = {}, .locked = {}, .at = clock_.now()};
        }
        lock.lock();
        reading_ = false;
        slow_ = clock_.now() - asked > kAskedWithin;
        last_ = read;
        ++readings_;
        cv_.notify_all();
    }
}

base::url::Pairs Attention::query() const {
    base::url::Pairs pairs;
    if (quiet) pairs.emplace_back("quiet", fmt::format("{:.1f}", *quiet));
    if (locked) pairs.emplace_back("locked", *locked ? "true" : "false");
    return pairs;
}

bool Attention::lock_changed_from(const Attention& sent) const {
    return locked != sent.locked;
}

bool Attention::back_since(const Attention& sent) const {
    if (!sent.quiet || !quiet) return false;
    const double away = seconds(std::chrono::seconds{kAway});
    return *sent.quiet + seconds(at - sent.at) >= away && *quiet < away;
}

std::vector<std::string> holding_now() {
    const auto pids = frame::in_hand();
    if (pids.empty()) return {};
    const auto running = apps::running();
    std::vector<std::string> names;
    for (const auto pid : pids) {
        const auto app = std::ranges::find(
            running, pid, [](const apps::Running& entry) { return static_cast<std::int64_t>(entry.pid); });
        if (app != running.end()) names.push_back(app->name);
    }
    std::ranges::sort(names);
    const auto repeats = std::ranges::unique(names);
    names.erase(repeats.begin(), repeats.end());
    return names;
}

std::vector<std::string> InPlace::now() {
    std::lock_guard hold{mutex_};
    const base::Instant at = clock_.now();
    // Whole seconds, as the age is counted: a list 4.9 seconds old is still fresh.
    if (last_ && std::chrono::duration_cast<std::chrono::seconds>(at - last_->first) < kReuse)
        return last_->second;
    std::vector<std::string> files;
    for (const auto& [app, path] : presence::in_app())
        files.push_back(app + '\t' + tilde(path));
    last_.emplace(at, files);
    return files;
}

std::vector<std::string> laid() {
    return plugins::mac::office_laid(home());
}

namespace presence {

decltype(coding_done) coding_done{[] { return code::ended_lately(); }};
decltype(programs_done) programs_done{[] { return programs::ended_lately(); }};
decltype(in_app) in_app{finder::mac::open_in_place};
decltype(figma_laid) figma_laid{[] { return plugins::figma_listed(plugins::mac::figma_settings(home())); }};

}  // namespace presence

}  // namespace computer::agent
