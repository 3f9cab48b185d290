// The working frame as the agent core sees it: a turn's hold on the app an act works in, what each poll's
// reply says about the turns, and the apps the member has taken over. The frame's own state (turns, the
// member's takeover, Continue and Stop) fills these entries; until it is built, every turn gets a hold that
// draws nothing, the replies change nothing and the member has taken over no app.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"

namespace shell {
class App;
}

namespace computer::frame {

// A turn's hold on an app window while an act works in it: while it lives the frame is drawn around the
// window; dropping it takes the frame's hand off the window. Moving it moves the hold.
class Working {
public:
    // `release` runs once, when the hold ends.
    explicit Working(std::function<void()> release = nullptr) : release_(std::move(release)) {}
    Working(Working&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
    Working& operator=(Working&& other) noexcept {
        if (this != &other) {
            end();
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    ~Working() { end(); }

private:
    void end() {
        if (auto release = std::exchange(release_, nullptr)) release();
    }
    std::function<void()> release_;
};

// Takes a hold for the turn `nonce` of the agent `by` on the app with process id `pid` (`active`: it is the
// front app). When the member works in that app, it first waits (up to 25 seconds) for their Continue. None
// when the member keeps working there, or the turn was stopped or has ended: the act is then paused.
extern base::Hook<std::optional<Working>(std::string_view nonce, std::string_view by, std::int64_t pid,
                                         bool active)>
    enter;

// The turn `nonce` of the agent `by` works in the app with process id `pid` (`active`: it is the front app),
// as a poll's reply says.
extern base::Hook<void(std::string_view nonce, std::string_view by, std::int64_t pid, bool active)> worked;

// The turns still alive on the service, as a poll's reply lists them; every other turn is gone.
extern base::Hook<void(std::vector<std::string> nonces)> live;

// The process ids of the apps the member has taken over from a turn, sorted without repeats.
extern base::Hook<std::vector<std::int64_t>()> in_hand;

// Sets the frame up at start-up. `stop` is called with a turn's nonce when the member presses Stop on it.
extern base::Hook<void(shell::App& app, std::function<void(std::string nonce)> stop)> init;

}  // namespace computer::frame
