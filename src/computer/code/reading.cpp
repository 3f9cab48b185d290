#include "computer/code/reading.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/code/shown.hpp"
#include "computer/code/told.hpp"
#include "computer/core/paths.hpp"
#include "computer/core/tasks.hpp"

namespace computer::code {
namespace {

using base::Json;

std::string argument(const Json& arguments, std::string_view key) {
    return std::string(base::text::trim(base::json::text_at(arguments, key)));
}

std::shared_ptr<Session> newest_with_id(const Sessions& sessions, std::string_view id) {
    for (auto& session : sessions.list())
        if (session->id == id) return session;
    return nullptr;
}

Json listed(const std::vector<std::shared_ptr<Session>>& sessions) {
    Json list = Json::array();
    for (std::size_t i = 0; i < sessions.size() && i < kMostListed; ++i)
        list.push_back(sessions[i]->listed());
    return list;
}

Json overview(const Config& settings, const Sessions& sessions, const std::vector<Agent>& agents) {
    const auto all = sessions.list();
    std::string receipt;
    if (agents.empty())
        receipt = kNoAgent;
    else
        receipt = fmt::format(fmt::runtime(agents.front().supports ? kAgentHere : kAgentOutdated),
                              agents.front().version);
    receipt += fmt::format(fmt::runtime(kLetInto), counted(settings.coding.size(), "folder", "folders"),
                           counted(all.size(), "hand-off", "hand-offs"));

    Json answer = acts::ok(receipt, acts::record("read", "", false));
    answer["agents"] = listed_agents(agents);
    Json folders = Json::array();
    for (const std::string& folder : settings.coding)
        folders.push_back(shown(folder));
    answer["folders"] = std::move(folders);
    answer["sessions"] = listed(all);
    return answer;
}

Json in_folder(const Sessions& sessions, const std::filesystem::path& folder,
               const std::vector<Agent>& agents) {
    std::vector<std::shared_ptr<Session>> there;
    for (auto& session : sessions.list())
        if (same_path(session->folder, folder.native())) there.push_back(std::move(session));
    if (there.empty()) {
        Json answer = acts::ok(fmt::format(fmt::runtime(kNothingHandedIn), leaf(folder)),
                               acts::record("read", shown(folder), false));
        answer["folder"] = shown(folder);
        answer["sessions"] = Json::array();
        answer["agents"] = listed_agents(agents);
        return answer;
    }
    return there.front()->told({{"sessions", listed(there)}, {"agents", listed_agents(agents)}});
}

// Waits, on the clock, until the session has told how it ended or `kStopWait` has passed.
void await_end(const Session& session, base::Clock& clock) {
    // The act waits on the coding session: the next act waiting runs meanwhile.
    const tasks::Aside waiting_on_the_session;
    std::mutex mutex;
    std::condition_variable_any never;  // nothing wakes it: each step looks at the session again
    std::unique_lock lock{mutex};
    const base::Instant due = clock.now() + kStopWait;
    while (session.running() && clock.now() < due)
        clock.wait_until(never, lock, std::min(clock.now() + kHaltStep, due), {},
                         [&] { return !session.running(); });
}

Json stopped_answer(std::string_view receipt, const Session& session, bool changed) {
    Json answer = acts::ok(fmt::format(fmt::runtime(receipt), leaf(session.folder)),
                           acts::record("stopped", shown(session.folder), changed));
    answer["session"] = session.id;
    answer["folder"] = shown(session.folder);
    return answer;
}

}  // namespace

std::expected<acts::Held, std::string> place(const std::vector<std::string>& granted,
                                             std::string_view folder) {
    auto held = acts::hold(granted, folder, true);
    if (!held) return held;
    if (!held->is_folder())
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kIsAFile), base::text::trim(folder))));
    return held;
}

Json read(const Config& settings, const Sessions& sessions, const Json& arguments,
          const std::vector<Agent>& agents) {
    const std::string id = argument(arguments, "session");
    const std::string folder_text = argument(arguments, "folder");

    if (!id.empty()) {
        std::optional<std::filesystem::path> folder;
        if (!folder_text.empty()) {
            auto placed = place(settings.folders, folder_text);
            if (!placed) return acts::fail(placed.error());
            folder = placed->path();
        }
        const auto session = newest_with_id(sessions, id);
        if (session && (!folder || same_path(session->folder, folder->native()))) return session->told();
        const std::string where = folder ? " in " + leaf(*folder) : std::string();
        return acts::fail(acts::why("no_means", fmt::format(fmt::runtime(kNotASession), id, where)));
    }
    if (folder_text.empty()) return overview(settings, sessions, agents);

    auto folder = place(settings.folders, folder_text);
    if (!folder) return acts::fail(folder.error());
    return in_folder(sessions, folder->path(), agents);
}

Json stop(const Config& settings, Sessions& sessions, const Json& arguments) {
    const std::string folder_text = argument(arguments, "folder");
    const std::string id = argument(arguments, "session");

    std::shared_ptr<Session> session;
    if (!id.empty()) {
        session = newest_with_id(sessions, id);
        if (!session)
            return acts::fail(acts::why("no_means", fmt::format(fmt::runtime(kNotASessionToStop), id)));
    } else {
        if (folder_text.empty()) return acts::fail(acts::why("no_means", kNameIt));
        auto placed = place(settings.folders, folder_text);
        if (!placed) return acts::fail(placed.error());
        const std::filesystem::path& folder = placed->path();
        session = sessions.running_in(folder.native());
        if (!session) {
            Json answer = acts::ok(fmt::format(fmt::runtime(kNothingRunning), leaf(folder)),
                                   acts::record("stopped", shown(folder), false));
            answer["folder"] = shown(folder);
            return answer;
        }
    }

    const bool halted = session->halt(Stopped::stop);
    // A program reaped a moment ago has not told its end yet; its state is read once it has.
    await_end(*session, sessions.clock());
    if (halted) {
        Json answer = stopped_answer(kStopped, *session, true);
        answer["state"] = "stopped";
        return answer;
    }
    Json answer = stopped_answer(kAlreadyEnded, *session, false);
    answer["state"] = session->listed()["state"];
    return answer;
}

}  // namespace computer::code
