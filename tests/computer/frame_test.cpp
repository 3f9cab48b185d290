#include "computer/frame.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace computer::frame {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::int64_t>;

// A held act that must end without the clock moving: it gets ten seconds of real time to come back.
template <class T>
bool back_at_once(std::future<T>& act) {
    return act.wait_for(10s) == std::future_status::ready;
}

class FrameState : public ::testing::Test {
protected:
    FrameState() {
        post.keep_stop([this](std::string_view nonce) {
            // Called outside the frame's lock: asking the frame again from here must not hang.
            in_hand_when_stopped = post.in_hand();
            std::lock_guard hold{mutex};
            stopped.emplace_back(nonce);
        });
    }

    // An act of the turn in the app, on a thread of its own as acts run on the blocking pool.
    std::future<std::optional<Working>> act(std::string nonce, std::int64_t pid, bool active) {
        return std::async(std::launch::async, [this, nonce = std::move(nonce), pid, active] {
            return post.enter(nonce, "Ada", pid, active);
        });
    }

    std::vector<std::string> stops() {
        std::lock_guard hold{mutex};
        return stopped;
    }

    base::ManualClock clock;
    std::atomic<int> wakes{0};
    Post post{clock, [this] { ++wakes; }};
    std::mutex mutex;
    std::vector<std::string> stopped;
    Ids in_hand_when_stopped;
};

TEST(FrameWho, NamesTheAgentOnOneShortLine) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::string forty(40, 'a');
    const std::vector<Case> cases = {
        {"Ada", "Ada"},
        {"", "Your agent"},
        {" \t\u3000 ", "Your agent"},
        {"\x01\x1F", "Your agent"},
        {"  Ada\n\tthe\u0085agent ", "Ada the agent"},
        {forty, forty},
        {forty + "b", std::string(39, 'a') + "\u2026"},
        {std::string(38, 'a') + " bcdefg", std::string(38, 'a') + "\u2026"},  // the cut ends in a space
        {std::string(45, 'x'), std::string(39, 'x') + "\u2026"},
        {"\u00e9" + std::string(40, 'e'),
         "\u00e9" + std::string(38, 'e') + "\u2026"},  // characters, not bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(who(c.name), c.shown) << c.name;
}

TEST_F(FrameState, AnActivationIsTheMembersUnlessTheProgramBroughtAnAppForwardJustBefore) {
    struct Case {
        const char* what;
        std::optional<base::Duration> after_ours;
        bool members;
    };
    const std::vector<Case> cases = {
        {"ours never set", std::nullopt, true},
        {"2 s after ours", 2s, false},
        {"exactly 3 s after ours", 3s, false},
        {"4 s after ours", 4s, true},
    };
    std::int64_t pid = 100;
    for (const auto& c : cases) {
        Post fresh{clock, [] {}};
        fresh.worked("t", "Ada", ++pid, false);
        if (c.after_ours) {
            fresh.ours();
            clock.advance(*c.after_ours);
        }
        fresh.came_forward(pid);
        EXPECT_EQ(fresh.in_hand(), c.members ? Ids{pid} : Ids{}) << c.what;
        EXPECT_EQ(fresh.swept().at(0).paused, c.members) << c.what;
    }
}

TEST_F(FrameState, AnActInTheAppTheProgramJustBroughtForwardIsNotPaused) {
    post.ours();
    clock.advance(1s);
    auto hold = act("t", 7, true);
    ASSERT_TRUE(back_at_once(hold));
    EXPECT_TRUE(hold.get());
    EXPECT_EQ(post.in_hand(), Ids{});
}

TEST_F(FrameState, AnActInTheMembersFrontAppWaitsForTheirAnswer) {
    struct Case {
        const char* what;
        std::function<void(Post&, base::ManualClock&)> answer;
        bool held;
        std::vector<std::string> stops;
    };
    const std::vector<Case> cases = {
        {"Continue after 10 s",
         [](Post& post, base::ManualClock& clock) {
             clock.advance(10s);
             post.pressed("t", false);
         },
         true,
         {}},
        {"Stop", [](Post& post, base::ManualClock&) { post.pressed("t", true); }, false, {"t"}},
        {"the turn ends",
         [](Post& post, base::ManualClock&) { post.live(std::vector<std::string>{}); },
         false,
         {}},
        {"no answer in 25 s", [](Post&, base::ManualClock& clock) { clock.advance(25s); }, false, {}},
    };
    for (const auto& c : cases) {
        base::ManualClock own;
        Post fresh{own, [] {}};
        std::vector<std::string> stopped;
        fresh.keep_stop([&](std::string_view nonce) { stopped.emplace_back(nonce); });

        // Nothing in front yet and the program brought nothing forward: the front app is the member's.
        auto waiting = std::async(std::launch::async, [&] { return fresh.enter("t", "Ada", 7, true); });
        ASSERT_TRUE(own.await_waiting(1)) << c.what;
        // The paused pill shows while the act waits.
        EXPECT_EQ(fresh.swept(), (std::vector<Shown>{{"t", "Ada", 7, true}})) << c.what;
        c.answer(fresh, own);
        ASSERT_TRUE(back_at_once(waiting)) << c.what;
        EXPECT_EQ(waiting.get().has_value(), c.held) << c.what;
        EXPECT_EQ(stopped, c.stops) << c.what;
    }
}

TEST_F(FrameState, AfterOneActRanOutOfTimeTheNextIsRefusedAtOnceUntilContinue) {
    post.came_forward(7);
    auto first = act("t", 7, true);
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(25s);
    ASSERT_TRUE(back_at_once(first));
    EXPECT_FALSE(first.get());

    auto second = act("t", 7, true);
    ASSERT_TRUE(back_at_once(second));
    EXPECT_FALSE(second.get());

    // Another turn in the same app still waits its own 25 seconds.
    auto other = act("u", 7, true);
    ASSERT_TRUE(clock.await_waiting(1));
    post.pressed("u", false);
    ASSERT_TRUE(back_at_once(other));
    EXPECT_TRUE(other.get());

    post.pressed("t", false);
    auto third = act("t", 7, true);
    ASSERT_TRUE(back_at_once(third));
    EXPECT_TRUE(third.get());
}

TEST_F(FrameState, AStoppedTurnIsRefusedAndIgnoredUntil32LaterStopsPushItOut) {
    const auto stop = [&](const std::string& nonce) {
        post.worked(nonce, "", 1, false);
        post.pressed(nonce, true);
    };
    const auto admitted = [&](const std::string& nonce) {
        auto hold = act(nonce, 2, false);
        return back_at_once(hold) && hold.get().has_value();
    };

    stop("first");
    EXPECT_FALSE(admitted("first"));
    post.worked("first", "", 3, false);
    EXPECT_EQ(post.swept(), std::vector<Shown>{});

    for (int i = 0; i < 31; ++i)
        stop(fmt::format("later-{}", i));
    EXPECT_FALSE(admitted("first"));
    stop("later-31");
    EXPECT_TRUE(admitted("first"));
}

TEST_F(FrameState, StopAsksTheServiceOnceOutsideTheLockAndOnlyForATurnItKnows) {
    post.worked("t", "Ada", 7, false);
    post.came_forward(7);
    post.pressed("t", true);
    post.pressed("t", true);
    post.pressed("never-seen", true);
    EXPECT_EQ(stops(), std::vector<std::string>{"t"});
    EXPECT_EQ(in_hand_when_stopped, Ids{});  // the turn was gone by then

    // Only the first callback given is kept.
    post.keep_stop([](std::string_view) { FAIL() << "a second stop callback was kept"; });
    post.worked("u", "Ada", 7, false);
    post.pressed("u", true);
    EXPECT_EQ(stops(), (std::vector<std::string>{"t", "u"}));
}

TEST_F(FrameState, AnEmptyLiveListForgetsIdleTurnsAndTheHeldOnesWhenTheirHoldEnds) {
    auto held = act("held", 1, false);
    ASSERT_TRUE(back_at_once(held));
    std::optional<Working> hold = held.get();
    ASSERT_TRUE(hold);
    post.worked("idle", "Bo", 2, false);

    EXPECT_EQ(post.swept().size(), 2u);
    post.live(std::vector<std::string>{});
    EXPECT_EQ(post.swept(), (std::vector<Shown>{{"held", "Ada", 1, false}}));
    hold.reset();
    EXPECT_EQ(post.swept(), std::vector<Shown>{});

    // A turn the list names again is no longer gone: ending its hold keeps it framed.
    auto again = act("back", 3, false);
    ASSERT_TRUE(back_at_once(again));
    hold = again.get();
    post.live(std::vector<std::string>{"other"});
    post.live(std::vector<std::string>{"back"});
    hold.reset();
    EXPECT_EQ(post.swept(), (std::vector<Shown>{{"back", "Ada", 3, false}}));
}

TEST_F(FrameState, TwoTurnsInOneAppShowTheOneThatArrivedLast) {
    post.worked("x", "Ada", 7, false);
    post.worked("y", "Bo", 7, false);
    post.worked("a", "Cy", 9, false);
    EXPECT_EQ(post.swept(), (std::vector<Shown>{{"a", "Cy", 9, false}, {"y", "Bo", 7, false}}));
    post.worked("x", "Ada", 7, false);
    EXPECT_EQ(post.swept(), (std::vector<Shown>{{"a", "Cy", 9, false}, {"x", "Ada", 7, false}}));
}

TEST_F(FrameState, TheAppsInHandAreSortedWithoutRepeats) {
    post.worked("a", "", 9, false);
    post.worked("b", "", 9, false);
    post.worked("c", "", 3, false);
    post.worked("d", "", 5, false);
    post.came_forward(9);
    post.came_forward(3);
    EXPECT_EQ(post.in_hand(), (Ids{3, 9}));
}

TEST_F(FrameState, ContinueHoldsWhileTheMemberStaysInTheAppAndEndsWhenTheyComeBackToIt) {
    post.worked("t", "Ada", 7, false);
    post.came_forward(7);
    post.pressed("t", false);
    EXPECT_EQ(post.in_hand(), Ids{});

    post.came_forward(7);  // the app already in front: nothing changes
    post.worked("t", "Ada", 7, true);
    EXPECT_EQ(post.in_hand(), Ids{});

    post.came_forward(8);
    post.came_forward(7);
    EXPECT_EQ(post.in_hand(), Ids{7});

    // An act finding the app no longer active forgets the front; bringing it back is the member's again.
    post.pressed("t", false);
    post.worked("t", "Ada", 7, false);
    post.came_forward(7);
    EXPECT_EQ(post.in_hand(), Ids{7});
}

TEST_F(FrameState, ATurnLeftAloneIsForgottenAfter20sOnlyWhileNoFreshLiveListCame) {
    post.worked("t", "Ada", 7, false);
    clock.advance(19s);
    EXPECT_EQ(post.swept().size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(post.swept().size(), 0u);

    post.live(std::vector<std::string>{"u"});
    post.worked("u", "Ada", 7, false);
    clock.advance(90s);
    EXPECT_EQ(post.swept().size(), 1u);  // the list is 90 s old: not stale yet
    clock.advance(1ms);
    EXPECT_EQ(post.swept().size(), 0u);
}

TEST_F(FrameState, EveryChangeWakesTheDrawingButTheProgramsOwnActivationMarkDoesNot) {
    const auto woke = [&](const std::function<void()>& change) {
        const int before = wakes;
        change();
        return wakes > before;
    };
    EXPECT_TRUE(woke([&] { post.worked("t", "Ada", 7, false); }));
    EXPECT_TRUE(woke([&] { post.came_forward(7); }));
    EXPECT_TRUE(woke([&] { post.pressed("t", false); }));
    EXPECT_TRUE(woke([&] { post.live(std::vector<std::string>{"t"}); }));
    EXPECT_FALSE(woke([&] { post.ours(); }));
    std::optional<Working> hold;
    EXPECT_TRUE(woke([&] { hold = post.enter("t", "Ada", 7, true); }));
    ASSERT_TRUE(hold);
    EXPECT_TRUE(woke([&] { hold.reset(); }));
    EXPECT_TRUE(woke([&] { post.pressed("t", true); }));
}

}  // namespace
}  // namespace computer::frame
