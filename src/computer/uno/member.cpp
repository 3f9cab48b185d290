#include "computer/uno/member.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "computer/core/config.hpp"
#include "computer/uno/office.hpp"
#include "shell/paths.hpp"

namespace computer::uno::member {
namespace {

namespace fs = std::filesystem;

// In its folder: LibreOffice's profile, and the file that names the pipe of the LibreOffice started last,
// whose name is new each time (`new_pipe`).
constexpr std::string_view kProfile = "profile";
constexpr std::string_view kPipeFile = "pipe";
constexpr std::string_view kPipeStem = "member";
// What LibreOffice writes into its profile while it runs and removes when it ends: without it, nothing runs
// on the profile to be asked.
constexpr std::string_view kRunning = ".lock";
// A fresh profile opens on the member's document, not on LibreOffice's welcome.
constexpr std::string_view kMemberSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// The LibreOffices this program started, reaped as each ends; those still running when the program ends are
// left to run on.
struct Launched {
    std::mutex mutex;
    std::vector<base::proc::Started> runs;  // under mutex
    void reap() {
        std::erase_if(runs, [](base::proc::Started& run) { return run.ended().has_value(); });
    }
};
Launched& launched() {
    // Never destroyed: a LibreOffice that runs when the program ends holds the member's work.
    static auto* const kept = new Launched;
    return *kept;
}

std::optional<fs::path> folder() {
    const auto settings = shell::program_folder(kIdentifier);
    if (!settings) return std::nullopt;
    return *settings / kFolder;
}

bool private_folder(const fs::path& path) {
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::optional<std::string> pipe_in(const fs::path& where) {
    auto named = base::read_regular(where / kPipeFile);
    if (!named) return std::nullopt;
    std::string name{base::text::trim(*named)};
    if (name.empty()) return std::nullopt;
    return name;
}

// Its folder laid (the profile), and a new pipe for the LibreOffice about to start there, named in the
// folder; the system's words when it could not be. The pipe of one that ended is let go: its name is never
// used again.
std::expected<std::pair<fs::path, std::string>, std::string> laid() {
    const auto where = folder();
    if (!where) return std::unexpected(std::string{shell::kNoDataFolder});
    std::error_code error;
    fs::create_directories(where->parent_path(), error);
    const fs::path profile = *where / kProfile;
    if (!private_folder(*where) || !private_folder(profile)) return std::unexpected(base::error_text(errno));
    if (!fs::exists(profile / "user", error) && private_folder(profile / "user"))
        (void)base::write_new(profile / "user" / "registrymodifications.xcu", kMemberSettings);
    if (const auto ended = pipe_in(*where)) let_go(*ended);
    auto name = new_pipe(kPipeStem);
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto written = base::replace_file(*where / kPipeFile, *name); !written) {
        let_go(*name);
        return std::unexpected(base::error_text(written.error().error));
    }
    return std::pair{profile, std::move(*name)};
}

// The pipe of a LibreOffice that may run on the profile: none when nothing runs there.
std::optional<std::string> running_pipe() {
    const auto where = folder();
    std::error_code error;
    if (!where || !fs::exists(*where / kProfile / kRunning, error)) return std::nullopt;
    return pipe_in(*where);
}

// A question about the open document: its answer, nothing when it is not open there, or why not.
std::expected<std::optional<std::string>, std::string> asked(std::string_view verb,
                                                             const fs::path& document) {
    const auto name = running_pipe();
    if (!name) return std::nullopt;
    const auto said = ask(verb, *name, {document.string()}, kAskLimit);
    switch (said.came) {
        case Asked::Came::answered:
            if (said.words == "no") return std::nullopt;
            return said.words;
        case Asked::Came::no_office:
            return std::nullopt;
        case Asked::Came::stranger:
            return std::unexpected(std::string{kStranger});
        case Asked::Came::no_python:
            return std::unexpected(std::string{kNoPython});
        case Asked::Came::timed_out:
            return std::unexpected(std::string{kDidNotAnswer});
        case Asked::Came::refused:
        case Asked::Came::failed:
            break;
    }
    return std::unexpected(fmt::format(fmt::runtime(kSaidNo), said.words));
}

// What is left of the time until `until`, a second at least.
base::proc::Limit left_of(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(until - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::seconds{1});
}

// Why a question to a LibreOffice being started came to nothing.
std::string why_not(const Asked& asked) {
    switch (asked.came) {
        case Asked::Came::stranger:
            return std::string{kStranger};
        case Asked::Came::no_python:
            return std::string{kNoPython};
        case Asked::Came::refused:
        case Asked::Came::failed:
            return fmt::format(fmt::runtime(kSaidNo), asked.words);
        case Asked::Came::answered:
        case Asked::Came::no_office:
        case Asked::Came::timed_out:
            break;
    }
    return std::string{kDidNotOpen};
}

// The document opened in the LibreOffice on the pipe, as its own Open opens one, or why not; nothing when no
// LibreOffice answers there.
std::optional<std::expected<void, std::string>> opened_in(std::string_view pipe, const fs::path& document,
                                                          base::proc::Limit limit) {
    const auto opened = ask(kOpen, pipe, {document.string()}, limit);
    if (opened.came == Asked::Came::answered) return std::expected<void, std::string>{};
    if (opened.came == Asked::Came::no_office) return std::nullopt;
    return std::unexpected(why_not(opened));
}

}  // namespace

std::expected<void, std::string> open(const fs::path& document,
                                      const std::function<std::optional<std::string>()>& refused) {
    const auto refusal = [&] { return refused ? refused() : std::nullopt; };
    auto& runs = launched();
    std::lock_guard hold{runs.mutex};
    if (auto refusing = refusal()) return std::unexpected(std::move(*refusing));
    runs.reap();
    // One that runs opens it itself.
    if (const auto name = running_pipe())
        if (auto done = opened_in(*name, document, kOpenLimit)) return std::move(*done);
    const auto where = laid();
    if (!where) return std::unexpected(fmt::format(fmt::runtime(kCouldNotStart), where.error()));
    auto run = start({.profile = where->first, .pipe = where->second});
    if (!run) {
        let_go(where->second);
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotStart), run.error()));
    }
    // It comes up and its pipe answers; it takes back the member's own mask for what it makes (it started with
    // one that keeps its pipes theirs alone), and only then opens their document, as its own Open does.
    const auto until = std::chrono::steady_clock::now() + kOpenLimit;
    Asked came = ask(kReady, where->second, {std::to_string(run->pid())}, left_of(until));
    if (const auto mask = base::proc::own_mask(); mask && came.came == Asked::Came::answered)
        came = ask(kUnmask, where->second, {fmt::format("{:o}", *mask)}, left_of(until));
    if (came.came != Asked::Came::answered) {
        run->end();
        let_go(where->second);
        return std::unexpected(why_not(came));
    }
    runs.runs.push_back(std::move(*run));
    runs.reap();
    // It took seconds to come up: the name is asked after again right before it is handed over.
    if (auto refusing = refusal()) return std::unexpected(std::move(*refusing));
    if (auto done = opened_in(where->second, document, left_of(until))) return std::move(*done);
    return std::unexpected(std::string{kDidNotOpen});
}

std::expected<Saved, std::string> save(const fs::path& document) {
    const auto said = asked(kSave, document);
    if (!said) return std::unexpected(said.error());
    if (!*said) return Saved::not_open;
    if (**said == "saved") return Saved::saved;
    if (**said == "clean") return Saved::clean;
    return Saved::not_open;
}

std::expected<State, std::string> state(const fs::path& document, bool close) {
    const auto said = asked(close ? kClose : kState, document);
    if (!said) return std::unexpected(said.error());
    if (!*said) return State::not_open;
    if (**said == "unsaved") return State::unsaved;
    if (**said == "clean") return State::clean;
    return State::not_open;
}

std::optional<std::string> pipe() {
    const auto where = folder();
    if (!where) return std::nullopt;
    return pipe_in(*where);
}

}  // namespace computer::uno::member
