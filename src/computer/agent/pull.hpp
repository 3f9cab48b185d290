// The agent's one way of hearing from the service: a long poll for acts that also reports This computer's
// state and the member's presence. Each poll is sent on a thread of its own, so that acts holding every
// thread of the blocking pool never hold it up. Each act in a reply runs as a task of its own (at most
// `tasks::kMostActs` at once, the rest waiting their turn), and the loop asks again at once. While a poll is
// outstanding, the loop looks at the member every few seconds; when the screen lock changes, the member comes
// back after a while away, or the apps they have taken over change, it leaves the poll to its thread (whose
// acts are still performed) and sends a fresh one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::agent {

// How often the member's presence is looked at while a poll is outstanding or the loop rests.
inline constexpr std::chrono::seconds kTick{3};
// Without a pairing, the longest wait for the member to pair.
inline constexpr std::chrono::seconds kUnpairedWait{30};
// After a failed poll or one the service refused, the longest wait before the next.
inline constexpr std::chrono::seconds kBackOff{5};
// While This computer is switched off, the longest rest after each poll.
inline constexpr std::chrono::seconds kRest{20};

// How one poll's response was taken in.
enum class Handed {
    taken,     // its acts are under way
    unpaired,  // a 401: the pairing is gone
    refused,   // any other status outside 200–299
};

// Takes in one poll's response: on a 401 clears the pairing, unless it is no longer `pairing`, the one the
// poll was sent with; on a success tells the working frame the reply's live turns (with those of the acts
// still waiting their turn) and working turns, and starts a task for each act, which performs it and posts
// its answer (after the pauses on `clock` when it must be tried again). An act whose call id is still under
// way in this process is dropped: it was handed over twice, and is answered once.
Handed handed(shell::App& app, const std::shared_ptr<Computer>& computer, const base::http::Client& client,
              const Pairing& pairing, std::string_view version, const base::http::Response& response,
              base::Clock& clock = base::system_clock());

// The turns a reply keeps alive: the non-empty texts of its `live` list, then the nonce of each act not
// already there. None for a reply without a `live` list, which leaves the frame's turns as they are.
std::optional<std::vector<std::string>> live_turns(const base::Json& reply, const base::Json& acts);

// Polls until `stop` is requested, on the shared executor client; `version` names the program to the
// service. A stop cancels the outstanding poll; acts under way go on as tasks.
void pull_loop(shell::App& app, std::shared_ptr<Computer> computer, std::string version, base::Clock& clock,
               std::stop_token stop);

}  // namespace computer::agent
