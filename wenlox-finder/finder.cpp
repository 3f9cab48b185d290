#include "wenlox-finder/finder.hpp"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "mac/file_provider.hpp"

namespace wenlox_finder {
namespace {

using base::Json;
using Domain = mac::FileProvider::Domain;
template <class Value>
using Outcome = std::expected<Value, std::string>;

// Printed in place of an answer that could not be written.
constexpr std::string_view kUnwritable = "{}";

// Turns a call that answers through a completion into a blocking one: the answer, or nothing when none came
// within `limit`. The box is shared with the completion, so an answer that comes after the wait gave up
// lands in it unseen.
template <class Value>
std::optional<Outcome<Value>> wait(base::Clock& clock, base::Duration limit,
                                   const std::function<void(mac::FileProvider::Done<Value>)>& call) {
    struct Box {
        std::mutex mutex;
        std::condition_variable_any answered;
        std::optional<Outcome<Value>> value;
    };
    auto box = std::make_shared<Box>();
    const base::Instant deadline = clock.now() + limit;
    call([box](Outcome<Value> value) {
        std::lock_guard hold{box->mutex};
        if (!box->value) box->value = std::move(value);
        box->answered.notify_all();
    });
    std::unique_lock lock{box->mutex};
    if (!clock.wait_until(box->answered, lock, deadline, {}, [&] { return box->value.has_value(); }))
        return std::nullopt;
    return std::move(box->value);
}

// The registered domains; nothing when the system did not answer in time or answered with an error (even
// one that came with a list).
std::optional<std::vector<Domain>> domains(mac::FileProvider& provider, base::Clock& clock) {
    auto got =
        wait<std::vector<Domain>>(clock, kCallLimit, [&](auto done) { provider.domains(std::move(done)); });
    if (!got || !*got) return std::nullopt;
    return std::move(**got);
}

// The location record of a domain; its path is empty when the system gives no folder in time.
Json describe(mac::FileProvider& provider, base::Clock& clock, const Domain& domain) {
    auto path =
        wait<std::string>(clock, kPathLimit, [&](auto done) { provider.root_path(domain, std::move(done)); });
    Json record = Json::object();
    record["id"] = domain.id;
    record["name"] = domain.name;
    record["enabled"] = domain.enabled;
    record["path"] = path && *path ? **path : std::string();
    return record;
}

Json locations(mac::FileProvider& provider, base::Clock& clock, const std::vector<Domain>& list) {
    Json records = Json::array();
    for (const Domain& domain : list)
        records.push_back(describe(provider, clock, domain));
    return records;
}

// Whether the domain went is not looked at: a location that stays is listed in the answer all the same.
void remove(mac::FileProvider& provider, base::Clock& clock, const Domain& domain) {
    (void)wait<void>(clock, kCallLimit, [&](auto done) { provider.remove(domain, std::move(done)); });
}

// Why the add failed, or nothing when it did not.
std::optional<std::string> add(mac::FileProvider& provider, base::Clock& clock, const std::string& id,
                               const std::string& name) {
    auto got = wait<void>(clock, kCallLimit, [&](auto done) { provider.add(id, name, std::move(done)); });
    if (!got) return std::string(kAddUnanswered);
    if (!*got) return got->error();
    return std::nullopt;
}

Json refusal(std::string_view reason) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["reason"] = reason;
    return answer;
}

Json signal_answer(bool ok) {
    Json answer = Json::object();
    answer["ok"] = ok;
    return answer;
}

Json status(mac::FileProvider& provider, base::Clock& clock) {
    auto list = domains(provider, clock);
    if (!list) return refusal(kNoAnswer);
    Json answer = Json::object();
    answer["ok"] = true;
    answer["locations"] = locations(provider, clock, *list);
    return answer;
}

// A workspace the request asks for, in the order of its first entry.
struct Wanted {
    std::string id;
    std::string name;
    bool still_wanted = true;
};

class WantedList {
public:
    // Entries without a non-empty text "id" and "name" are skipped; a later entry with the same id (under
    // canonical equivalence) gives the name.
    void take(const Json& entry) {
        const auto id = text_at(entry, "id");
        const auto name = text_at(entry, "name");
        if (!id || !name) return;
        auto [at, fresh] = by_id_.try_emplace(base::text::nfc(*id), order_.size());
        if (fresh)
            order_.push_back({*id, *name});
        else
            order_[at->second].name = *name;
    }

    // The entry for a registered domain's identifier, unless an earlier domain already answered it.
    Wanted* find(const std::string& id) {
        auto at = by_id_.find(base::text::nfc(id));
        if (at == by_id_.end() || !order_[at->second].still_wanted) return nullptr;
        return &order_[at->second];
    }

    const std::vector<Wanted>& order() const { return order_; }

private:
    static std::optional<std::string> text_at(const Json& entry, std::string_view key) {
        auto at = entry.find(key);
        if (at == entry.end()) return std::nullopt;
        auto text = base::json::as_text(*at);
        if (!text || text->empty()) return std::nullopt;
        return text;
    }

    std::vector<Wanted> order_;
    std::unordered_map<std::string, std::size_t> by_id_;
};

// The request's workspaces; nothing when the text is not an object whose "workspaces" is an array of
// objects.
std::optional<WantedList> request(std::string_view text) {
    auto parsed = base::json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto workspaces = parsed->find("workspaces");
    if (workspaces == parsed->end() || !workspaces->is_array()) return std::nullopt;
    WantedList wanted;
    for (const Json& entry : *workspaces) {
        if (!entry.is_object()) return std::nullopt;
        wanted.take(entry);
    }
    return wanted;
}

Json sync(mac::FileProvider& provider, base::Clock& clock, std::string_view input) {
    auto wanted = request(input);
    if (!wanted) return refusal(kSyncTakes);
    auto registered = domains(provider, clock);
    if (!registered) return refusal(kNoAnswer);

    // A location whose workspace was renamed is made again, so Finder shows the new name.
    for (const Domain& domain : *registered) {
        Wanted* entry = wanted->find(domain.id);
        if (entry && base::text::canonically_equal(domain.name, entry->name))
            entry->still_wanted = false;
        else
            remove(provider, clock, domain);
    }

    std::vector<std::string> failures;
    for (const Wanted& entry : wanted->order()) {
        if (!entry.still_wanted) continue;
        if (auto failure = add(provider, clock, entry.id, entry.name))
            failures.push_back(*std::move(failure));
    }

    Json answer = Json::object();
    answer["ok"] = failures.empty();
    answer["reason"] = failures.empty() ? std::string() : failures.front();
    auto now = domains(provider, clock);
    answer["locations"] = now ? locations(provider, clock, *now) : Json::array();
    return answer;
}

Json signal(mac::FileProvider& provider, base::Clock& clock, const std::vector<std::string>& args) {
    if (args.size() < 2) return signal_answer(false);
    auto list = domains(provider, clock);
    if (!list) return signal_answer(false);
    for (const Domain& domain : *list) {
        if (!base::text::canonically_equal(domain.id, args[1])) continue;
        auto got =
            wait<void>(clock, kCallLimit, [&](auto done) { provider.signal(domain, std::move(done)); });
        return signal_answer(got && *got);
    }
    return signal_answer(false);
}

Json rest(mac::FileProvider& provider, base::Clock& clock) {
    auto got = wait<void>(clock, kCallLimit, [&](auto done) { provider.rest(std::move(done)); });
    return signal_answer(got && *got);
}

std::string read_standard_input() {
    return {std::istreambuf_iterator<char>(std::cin), {}};
}

}  // namespace

Json answer(const std::vector<std::string>& args, const std::function<std::string()>& input,
            base::Clock& clock) {
    mac::FileProvider& provider = mac::file_provider();
    const std::string_view verb = args.empty() ? std::string_view() : std::string_view(args.front());
    if (base::text::canonically_equal(verb, "status")) return status(provider, clock);
    if (base::text::canonically_equal(verb, "sync")) return sync(provider, clock, input());
    if (base::text::canonically_equal(verb, "signal")) return signal(provider, clock, args);
    if (base::text::canonically_equal(verb, "rest")) return rest(provider, clock);
    return refusal(kUsage);
}

std::string line(const Json& answer) {
    return base::json::compact(answer).value_or(std::string(kUnwritable)) + '\n';
}

int main(int argc, char** argv) {
    // A caller that stopped reading must not turn the answer into a death by signal: the status stays 0.
    std::signal(SIGPIPE, SIG_IGN);
    std::string printed;
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        printed = line(answer(args, read_standard_input, base::system_clock()));
    } catch (...) {
        // Nothing may reach standard error, and the caller reads every outcome from standard output.
        printed = std::string(kUnwritable) + '\n';
    }
    std::fwrite(printed.data(), 1, printed.size(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace wenlox_finder
