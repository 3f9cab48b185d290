// The working frame as the act dispatcher sees it: a turn's hold on the app an act works in. The frame's own
// state (turns, the member's takeover, Continue and Stop) fills `enter`; until it is built, every turn gets a
// hold that draws nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/hook.hpp"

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

}  // namespace computer::frame
