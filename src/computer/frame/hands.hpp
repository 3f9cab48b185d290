// The working frame's state, free of any platform: which turns work in which app, where the member has taken
// an app back from them, and which turns the member stopped. `Post` (frame.hpp) keeps the one `Hands` under
// its lock; everything here runs with that lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"

namespace computer::frame {

using namespace std::chrono_literals;

// How many stopped turns are remembered, so that their late acts cannot take hold again.
inline constexpr std::size_t kEndedKept = 32;
// An app that comes to the front within this time after the program brought one forward itself is taken as
// the program's doing, not the member's.
inline constexpr base::Duration kOursFor = 3s;
// How long an act waits for the member's Continue in an app they took back.
inline constexpr base::Duration kWaitForContinue = 25s;
// While the service's list of live turns is this old or older ...
inline constexpr base::Duration kLiveListStale = 90s;
// ... a turn that holds nothing is forgotten this long after its last hold ended.
inline constexpr base::Duration kForgetAfter = 20s;

// The pill's name for an agent that gives none.
inline constexpr std::string_view kYourAgent = "Your agent";
// Longer names are cut to one character less and end in "…".
inline constexpr std::size_t kNameMost = 40;

// The agent's name as the pill shows it: on one line, single-spaced, "Your agent" when nothing is left, and
// cut after 39 characters with "…" when longer than 40.
std::string who(std::string_view name);

// One frame to draw.
struct Shown {
    std::string nonce;
    std::string name;
    std::int64_t pid = 0;
    bool paused = false;  // the member took this app back from the turn

    bool operator==(const Shown&) const = default;
};

// One turn the frame knows, by its nonce.
struct Turn {
    std::string name;                   // as the pill shows it
    std::vector<std::int64_t> paused;   // apps the member took back while the turn worked there
    std::vector<std::int64_t> refused;  // apps where an act of the turn already ran out of time waiting
    std::optional<base::Instant> left;  // when its last hold ended
    std::int64_t pid = 0;               // the app it works in now
    std::uint64_t holds = 0;            // `Working` guards alive
    std::uint64_t seq = 0;              // the arrival count at its latest arrival
    bool gone = false;                  // the service's last live list did not name it
};

// The app last seen coming to the front.
struct Front {
    std::int64_t pid = 0;
    bool member = false;     // the member brought it forward, not the program
    bool continued = false;  // the member pressed Continue for it since
};

struct Hands {
    std::deque<std::string> ended;  // stopped turns, oldest first
    std::optional<base::Instant> ours;
    std::optional<base::Instant> live_at;
    std::optional<Front> front;
    std::map<std::string, Turn, std::less<>> turns;
    std::uint64_t count = 0;

    Turn* find(std::string_view nonce);

    // A turn arrives in an app with a hold; false (nothing changed) for a stopped turn.
    bool arrive(std::string_view nonce, std::string_view name, std::int64_t pid);
    // A hold on the turn ends.
    void leave(std::string_view nonce, base::Instant now);
    // An app came to the front.
    void fronted(std::int64_t pid, base::Instant now);
    // What an act's app and its active flag say about the front.
    void note_front(std::int64_t pid, bool active, base::Instant now);
    // The service's live turns: every other turn is gone, and goes at once when it holds nothing.
    void live(const std::vector<std::string>& nonces, base::Instant now);
    // The member's Stop: the turn is forgotten and its nonce remembered; false when no turn has it.
    bool stop(std::string_view nonce);
    // The member's Continue: the turn works on in its app.
    void go(std::string_view nonce);

    // The frames to draw: per app the turn that arrived last, by nonce.
    std::vector<Shown> shown() const;
    // Forgets turns left alone too long, while the service's live list is stale or missing.
    void sweep(base::Instant now);
    // The apps the member has taken back, ascending, each once.
    std::vector<std::int64_t> in_hand() const;
};

}  // namespace computer::frame
