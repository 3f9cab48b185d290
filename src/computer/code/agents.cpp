#include "computer/code/agents.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"
#include "computer/programs/read.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;

// What a version line ends with.
constexpr std::string_view kVersionSuffix = "(Claude Code)";
// The start of the folder name the editor extension is installed under, and where its executable lies.
constexpr std::string_view kExtensionPrefix = "anthropic.claude-code-";
constexpr std::array<std::string_view, 2> kEditors = {".vscode", ".cursor"};

std::optional<Version> version_in(std::string_view line) {
    line = base::text::trim(line);
    if (!line.ends_with(kVersionSuffix)) return std::nullopt;
    auto version = base::semver::read(base::text::trim(line.substr(0, line.size() - kVersionSuffix.size())));
    if (!version || !version->plain()) return std::nullopt;
    return version;
}

// The candidates that are regular files (links followed), each real file once, under its first place.
std::vector<fs::path> distinct_files(const std::vector<fs::path>& places) {
    std::vector<fs::path> kept;
    std::vector<fs::path> real;
    for (const auto& place : places) {
        std::error_code error;
        if (!fs::is_regular_file(place, error)) continue;
        fs::path canonical = fs::canonical(place, error);
        if (error) canonical = place;
        if (std::ranges::find(real, canonical) != real.end()) continue;
        real.push_back(std::move(canonical));
        kept.push_back(place);
    }
    return kept;
}

// Every executable's "--version" answer, all probed at once.
std::vector<std::optional<std::string>> versions_of(const std::vector<fs::path>& files,
                                                    base::Duration limit) {
    std::vector<std::optional<std::string>> outputs(files.size());
    {
        std::vector<std::jthread> probes;
        probes.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto ask = [&outputs, &files, i, limit] { outputs[i] = probe(files[i], "--version", limit); };
            try {
                probes.emplace_back(ask);
            } catch (const std::system_error&) {
                // No thread to be had: this one is asked here, while the others run.
                ask();
            }
        }
    }  // every probe has joined here
    return outputs;
}

}  // namespace

std::optional<Version> found(std::string_view output) {
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        if (auto version = version_in(output.substr(0, end))) return version;
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return std::nullopt;
}

namespace mac {

std::vector<fs::path> installed_at(const fs::path& home) {
    std::vector<fs::path> places;
    for (std::string_view entry : {"claude-homebrew", "claude-local"})
        if (auto place = base::tools::path(entry); !place.empty()) places.push_back(std::move(place));
    places.push_back(home / ".local" / "bin" / "claude");
    places.push_back(home / ".claude" / "local" / "claude");
    return places;
}

}  // namespace mac

std::vector<fs::path> candidates(const fs::path& home) {
    std::vector<fs::path> places = mac::installed_at(home);
    for (std::string_view editor : kEditors) {
        std::vector<fs::path> copies;
        std::error_code error;
        for (fs::directory_iterator it{home / editor / "extensions", error}, end; !error && it != end;
             it.increment(error)) {
            const std::string name = base::text::lossy(it->path().filename().native());
            if (name.starts_with(kExtensionPrefix))
                copies.push_back(it->path() / "resources" / "native-binary" / "claude");
        }
        std::ranges::sort(copies);
        std::ranges::move(copies, std::back_inserter(places));
    }
    return places;
}

std::optional<std::string> probe(const fs::path& path, std::string_view argument, base::Duration limit) {
    auto run = base::proc::run({.program = path, .args = {std::string(argument)}, .limit = limit});
    if (!run.ok()) return std::nullopt;
    if (!base::text::valid(run.out)) return std::string{};
    return std::move(run.out);
}

std::vector<Agent> Finder::agents_here() {
    {
        std::lock_guard hold{mutex_};
        if (found_ && clock_.now() - found_->first < kKeepFound) return found_->second;
    }

    const std::vector<fs::path> files = distinct_files(candidates(computer::home()));
    const auto outputs = versions_of(files, limit_);
    std::vector<std::pair<Version, Agent>> listed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!outputs[i]) continue;
        if (auto version = found(*outputs[i]))
            listed.emplace_back(*version, Agent{.version = version->text(), .path = files[i]});
    }
    std::ranges::stable_sort(listed, std::greater<>{}, [](const auto& entry) { return entry.first; });

    std::vector<Agent> agents;
    for (auto& [version, agent] : listed)
        agents.push_back(std::move(agent));
    if (agents.empty()) return agents;

    const auto help = probe(agents.front().path, "--help", limit_);
    agents.front().supports = help && help->find(kRunArgument) != std::string::npos;
    if (agents.front().supports) {
        std::lock_guard hold{mutex_};
        found_.emplace(clock_.now(), agents);
    }
    return agents;
}

Finder& finder() {
    static Finder instance{base::system_clock()};
    return instance;
}

std::optional<Json> newest(const std::vector<Agent>& agents) {
    if (agents.empty()) return std::nullopt;
    Json answer = Json::object();
    answer["name"] = kAgentName;
    answer["version"] = agents.front().version;
    answer["outdated"] = !agents.front().supports;
    return answer;
}

std::string install_text(std::string_view host, std::string_view arch) {
    const std::string release = fmt::format(fmt::runtime(kReleasePath.here()),
                                            arch.empty() ? programs::this_arch() : std::string{arch});
    return fmt::format("{}https://{}{}{}https://{}{}{}", kInstallStart, host, release, kInstallVersionAt,
                       host, kStablePath, kInstallEnd.here());
}

std::expected<Agent, std::string> usable(const std::optional<Agent>& agent) {
    if (!agent) return std::unexpected(acts::why("no_means", install_text()));
    if (!agent->supports)
        return std::unexpected(acts::why("outdated", fmt::format(fmt::runtime(kOutdated), agent->version)));
    return *agent;
}

Json listed_agents(const std::vector<Agent>& agents) {
    Json list = Json::array();
    for (const auto& agent : agents) {
        Json entry = Json::object();
        entry["name"] = kAgentName;
        entry["version"] = agent.version;
        entry["path"] = tilde(agent.path);
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace computer::code
