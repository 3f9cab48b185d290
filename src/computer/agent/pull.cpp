#include "computer/agent/pull.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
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

namespace computer::agent {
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

Report report(const Config& config, InPlace& in_place, AttentionWatch& watch) {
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
    // Asked on the loop's own thread, never on the pool, whose threads acts may all hold; work that fails
    // reports no open file.
    std::vector<std::string> open;
    try {
        open = in_place.now();
    } catch (...) {
        open.clear();
    }
    each_or_empty(query, "in_app", open);
    each_or_empty(query, "laid", laid());
    query.emplace_back("figma_laid", presence::figma_laid() ? "1" : "0");
    const Json granted = settings::mac::switches();
    query.emplace_back("accessibility", truth(granted["accessibility"].get<bool>()));
    query.emplace_back("screen", truth(granted["screen"].get<bool>()));
    // Last, so the presence compared against later is as fresh as the poll.
    sent.attention = watch.take();
    for (auto& pair : sent.attention.query())
        query.push_back(std::move(pair));
    return sent;
}

// Tells the working frame which turns work in which open app.
void tell_working(const Json& reply) {
    const auto working = reply.find("working");
    if (working == reply.end() || !working->is_array() || working->empty()) return;
    const auto apps = apps::running();
    for (const auto& entry : *working) {
        const std::string nonce = base::json::text_at(entry, "nonce");
        const std::string app = base::json::text_at(entry, "app");
        if (nonce.empty() || app.empty()) continue;
        if (const auto found = apps::pick(apps, app))
            frame::worked(nonce, base::json::text_at(entry, "by"), found->pid, found->active);
    }
}

// The acts handed over and not yet answered in this process, by call id, and the turns of those still
// waiting for their place, in the order they came.
class UnderWay {
public:
    // One act's hold on its call id, from its hand-over until its task ends.
    class Claim {
    public:
        Claim(UnderWay& under_way, std::string call, std::string turn)
            : under_way_(&under_way), call_(std::move(call)), turn_(std::move(turn)) {}
        Claim(Claim&& other) noexcept
            : under_way_(std::exchange(other.under_way_, nullptr)),
              call_(std::move(other.call_)),
              turn_(std::move(other.turn_)),
              begun_(other.begun_) {}
        Claim& operator=(Claim&&) = delete;
        ~Claim() {
            if (!under_way_) return;
            begin();
            under_way_->end(call_);
        }
        // The act has its place: its turn no longer waits.
        void begin() {
            if (under_way_ && !std::exchange(begun_, true)) under_way_->begun(turn_);
        }

    private:
        UnderWay* under_way_;
        std::string call_;
        std::string turn_;
        bool begun_ = false;
    };

    // The act's claim; none when an act with the same call id is still under way here. An act without a
    // call id is never one that came before.
    std::optional<Claim> claim(const Json& act) {
        std::string call = base::json::text_at(act, "call_id");
        std::string turn = base::json::text_at(act, "nonce");
        std::lock_guard hold{mutex_};
        if (!call.empty() && !calls_.insert(call).second) return std::nullopt;
        if (!turn.empty()) waiting_.push_back(turn);
        return Claim{*this, std::move(call), std::move(turn)};
    }

    std::vector<std::string> waiting() const {
        std::lock_guard hold{mutex_};
        return {waiting_.begin(), waiting_.end()};
    }

private:
    void begun(const std::string& turn) {
        if (turn.empty()) return;
        std::lock_guard hold{mutex_};
        if (const auto found = std::ranges::find(waiting_, turn); found != waiting_.end())
            waiting_.erase(found);
    }
    void end(const std::string& call) {
        if (call.empty()) return;
        std::lock_guard hold{mutex_};
        calls_.erase(call);
    }

    mutable std::mutex mutex_;
    std::set<std::string> calls_;
    std::deque<std::string> waiting_;
};

// Never destroyed: act tasks may end while the process exits.
UnderWay& under_way() {
    static UnderWay* acts = new UnderWay;
    return *acts;
}

// One poll, sent on a thread of its own, never on the pool whose threads acts may all hold. The loop waits
// for its outcome, or hands it off: the poll's own thread then takes in its reply.
struct Poll {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::optional<Sent> outcome;
    bool handed_off = false;
    // While handed off, the poll counts as a task, so that a stopping agent waits for its acts to start.
    std::optional<tasks::Counted> counted;
};

class Loop {
public:
    Loop(shell::App& app, std::shared_ptr<Computer> computer, std::string version, base::Clock& clock,
         std::stop_token stop)
        : app_(app),
          computer_(std::move(computer)),
          version_(std::move(version)),
          clock_(clock),
          stop_(std::move(stop)),
          in_place_(clock),
          watch_(clock) {}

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

        const Report sent = report(config, in_place_, watch_);
        auto request = executor_request(pairing, version_, "GET", kActsPath);
        request.query = sent.query;
        request.stop = stop_;
        request.most = kMostReply;
        const auto poll = send(std::move(request), pairing);

        std::optional<Sent> outcome;
        for (;;) {
            {
                std::unique_lock lock{poll->mutex};
                if (clock_.wait_until(poll->cv, lock, clock_.now() + kTick, stop_,
                                      [&] { return poll->outcome.has_value(); })) {
                    outcome = std::move(poll->outcome);
                    break;
                }
            }
            if (stop_.stop_requested()) return;
            if (leave(sent) && hand_off(*poll)) return;
        }
        if (!*outcome) return wait(kBackOff);
        switch (handed(app_, computer_, client_, pairing, version_, **outcome, clock_)) {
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
        if (handing_.load()) return false;
        const Attention now = watch_.take();
        if (now.lock_changed_from(sent.attention) || now.back_since(sent.attention)) return true;
        // Looked at only when nothing cheaper moved.
        return holding_now() != sent.holding;
    }

    // Sends the poll on a thread of its own, which hands the outcome to the loop, or takes the reply in
    // itself once the poll has been handed off.
    std::shared_ptr<Poll> send(base::http::Request request, const Pairing& pairing) {
        auto poll = std::make_shared<Poll>();
        polls_.start([this, poll, request = std::move(request), pairing](std::stop_token) {
            Sent outcome = client_.send(request);
            {
                std::lock_guard hold{poll->mutex};
                if (!poll->handed_off) {
                    poll->outcome = std::move(outcome);
                    poll->cv.notify_all();
                    return;
                }
            }
            struct Done {
                Poll& poll;
                std::atomic<bool>& handing;
                ~Done() {
                    handing.store(false);
                    poll.counted.reset();
                }
            } done{*poll, handing_};
            if (outcome) (void)handed(app_, computer_, client_, pairing, version_, *outcome, clock_);
        });
        return poll;
    }

    // Leaves the outstanding poll to its own thread, which takes in its reply as the loop would; false when
    // its outcome came meanwhile, for the loop to take in.
    bool hand_off(Poll& poll) {
        std::lock_guard hold{poll.mutex};
        if (poll.outcome) return false;
        poll.handed_off = true;
        poll.counted.emplace();
        handing_.store(true);
        return true;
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
            const Attention attention = watch_.take();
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
    AttentionWatch watch_;
    // Set while a handed-off poll is still being waited for by its thread.
    std::atomic<bool> handing_{false};
    // The polls' threads, declared last: they use the rest, and end first (a stop cancels their requests).
    base::Crew polls_;
};

}  // namespace

Handed handed(shell::App& app, const std::shared_ptr<Computer>& computer, const base::http::Client& client,
              const Pairing& pairing, std::string_view version, const base::http::Response& response,
              base::Clock& clock) {
    if (response.status == kUnauthorised) {
        // Only the pairing the poll was sent with is gone: one made since stays.
        if (computer->snapshot().pairing == pairing)
            computer->update([&pairing](Config& config) {
                if (config.pairing == pairing) changes::unpair(config);
            });
        return Handed::unpaired;
    }
    if (!response.success()) return Handed::refused;

    // A body that is not JSON is a reply with nothing in it.
    const Json reply = base::json::parse(response.body).value_or(Json::object());
    Json acts = Json::array();
    if (reply.is_object()) {
        if (const auto found = reply.find("acts"); found != reply.end() && found->is_array()) acts = *found;
        if (auto live = live_turns(reply, acts)) {
            // The turns of acts still waiting for their place are alive too.
            for (auto& turn : under_way().waiting())
                if (std::ranges::find(*live, turn) == live->end()) live->push_back(std::move(turn));
            frame::live(std::move(*live));
        }
        tell_working(reply);
    }
    for (auto& act : acts) {
        // An act whose call is still under way here was handed over twice: it is answered once.
        auto claim = under_way().claim(act);
        if (!claim) continue;
        tasks::act([&app, computer, &client, pairing, version = std::string(version), act = std::move(act),
                    claim = std::move(*claim), &clock]() mutable {
            claim.begin();
            perform_one(app, *computer, client, std::move(pairing), std::move(version), std::move(act),
                        clock);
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

}  // namespace computer::agent
