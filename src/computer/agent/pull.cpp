#include "computer/agent/pull.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/threads.hpp"
#include "base/url.hpp"
#include "computer/agent/perform_one.hpp"
#include "computer/agent/presence.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/paths.hpp"
#include "computer/core/settings.hpp"
#include "computer/core/tasks.hpp"
#include "computer/frame.hpp"

namespace computer {
namespace {

using base::Json;
using Sent = std::expected<base::http::Response, base::http::Failure>;

constexpr std::uint16_t kUnauthorised = 401;

// What one poll reported, kept to compare the member's presence against while it is outstanding.
struct Report {
    base::url::Pairs query;
    std::vector<std::string> holding;
    Attention attention;
};

const char* truth(bool value) {
    return value ? "true" : "false";
}

// One pair per value; one pair with the empty value when there are none, so the service hears "none".
void each_or_empty(base::url::Pairs& query, std::string_view key, const std::vector<std::string>& values) {
    if (values.empty()) query.emplace_back(key, "");
    for (const auto& value : values)
        query.emplace_back(key, value);
}

Report report(const Config& config, InPlace& in_place, base::Clock& clock) {
    Report sent;
    auto& query = sent.query;
    query.emplace_back("enabled", truth(config.enabled));
    query.emplace_back("machine", config.machine);
    query.emplace_back("name", settings::mac::name());
    query.emplace_back("platform", kPlatform);
    for (const auto& folder : config.folders)
        query.emplace_back("folder", tilde(folder));
    for (const auto& ended : {presence::coding_done(), presence::programs_done()})
        for (const auto& id : ended)
            query.emplace_back("done", id);
    sent.holding = holding_now();
    each_or_empty(query, "holding", sent.holding);
    // Asking every app for its windows blocks; work that fails reports no open file.
    auto open = base::blocking().run([&in_place] { return in_place.now(); });
    each_or_empty(query, "in_app", open ? *open : std::vector<std::string>{});
    each_or_empty(query, "laid", laid());
    query.emplace_back("figma_laid", presence::figma_laid() ? "1" : "0");
    const Json granted = switches();
    query.emplace_back("accessibility", truth(granted["accessibility"].get<bool>()));
    query.emplace_back("screen", truth(granted["screen"].get<bool>()));
    // Last, so the presence compared against later is as fresh as the poll.
    sent.attention = Attention::take(clock);
    for (auto& pair : sent.attention.query())
        query.push_back(std::move(pair));
    return sent;
}

// Tells the working frame which turns work in which open app.
void tell_working(const Json& reply) {
    const auto working = reply.find("working");
    if (working == reply.end() || !working->is_array() || working->empty()) return;
    const auto apps = acts::running();
    for (const auto& entry : *working) {
        const std::string nonce = base::json::text_at(entry, "nonce");
        const std::string app = base::json::text_at(entry, "app");
        if (nonce.empty() || app.empty()) continue;
        if (const auto found = acts::pick(apps, app))
            frame::worked(nonce, base::json::text_at(entry, "by"), found->pid, found->active);
    }
}

class Loop {
public:
    Loop(shell::App& app, std::shared_ptr<Computer> computer, std::string version, base::Clock& clock,
         std::stop_token stop)
        : app_(app),
          computer_(std::move(computer)),
          version_(std::move(version)),
          clock_(clock),
          stop_(std::move(stop)),
          in_place_(clock) {}

    void run() {
        while (!stop_.stop_requested()) {
            try {
                pass();
            } catch (...) {
                // Nothing may end the loop: a pass that failed counts as a failed poll.
                wait(kBackOff);
            }
        }
    }

private:
    // Waits for a change of the settings, at most `span`.
    void wait(base::Duration span) { (void)computer_->changed().wait_for(clock_, span, stop_); }

    void pass() {
        const Config config = computer_->snapshot();
        if (!config.pairing) return wait(kUnpairedWait);
        const Pairing& pairing = *config.pairing;

        const Report sent = report(config, in_place_, clock_);
        auto request = executor_request(pairing, version_, "GET", kActsPath);
        request.query = sent.query;
        request.stop = stop_;
        auto pending = base::blocking().spawn(
            [&client = client_, request = std::move(request)] { return client.send(request); });

        while (!pending.wait_for(clock_, kTick, stop_)) {
            if (stop_.stop_requested()) return;
            if (leave(sent)) return hand_off(std::move(pending), pairing);
        }
        const auto outcome = pending.get();
        if (!outcome || !*outcome) return wait(kBackOff);
        switch (handed(app_, computer_, client_, pairing, version_, **outcome)) {
            case Handed::unpaired:
                return;
            case Handed::refused:
                return wait(kBackOff);
            case Handed::taken:
                if (!config.enabled) rest(sent.attention);
                return;
        }
    }

    // Whether the member's presence has changed enough since the poll was sent to send a fresh one.
    bool leave(const Report& sent) {
        // One handed-off poll at a time: more would only pile up requests the service holds.
        if (handing_->load()) return false;
        const Attention now = Attention::take(clock_);
        if (now.lock_changed_from(sent.attention) || now.back_since(sent.attention)) return true;
        // Looked at only when nothing cheaper moved.
        return holding_now() != sent.holding;
    }

    // The outstanding poll goes on in a task of its own, which takes in its reply as the loop would.
    void hand_off(base::Job<Sent> pending, const Pairing& pairing) {
        handing_->store(true);
        try {
            tasks::start([&app = app_, computer = computer_, &client = client_, pairing, version = version_,
                          pending = std::move(pending), handing = handing_]() mutable {
                struct Done {
                    std::atomic<bool>& handing;
                    ~Done() { handing.store(false); }
                } done{*handing};
                const auto outcome = pending.get();
                if (outcome && *outcome) (void)handed(app, computer, client, pairing, version, **outcome);
            });
        } catch (...) {
            handing_->store(false);
            throw;
        }
    }

    // Switched off: the next poll waits 20 seconds, or less when the settings change, the screen lock
    // changes or the member comes back.
    void rest(const Attention& sent) {
        const base::Instant deadline = clock_.now() + kRest;
        for (;;) {
            const base::Instant now = clock_.now();
            if (now >= deadline) return;
            const auto span = std::min<base::Duration>(kTick, deadline - now);
            if (computer_->changed().wait_for(clock_, span, stop_) != base::Notifier::Woke::timed_out) return;
            if (clock_.now() >= deadline) return;
            const Attention attention = Attention::take(clock_);
            if (attention.lock_changed_from(sent) || attention.back_since(sent)) return;
        }
    }

    shell::App& app_;
    const std::shared_ptr<Computer> computer_;
    const base::http::Client& client_ = executor_client();
    const std::string version_;
    base::Clock& clock_;
    const std::stop_token stop_;
    InPlace in_place_;
    // Set while a handed-off poll is still being waited for; shared with the task that waits for it.
    const std::shared_ptr<std::atomic<bool>> handing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

Handed handed(shell::App& app, const std::shared_ptr<Computer>& computer, const base::http::Client& client,
              const Pairing& pairing, std::string_view version, const base::http::Response& response) {
    if (response.status == kUnauthorised) {
        computer->update(changes::unpair);
        return Handed::unpaired;
    }
    if (!response.success()) return Handed::refused;

    // A body that is not JSON is a reply with nothing in it.
    const Json reply = base::json::parse(response.body).value_or(Json::object());
    Json acts = Json::array();
    if (reply.is_object()) {
        if (const auto found = reply.find("acts"); found != reply.end() && found->is_array()) acts = *found;
        if (auto live = live_turns(reply, acts)) frame::live(std::move(*live));
        tell_working(reply);
    }
    for (auto& act : acts) {
        tasks::start([&app, computer, &client, pairing, version = std::string(version),
                      act = std::move(act)]() mutable {
            perform_one(app, *computer, client, std::move(pairing), std::move(version), std::move(act));
        });
    }
    return Handed::taken;
}

std::optional<std::vector<std::string>> live_turns(const Json& reply, const Json& acts) {
    if (!reply.is_object()) return std::nullopt;
    const auto live = reply.find("live");
    if (live == reply.end() || !live->is_array()) return std::nullopt;
    std::vector<std::string> turns;
    for (const auto& nonce : *live)
        if (nonce.is_string() && !nonce.get_ref<const std::string&>().empty())
            turns.push_back(nonce.get<std::string>());
    if (acts.is_array()) {
        for (const auto& act : acts) {
            std::string nonce = base::json::text_at(act, "nonce");
            if (!nonce.empty() && std::ranges::find(turns, nonce) == turns.end())
                turns.push_back(std::move(nonce));
        }
    }
    return turns;
}

void pull_loop(shell::App& app, std::shared_ptr<Computer> computer, std::string version, base::Clock& clock,
               std::stop_token stop) {
    Loop{app, std::move(computer), std::move(version), clock, std::move(stop)}.run();
}

}  // namespace computer
