#include "computer/finder/keep.hpp"

#include "base/threads.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/finder.hpp"
#include "computer/finder/mac.hpp"
#include "computer/share.hpp"

namespace computer::finder {
namespace {

using base::Json;

// Runs blocking work on the pool and waits for it, so that the loop still hears `stop` while the tool runs:
// the work's value; nothing when it failed or `stop` came first.
template <class F>
auto awaited(F work, std::stop_token stop) -> std::optional<decltype(work())> {
    auto job = base::blocking().spawn(std::move(work));
    // No timing rule here: the tool bounds its own run.
    if (!job.wait_for(base::system_clock(), base::Duration::max(), std::move(stop))) return std::nullopt;
    auto outcome = job.get();
    if (!outcome) return std::nullopt;
    return std::move(*outcome);
}

// Offers the workspaces to the share hand-off (the paired member's, also while the locations are off; none
// when not paired; nothing when the fetch failed, so the share folder keeps its list) and gives the list the
// locations are made equal to: the workspaces when paired and on (nothing when the fetch failed), else none
// at all.
std::optional<std::vector<Json>> offered(const Config& config, const base::http::Client& client,
                                         const std::optional<std::filesystem::path>& offered_to,
                                         std::stop_token stop) {
    const auto offer = [&offered_to](const std::vector<Json>& listed) {
        if (offered_to) share::offer(*offered_to, listed);
    };
    if (!config.pairing) {
        offer({});
        return std::vector<Json>{};
    }
    auto fetched = workspaces(client, *config.pairing, std::move(stop));
    if (fetched) offer(*fetched);
    if (config.finder_off) return std::vector<Json>{};
    return fetched;
}

// Asks for one location's listing with the tag last seen. A new tag is kept; one that replaces an earlier
// tag has the location signalled, and so does any tag while `relisting` (the locations were switched off
// and on again).
void follow(Finder& finder, const Pairing& pairing, const std::string& id, bool relisting,
            const base::http::Client& client, std::stop_token stop) {
    const auto seen = finder.tag(id);
    const base::http::Request request{
        .url = pairing.api + std::string(kListingPath),
        .bearer = pairing.token,
        .headers = {{std::string(kWorkspaceHeader), id}},
        .if_none_match = seen ? std::optional<std::string>("\"" + *seen + "\"") : std::nullopt,
        .stop = stop};
    const auto response = client.send(request);
    // A 304 says nothing changed.
    if (!response || response->status != 200) return;
    const auto body = base::json::parse(response->body);
    const auto tag =
        body && body->is_object() ? base::json::as_text(body->value("tag", Json())) : std::nullopt;
    if (!tag || tag == seen) return;
    finder.keep_tag(id, *tag);
    // A workspace seen for the first time in this run is only noted.
    if (!seen && !relisting) return;
    // The job may outlive this pass when the loop is stopped, so it holds its own copies.
    (void)awaited(
        [tool = finder.tool(), id] {
            mac::tell_now(tool, id);
            return true;
        },
        std::move(stop));
}

}  // namespace

std::optional<std::vector<Json>> workspaces(const base::http::Client& client, const Pairing& pairing,
                                            std::stop_token stop) {
    const base::http::Request request{
        .url = pairing.api + std::string(kWorkspacesPath), .bearer = pairing.token, .stop = std::move(stop)};
    const auto response = client.send(request);
    if (!response || !response->success()) return std::nullopt;
    const auto body = base::json::parse(response->body);
    if (!body || !body->is_object()) return std::nullopt;
    const auto found = body->find("workspaces");
    if (found == body->end() || !found->is_array()) return std::nullopt;
    return std::vector<Json>(found->begin(), found->end());
}

void pass(Computer& computer, Finder& finder, const base::http::Client& client,
          const std::optional<std::filesystem::path>& offered_to, std::stop_token stop) {
    const Config config = computer.snapshot();
    auto wanted = offered(config, client, offered_to, stop);
    if (!finder.tool()) return;

    // Without a list the tool only reports the locations, so a failed fetch never removes one.
    const auto held =
        awaited([tool = finder.tool(), wanted = std::move(wanted)] { return mac::hold(tool, wanted); }, stop);
    // When the tool says nothing, the locations it last reported stand, but none is asked for this time.
    if (!held || !*held) return;
    finder.replace_locations(**held);
    if (!config.pairing || config.finder_off) return;
    const auto relisting = finder.relisting();
    for (const Json& location : **held) {
        if (stop.stop_requested()) return;
        if (!location.is_object() || location.value("enabled", Json()) != Json(true)) continue;
        if (const auto id = base::json::as_text(location.value("id", Json())))
            follow(finder, *config.pairing, *id, relisting.has_value(), client, stop);
    }
    if (relisting) finder.relisted(*relisting);
}

void keep(Computer& computer, Finder& finder, const std::optional<std::filesystem::path>& offered_to,
          base::Clock& clock, std::stop_token stop) {
    const base::http::Client client{kRequestLimit};
    while (!stop.stop_requested()) {
        try {
            pass(computer, finder, client, offered_to, stop);
        } catch (...) {
            // Nothing stops the loop: a pass that failed is made again at the next.
        }
        (void)finder.wake().wait_for(clock, kPass, stop);
    }
}

}  // namespace computer::finder
