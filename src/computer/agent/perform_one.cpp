#include "computer/agent/perform_one.hpp"

#include <array>
#include <atomic>

#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/add_ins.hpp"
#include "computer/agent/perform.hpp"
#include "computer/code/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/details.hpp"
#include "computer/fonts/acts.hpp"
#include "computer/office.hpp"
#include "computer/printers.hpp"
#include "computer/programs/acts.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/mac/this_mac.hpp"
#include "computer/relay.hpp"
#include "computer/workspace/save.hpp"
#include "computer/workspace/shown.hpp"
#include "computer/workspace/upload.hpp"

namespace computer {
namespace {

using base::Json;

constexpr Module kChain[] = {Module::office,   Module::held,     Module::save,   Module::upload,
                             Module::relay,    Module::code,     Module::fonts,  Module::records,
                             Module::programs, Module::printers, Module::add_ins};

// The answer of the general dispatcher when it could not run: no record, as nothing was refused.
Json dispatcher_could_not_run() {
    Json answer = Json::object();
    answer["success"] = false;
    answer["receipt"] = acts::kCouldNotRun;
    return answer;
}

Link make_link(Link::Takes::Function takes, Link::Perform::Function perform, bool whole_on_pool,
               bool off_first) {
    return Link{Link::Takes{std::move(takes)}, Link::Perform{std::move(perform)}, whole_on_pool, off_first};
}

// The modules as this build has them. A module that lands puts its `takes` here and a `perform` that calls
// its own with what it is given of the task; until then both are empty.
Link built(Module module) {
    switch (module) {
        case Module::held:
            return make_link(
                held::takes,
                [](Task& task) {
                    return held::perform(task.app, task.client, task.pairing, task.version, task.computer,
                                         task.act);
                },
                false, false);
        case Module::save:
            return make_link(
                save::takes,
                [](Task& task) {
                    return save::perform(task.client, task.pairing, task.version, task.computer, task.act);
                },
                false, false);
        case Module::office:
            return make_link(
                office::takes,
                [](Task& task) {
                    return office::perform(task.client, task.pairing, task.version, task.computer, task.act);
                },
                false, false);
        case Module::upload:
            return make_link(
                upload::takes,
                [](Task& task) {
                    return upload::perform(task.client, task.pairing, task.version, task.computer, task.act);
                },
                false, false);
        case Module::relay:
            return make_link(
                relay::takes, [](Task& task) { return relay::perform(task.app, task.computer, task.act); },
                false, true);
        case Module::code:
            // Sessions begin only through the chain, so the settings can halt them from here on.
            set_halt_coding(code::halt);
            return make_link(
                code::takes,
                [](Task& task) {
                    return code::perform(task.app, task.client, task.pairing, task.version, task.computer,
                                         task.act);
                },
                false, true);
        case Module::fonts:
            return make_link(
                fonts::takes,
                [](Task& task) { return fonts::perform(task.client, task.pairing, task.version, task.act); },
                false, true);
        case Module::records:
            return make_link(
                records::takes, [](Task& task) { return records::mac::run(task.computer, task.act); }, false,
                true);
        case Module::programs:
            return make_link(
                programs::takes, [](Task& task) { return programs::perform(task.computer, task.act); }, false,
                true);
        case Module::add_ins:
            return make_link(
                plugins::takes,
                [](Task& task) { return plugins::perform(task.app, task.computer, task.act); }, false, true);
        case Module::printers:
            return make_link(
                printers::takes, [](Task& task) { return printers::perform(task.computer, task.act); }, true,
                true);
    }
    return make_link(nullptr, nullptr, false, false);
}

template <std::size_t... I>
std::array<Link, sizeof...(I)> links(std::index_sequence<I...>) {
    return {built(kChain[I])...};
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
    const auto module = taker(task.act);
    if (!module) {
        auto outcome = base::blocking().run(
            [&computer = task.computer, act = task.act] { return acts::perform(computer, act); });
        return outcome ? std::move(*outcome) : dispatcher_could_not_run();
    }

    Link& row = link(*module);
    const auto run = [&row, &task]() -> Json {
        if (row.off_first && !task.computer.enabled()) return acts::switched_off();
        return row.perform(task);
    };
    if (row.whole_on_pool) {
        auto outcome = base::blocking().run(run);
        return outcome ? std::move(*outcome) : acts::could_not_run();
    }
    try {
        return run();
    } catch (...) {
        return acts::could_not_run();
    }
}

}  // namespace

Link& link(Module module) {
    static std::array<Link, std::size(kChain)> chain = links(std::make_index_sequence<std::size(kChain)>{});
    return chain[static_cast<std::size_t>(module)];
}

std::optional<Module> taker(const Json& act) {
    for (const Module module : kChain) {
        const Link& row = link(module);
        if (row.takes.filled() && row.perform.filled() && row.takes(act)) return module;
    }
    return std::nullopt;
}

Json answer(Task& task) {
    const InProgress counted{task.computer};
    Json answer;
    try {
        answer = performed(task);
    } catch (...) {
        answer = acts::could_not_run();
    }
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

}  // namespace computer
