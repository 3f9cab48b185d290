#include "computer/finder.hpp"

#include <algorithm>

#include "base/proc.hpp"
#include "base/say.hpp"
#include "base/text.hpp"
#include "computer/core/agent.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/finder/keep.hpp"
#include "computer/finder/mac.hpp"
#include "computer/share.hpp"
#include "shell/app.hpp"

namespace computer::finder {
namespace {

namespace fs = std::filesystem;

// How often the quitting program looks whether the tool has rested.
constexpr std::chrono::milliseconds kRestLook{5};
using base::Json;

struct Registered {
    std::mutex mutex;
    std::shared_ptr<Finder> finder;
};

// Never destroyed: a loop still running while the process exits may hold on to it.
Registered& registry() {
    static Registered* registered = new Registered;
    return *registered;
}

}  // namespace

std::optional<std::string> Finder::tag(std::string_view id) const {
    std::lock_guard hold{tags_mutex_};
    const auto found = tags_.find(id);
    if (found == tags_.end()) return std::nullopt;
    return found->second;
}

void Finder::keep_tag(const std::string& id, std::string tag) {
    std::lock_guard hold{tags_mutex_};
    tags_.insert_or_assign(id, std::move(tag));
}

void Finder::forget_tags() {
    std::lock_guard hold{tags_mutex_};
    tags_.clear();
    ++forgotten_;
}

std::optional<std::uint64_t> Finder::relisting() const {
    std::lock_guard hold{tags_mutex_};
    if (relisted_ == forgotten_) return std::nullopt;
    return forgotten_;
}

void Finder::relisted(std::uint64_t mark) {
    std::lock_guard hold{tags_mutex_};
    relisted_ = std::max(relisted_, mark);
}

std::vector<Json> Finder::locations() const {
    std::lock_guard hold{locations_mutex_};
    return locations_;
}

void Finder::replace_locations(std::vector<Json> locations) {
    std::lock_guard hold{locations_mutex_};
    locations_ = std::move(locations);
}

std::shared_ptr<Finder> registered() {
    Registered& shared = registry();
    std::lock_guard hold{shared.mutex};
    return shared.finder;
}

void init(shell::App& app, Agent& agent) {
    auto finder = std::make_shared<Finder>(mac::helper());
    {
        Registered& shared = registry();
        std::lock_guard hold{shared.mutex};
        shared.finder = finder;
    }
    // The page commands reach the same state through the application.
    app.manage(finder);
    if (!finder->tool() && !share::base()) return;
    agent.keep([computer = agent.shared(), finder, offered_to = share::base(), &clock = agent.clock()](
                   std::stop_token stop) { keep(*computer, *finder, offered_to, clock, std::move(stop)); });
}

void rest(base::Clock& clock) {
    const auto finder = registered();
    if (finder && finder->tool()) rest(*finder->tool(), clock);
}

void rest(const fs::path& tool, base::Clock& clock) {
    // Its streams lead nowhere: it may outlive this program, whose pipes it would otherwise write into.
    auto started = base::proc::start({.program = tool, .args = {"rest"}, .detached = true});
    if (!started) return;
    const base::Instant until = clock.now() + kRestWait;
    while (!started->ended() && clock.now() < until)
        clock.sleep_for(kRestLook);
    if (!started->reaped()) started->release();
}

std::optional<Json> ask(const fs::path& tool, std::vector<std::string> arguments,
                        std::optional<std::string> input) {
    const auto run = base::proc::run(
        {.program = tool, .args = std::move(arguments), .limit = mac::kToolLimit, .input = std::move(input)});
    // The folders' hosts say on the tool's standard error why they cannot serve (a pairing this build does
    // not take, a file put aside): the member reading this program's output must see it too.
    const std::string said = base::text::lossy(run.err);
    for (const std::string_view line : base::text::lines(said))
        if (!base::text::trim(line).empty()) base::say("[finder] {}\n", line);
    // A tool killed at its limit may have printed part of an answer; only one that ended by itself counts.
    if (run.end != base::proc::Result::End::exited) return std::nullopt;
    auto answer = base::json::parse(run.out);
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

Json status(const Computer& computer, const Finder& finder) {
    Json answer = Json::object();
    answer["supported"] = finder.tool().has_value();
    answer["browser"] = kBrowser;
    answer["on"] = !computer.snapshot().finder_off;
    answer["locations"] = finder.locations();
    return answer;
}

Json finder_set_enabled(Computer& computer, Finder& finder, bool on) {
    computer.update([on](Config& config) { changes::finder(config, on); });
    if (!on) finder.forget_tags();
    finder.wake().notify();
    return Json{{"on", on}};
}

std::optional<fs::path> location_folder(const std::vector<Json>& locations, std::string_view workspace,
                                        Locations which) {
    for (const Json& location : locations) {
        if (!location.is_object() || location.value("id", Json()) != Json(workspace)) continue;
        if (which == Locations::enabled && location.value("enabled", Json()) != Json(true)) continue;
        const auto path = base::json::as_text(location.value("path", Json()));
        if (!path || path->empty()) return std::nullopt;
        return fs::path{*path};
    }
    return std::nullopt;
}

std::optional<fs::path> place_of(Finder& finder, std::string_view workspace) {
    if (auto cached = location_folder(finder.locations(), workspace)) return cached;
    auto asked = base::blocking().run([tool = finder.tool()] { return mac::hold(tool, std::nullopt); });
    if (!asked || !*asked) return std::nullopt;
    auto picked = location_folder(**asked, workspace);
    finder.replace_locations(std::move(**asked));
    return picked;
}

}  // namespace computer::finder
