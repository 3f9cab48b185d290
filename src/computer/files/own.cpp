#include "computer/files/own.hpp"

#include <utility>

#include "base/http.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"

namespace computer::files {

using base::Json;

Json own(MemberOutcome outcome, std::vector<Json>& entries) {
    Json answer = Json::object();
    answer["ok"] = outcome.has_value();
    if (!outcome) {
        answer["why"] = outcome.error().word();
        answer["reason"] = acts::plain(outcome.error().text).text;
        return answer;
    }
    answer["path"] = std::move(outcome->path);
    if (outcome->entry) entries.push_back(std::move(*outcome->entry));
    return answer;
}

void tell_the_record(const Computer& computer, std::optional<std::string_view> workspace,
                     std::string_view said, std::vector<Json> entries) {
    const Config config = computer.snapshot();
    if (!config.pairing || entries.empty()) return;

    Json report = Json::object();
    report["machine"] = config.machine;
    report["said"] = said;
    report["files"] = std::move(entries);
    auto body = base::json::compact(report);
    if (!body) return;
    // Only the pairing's token and the workspace go with it: the report is the member's, not the agent's, so
    // it does not name the program the way the agent's requests do.
    base::http::Request request{
        .method = "POST",
        .url = config.pairing->api + std::string(kOwnPath),
        .bearer = config.pairing->token,
        .headers = {{std::string(kWorkspaceHeader), std::string(workspace.value_or(""))}},
        .body = std::move(*body),
        .content_type = std::string(base::http::kJson),
        .limit = kOwnLimit};
    // Nobody waits for it, and whatever comes back (or fails to) is dropped: the page has its answer already.
    (void)base::blocking().spawn([request = std::move(request)] { (void)executor_client().send(request); });
}

}  // namespace computer::files
