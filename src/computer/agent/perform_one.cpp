#include "computer/agent/perform_one.hpp"

#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/acts.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/details.hpp"

namespace computer::agent {
namespace {

using base::Json;

// The answer when an act that runs whole on the pool could not run there, for a way that says so: no record,
// as nothing was refused.
Json plain_could_not_run() {
    Json answer = Json::object();
    answer["success"] = false;
    answer["receipt"] = acts::kCouldNotRun;
    return answer;
}

// Whether a post's outcome is worth a second try: it met a failure on the way, or the service failed. A
// request that could not be sent, or whose answer was not taken in whole for its size, would fare the same.
bool worth_again(const std::expected<base::http::Response, base::http::Failure>& sent) {
    using Kind = base::http::Failure::Kind;
    if (sent) return sent->status >= 500 && sent->status <= 599;
    const Kind kind = sent.error().kind;
    return kind == Kind::no_answer || kind == Kind::timed_out || kind == Kind::broken;
}

// Counts the act as in progress for as long as it lives.
struct InProgress {
    explicit InProgress(Computer& computer) : computer(computer) {
        computer.acts.fetch_add(1, std::memory_order_relaxed);
    }
    ~InProgress() { computer.acts.fetch_sub(1, std::memory_order_relaxed); }
    Computer& computer;
};

Json performed(Task& task) {
    const Config config = task.computer.snapshot();
    const Json arguments = acts::arguments_of(task.act);
    Call call = read_call(&task, task.computer, config, task.act, arguments);
    const Way way = way_of(call.name, arguments, config.folders, config.enabled);
    const auto run = [&way, &call] { return perform(way, call); };
    switch (way.runs) {
        case Runs::task:
            try {
                return run();
            } catch (...) {
                return acts::could_not_run();
            }
        case Runs::pool: {
            auto outcome = base::blocking().run(run);
            return outcome ? std::move(*outcome) : acts::could_not_run();
        }
        case Runs::pool_plain: {
            auto outcome = base::blocking().run(run);
            return outcome ? std::move(*outcome) : plain_could_not_run();
        }
    }
    return acts::could_not_run();
}

}  // namespace

Json answer(Task& task) {
    const InProgress counted{task.computer};
    Json answer;
    try {
        answer = performed(task);
    } catch (...) {
        answer = acts::could_not_run();
    }
    if (const Row* row = row_of(base::json::text_at(task.act, "name")); row && row->details)
        answer = details::lead(task.computer, task.act, std::move(answer));
    return acts::stamped(std::move(answer), task.computer.snapshot().machine);
}

void post_answer(const Task& task, const Json& answer) {
    Json body = Json::object();
    const auto nonce = task.act.is_object() ? task.act.find("nonce") : task.act.end();
    body["nonce"] = nonce != task.act.end() ? *nonce : Json(nullptr);
    body["result"] = answer;
    const std::string path = "/api/executor/acts/" + urlencode(base::json::text_at(task.act, "call_id"));
    for (std::size_t tried = 0;; ++tried) {
        const auto sent = post_json(task.client, task.pairing, task.version, path, body);
        if (!worth_again(sent) || tried == std::size(kAnswerPauses)) return;
        task.clock.sleep_for(kAnswerPauses[tried]);
    }
}

void perform_one(shell::App& app, Computer& computer, const base::http::Client& client, Pairing pairing,
                 std::string version, Json act, base::Clock& clock) {
    Task task{app, computer, client, std::move(pairing), std::move(version), std::move(act), clock};
    Json posted;
    try {
        posted = answer(task);
    } catch (...) {
        posted = acts::could_not_run();
    }
    try {
        post_answer(task, posted);
    } catch (...) {
        // Whatever became of the post, nothing leaves the task.
    }
}

}  // namespace computer::agent
