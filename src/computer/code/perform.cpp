#include "computer/code/perform.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/code/folders.hpp"
#include "computer/code/reading.hpp"
#include "computer/code/shown.hpp"
#include "computer/code/sign_in.hpp"
#include "computer/code/told.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/paths.hpp"

namespace computer::code {
namespace {

using base::Json;

// Runs a step on the blocking pool; a step that did not deliver is answered as work that could not run.
template <class Step>
Json on_pool(Step step) {
    auto outcome = base::blocking().run(std::move(step));
    return outcome ? std::move(*outcome) : acts::could_not_run();
}

// The act's arguments; none when it has none.
Json given(const Json& act) {
    return act.is_object() ? act.value("arguments", Json::object()) : Json::object();
}

}  // namespace

Json perform_run(shell::App& app, const base::http::Client& client, const Pairing& pairing,
                 std::string_view version, Computer& computer, const Json& act, const Means& means) {
    if (!computer.enabled()) return acts::switched_off();
    return run(app, client, pairing, version, computer, act, given(act), means);
}

Json perform_read(Computer& computer, const Json& act, const Means& means) {
    if (!computer.enabled()) return acts::switched_off();
    const Json arguments = given(act);
    const Config settings = computer.snapshot();
    return on_pool([&] { return read(settings, means.sessions, arguments, means.finder.agents_here()); });
}

Json perform_stop(Computer& computer, const Json& act, const Means& means) {
    if (!computer.enabled()) return acts::switched_off();
    const Json arguments = given(act);
    const Config settings = computer.snapshot();
    return on_pool([&] { return stop(settings, means.sessions, arguments); });
}

Json perform_sign_in(Computer& computer, const Means& means) {
    if (!computer.enabled()) return acts::switched_off();
    return on_pool([&] { return sign_in(means.finder, means.jobs); });
}

Json run(shell::App& app, const base::http::Client& client, const Pairing& pairing, std::string_view version,
         Computer& computer, const Json& act, const Json& arguments, const Means& means) {
    auto request = asked_run(computer.snapshot().folders, means.sessions, arguments);
    if (!request) return acts::fail(request.error());
    const std::filesystem::path& folder = request->folder;

    auto found = base::blocking().run([&finder = means.finder] { return finder.agents_here(); });
    std::optional<Agent> newest;
    if (found && !found->empty()) newest = found->front();
    auto agent = usable(newest);
    if (!agent) return refused_at(agent.error(), folder);

    if (means.sessions.running_in(folder.native()))
        return refused_at(acts::why("busy", busy(folder)), folder);

    if (!allowed(computer.snapshot().coding, folder.native())) {
        // The service shows that this act waits on the member for as long as the question is up.
        asked_there(client, pairing, version, act, question(folder).first);
        auto yes = base::blocking().run([&] { return allow(app, computer, folder, means.clock); });
        asked_there(client, pairing, version, act, std::nullopt);
        if (!yes.value_or(false)) return refused_at(acts::why("declined", declined(folder)), folder);
    }

    if (allowed(computer.snapshot().coding_full, folder.native())) request->asked.mode = kFullControl;
    auto session = means.sessions.begin(folder, *agent, request->asked, request->place->fd());
    if (!session) return refused_at(session.error(), folder);
    return handed(**session);
}

std::expected<Request, std::string> asked_run(const std::vector<std::string>& granted,
                                              const Sessions& sessions, const Json& arguments) {
    auto folder = place(granted, base::json::text_at(arguments, "folder"));
    if (!folder) return std::unexpected(std::move(folder.error()));

    Request request{.folder = folder->path(),
                    .asked = {},
                    .place = std::make_shared<const acts::Held>(std::move(*folder))};
    request.asked.brief = base::json::text_at(arguments, "brief");
    if (base::text::trim(request.asked.brief).empty())
        return std::unexpected(acts::why("no_means", kNoBrief));

    const std::string id{base::text::trim(base::json::text_at(arguments, "session"))};
    if (id.empty()) {
        request.asked.id = base::uuid4();
        return request;
    }
    for (const auto& earlier : sessions.list()) {
        if (earlier->id != id) continue;
        if (!same_path(earlier->folder, request.folder.native())) break;
        request.asked.id = earlier->id;
        std::optional<std::string> own;
        {
            std::lock_guard hold{earlier->report_mutex};
            own = earlier->report.session_id;
        }
        // The program's own id resumes its own record of the work; an id it did not give is not passed on.
        request.asked.resume = own && base::is_uuid(*own) ? *own : earlier->id;
        return request;
    }
    return std::unexpected(
        acts::why("no_means", fmt::format(fmt::runtime(kNotARunHere), id, leaf(request.folder))));
}

Json handed(const Session& session) {
    Json answer = acts::ok(fmt::format(fmt::runtime(kHanded), leaf(session.folder)),
                           acts::record("handed", shown(session.folder), true));
    answer["session"] = session.id;
    answer["folder"] = shown(session.folder);
    answer["agent"] = {{"name", kAgentName}, {"version", session.agent.version}};
    answer["state"] = "running";
    answer["full_control"] = session.mode == kFullControl;
    return answer;
}

std::vector<std::string> ended_lately(const Sessions& sessions) {
    std::vector<std::string> ended;
    std::vector<std::string> met;
    for (const auto& session : sessions.list()) {
        // Only a run's newest counts: a continued session still at work has not ended.
        if (std::ranges::find(met, session->id) != met.end()) continue;
        met.push_back(session->id);
        const base::Instant now = sessions.clock().now();
        std::lock_guard hold{session->exit_mutex};
        if (session->exit && now - session->exit->at < kEndedLately) ended.push_back(session->id);
    }
    return ended;
}

void halt(std::optional<std::string_view> folder, std::string_view phrase) {
    if (const auto reason = stopped_by(phrase)) SESSIONS.halt_in(folder, *reason);
}

}  // namespace computer::code
