#include "computer/programs/homebrew.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "mac/packages.hpp"

#include "computer/programs/packages.hpp"
#include "computer/programs/place.hpp"
#include "computer/programs/run.hpp"
#include "computer/programs/sources.hpp"
#include "computer/signoffs/signoffs.hpp"

namespace computer::programs {
namespace {

std::string text_or(const base::Json& object, std::string_view key, std::string fallback) {
    if (!object.is_object()) return fallback;
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    return base::json::as_text(*found).value_or(std::move(fallback));
}

// The last lines of a text, in their order, joined by one space.
std::string last_lines(std::string_view text, std::size_t count) {
    const auto all = base::text::lines(text);
    const std::size_t first = all.size() > count ? all.size() - count : 0;
    std::string joined;
    for (std::size_t at = first; at < all.size(); ++at) {
        if (at > first) joined += ' ';
        joined += all[at];
    }
    return joined;
}

// The system's package manager's run and the answer it comes to: the package installed, or exactly the
// packages the member approved removed.
base::Json package_run(const signoffs::Facts& facts, std::string_view verb,
                       const std::vector<std::string>& ids) {
    const bool removing = verb == kUninstall;
    if (removing) {
        if (auto removed = remove_approved(ids, facts.program, kBrewRunLimit); !removed)
            return acts::fail(removed.error());
    } else if (const auto ran =
                   ::mac::packages().install(ids.empty() ? std::string{} : ids.front(), kBrewRunLimit);
               !ran) {
        return acts::fail(fmt::format(fmt::runtime(kPackagesDidNotFinish), facts.program, ran.error()));
    }
    return done(removing ? kRemovedAct : kInstalledAct, facts,
                fmt::format(fmt::runtime(kThroughPackages), removing ? kRemoved : kInstalled, facts.program));
}

// The run itself and the answer it comes to.
base::Json brew_run(const signoffs::Facts& facts, const std::string& name, bool cask, std::string_view verb,
                    const std::optional<std::vector<std::string>>& packages) {
    if (packages) return package_run(facts, verb, *packages);
    const auto program = brew();
    if (!program) return acts::fail(kNothingChanged);
    std::vector<std::string> args{std::string{verb}};
    if (cask) args.emplace_back(kCask);
    args.push_back(name);
    const auto ran = run(*program, std::move(args), kBrewRunLimit);
    if (!ran) return acts::fail(fmt::format(fmt::runtime(kRanTooLong), facts.program));
    if (!ran->ok)
        return acts::fail(
            fmt::format(fmt::runtime(kDidNotFinish), facts.program, last_lines(ran->err, kErrorLines)));
    const bool removing = verb == kUninstall;
    return done(removing ? kRemovedAct : kInstalledAct, facts,
                fmt::format(fmt::runtime(kThroughHomebrew), removing ? kRemoved : kInstalled, facts.program));
}

}  // namespace

std::optional<std::filesystem::path> brew() {
    for (const std::string_view place : {"brew", "brew-local"}) {
        const auto path = base::tools::path(place);
        std::error_code error;
        if (!path.empty() && std::filesystem::exists(path, error)) return path;
    }
    return std::nullopt;
}

std::vector<std::string> brew_lists(const std::filesystem::path& brew, std::string_view flag) {
    const auto ran = run(brew, {"list", std::string{flag}, "-1"}, kBrewListLimit);
    std::vector<std::string> names;
    if (!ran || !ran->ok) return names;
    std::string_view out = ran->out;
    while (!out.empty()) {
        const std::size_t end = out.find('\n');
        std::string_view line = out.substr(0, end);
        out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        names.emplace_back(line);
    }
    return names;
}

std::expected<Ready, std::string> brew_info(std::string_view name, bool cask,
                                            const std::filesystem::path& folder) {
    const auto program = brew();
    if (!program && packages_stand_in()) return package_info(name, cask, folder);
    if (!program) return std::unexpected(acts::why("no_means", kNoHomebrew));
    const std::string_view flag = cask ? kCask : kFormula;
    const auto ran =
        run(*program, {"info", "--json=v2", std::string{flag}, std::string{name}}, kBrewInfoLimit);
    std::optional<base::Json> said;
    if (ran && ran->ok)
        if (auto parsed = base::json::parse(ran->out)) said = std::move(*parsed);
    if (!said)
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kUnknownToHomebrew), name)));

    // The first of its kind; an empty list leaves every fact to its fallback.
    const base::Json none;
    const auto list = said->is_object() ? said->find(cask ? "casks" : "formulae") : said->end();
    const base::Json& item = list != said->end() && list->is_array() && !list->empty() ? list->front() : none;
    const base::Json versions = item.is_object() ? item.value("versions", base::Json{}) : base::Json{};

    Staged::Brew brewed{
        .name = text_or(item, cask ? "token" : "full_name", std::string{name}),
        .version = cask ? text_or(item, "version", "") : text_or(versions, "stable", ""),
        .desc = text_or(item, "desc", ""),
        .homepage = text_or(item, "homepage", ""),
        .cask = cask,
    };
    std::string site = host_of(brewed.homepage);
    return Ready{.file = folder,
                 .doc = doc_of(signoffs::sha256_hex(fmt::format("{}{}", flag, name))),
                 .from = std::string{kFromHomebrew},
                 .site = std::move(site),
                 .dir = folder,
                 .staged = Staged{std::move(brewed)}};
}

base::Json homebrew(std::string_view job_id, const signoffs::Facts& facts, std::string_view name, bool cask,
                    std::string_view verb, Jobs& jobs, std::optional<std::vector<std::string>> packages) {
    const std::string id{job_id};
    jobs.set_state(id, State{State::Working{}});
    const std::string_view still = packages ? kPackagesStillWorking : kStillWorking;
    auto work = [&jobs, id, facts, name = std::string{name}, cask, verb = std::string{verb},
                 packages = std::move(packages)](std::stop_token) {
        base::Json answer;
        try {
            answer = brew_run(facts, name, cask, verb, packages);
        } catch (...) {
            answer = acts::could_not_run();
        }
        jobs.set_state(id, State{State::Answered{std::move(answer)}});
    };
    base::Clock& clock = jobs.clock();
    const base::Instant began = clock.now();
    try {
        jobs.alongside(std::move(work));
    } catch (...) {
        // No thread for the run: it is over before it began.
        jobs.set_state(id, State{State::Answered{acts::could_not_run()}});
    }
    while (clock.now() - began < kBrewWait) {
        if (const auto state = jobs.state_of(id))
            if (const auto* answered = std::get_if<State::Answered>(&state->is)) {
                jobs.forget(id);
                return answered->answer;
            }
        clock.sleep_for(kLookAgain);
    }
    return underway(kInstallingAct, true, fmt::format(fmt::runtime(still), facts.program), id, facts.program);
}

}  // namespace computer::programs
