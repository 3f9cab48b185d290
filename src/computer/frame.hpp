// The working frame: while an agent's turn works in an app on the Mac, a border and a pill around that app's
// window say so, and let the member take the app back (work there pauses until they press Continue) or stop
// the turn. This is its state as the rest of the agent reaches it; frame/hands.hpp holds the rules, and
// frame/mac.hpp draws it.
//
// frame/ holds, beside this header's `Working`, `Post`, the process's `post()`, the entries the agent core
// calls `enter`, `worked`, `live`, `in_hand`, `init`, `ours` (hooks this module fills) and `came_forward`,
// `pressed`: the rules `Hands`, `Turn`, `Shown`, `who` (hands.hpp); the layout pass `mac::Stage`, whether the
// panels still sit right above their window `in_place`, and the pill's words (stage.hpp); the drawing thread
// `mac::Drawing`, `mac::init`, `wake`, `rest` (mac.hpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "computer/frame/hands.hpp"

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

// What the member's Stop asks of the service: to stop the turn with this nonce.
using Stop = std::function<void(std::string nonce)>;

// The frame's state under one lock, and the one condition acts wait on for the member's Continue. Every
// change wakes the drawing through `wake`.
class Post {
public:
    Post(base::Clock& clock, std::function<void()> wake);
    Post(const Post&) = delete;
    Post& operator=(const Post&) = delete;

    // Takes a hold for the turn `nonce` of the agent `by` on the app with process id `pid` (`active`: it is
    // the front app). When the member works in that app, first waits up to `kWaitForContinue` for their
    // Continue. None when the turn was stopped or ended meanwhile, the member did not press Continue in time,
    // or an act of the turn already ran out of time in that app: the act is then paused.
    std::optional<Working> enter(std::string_view nonce, std::string_view by, std::int64_t pid, bool active);
    // The service says the turn works in that app: it is framed, with no hold.
    void worked(std::string_view nonce, std::string_view by, std::int64_t pid, bool active);
    // The service's live turns: every turn they do not name is gone, and goes once it holds nothing.
    void live(const std::vector<std::string>& nonces);
    // The apps the member has taken back from the agents' turns: ascending process ids, each once.
    std::vector<std::int64_t> in_hand();
    // The program is about to bring an app forward itself.
    void ours();
    // An app came to the front.
    void came_forward(std::int64_t pid);
    // The member pressed Stop (`stop`) or Continue on the turn's pill.
    void pressed(std::string_view nonce, bool stop);
    // Keeps what Stop calls; the first one kept stays.
    void keep_stop(Stop stop);

    // For the drawing: forgets turns left alone too long, then gives the frames to draw.
    std::vector<Shown> swept();

private:
    void release(std::string_view nonce);

    base::Clock& clock_;
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable_any changed_;  // a Continue, a Stop or a live list: waiting acts look again
    Hands hands_;
    Stop stop_;
};

// The process's frame state, on the system clock, waking the process's drawing.
Post& post();

// The entries of the agent core, filled by the process's frame (`post()`); a test may put a fake in their
// place.
//
// The act table's turn check: `Post::enter`.
extern base::Hook<std::optional<Working>(std::string_view nonce, std::string_view by, std::int64_t pid,
                                         bool active)>
    enter;
// A poll's reply names the turn `nonce` of the agent `by` working in the app with process id `pid`
// (`active`: it is the front app): `Post::worked`.
extern base::Hook<void(std::string_view nonce, std::string_view by, std::int64_t pid, bool active)> worked;
// The turns still alive on the service, as a poll's reply lists them: `Post::live`. A reply without the list
// does not call it.
extern base::Hook<void(std::vector<std::string> nonces)> live;
// The process ids of the apps the member has taken over from a turn: `Post::in_hand`.
extern base::Hook<std::vector<std::int64_t>()> in_hand;
// Sets the frame up once at start-up: what Stop calls (the first one given stays) and the application whose
// main thread draws it. The drawing starts only when something is first framed.
extern base::Hook<void(shell::App& app, Stop stop)> init;
// The program is about to bring an app forward itself (`Post::ours`): the activation that follows within
// `kOursFor` is not the member's. An entry, so that a test can see when the acts that bring apps forward
// mark it.
extern base::Hook<void()> ours;

// The process's frame hears of an app activation, and of Continue or Stop on a pill.
void came_forward(std::int64_t pid);
void pressed(std::string_view nonce, bool stop);

}  // namespace computer::frame
