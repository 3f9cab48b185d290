#include "computer/agent/pull.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/hook.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform_one.hpp"
#include "computer/agent/presence.hpp"
#include "computer/agent/acts.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/paths.hpp"
#include "computer/core/tasks.hpp"
#include "computer/frame.hpp"
#include "mac/session.hpp"
#include "plugins/mac.hpp"
#include "plugins/office.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/fake_app.hpp"
#include "support/fake_host.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/long_poll.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::Recorded;
using test_support::Reply;

constexpr auto kAwaitLimit = 10s;

// The member's session as the test plays it: idle since the last input on the test's clock, and the screen
// lock as set. Both unknown until set.
class FakeSession final : public mac::Session {
public:
    explicit FakeSession(base::ManualClock& clock) : clock_(clock) {}

    std::optional<double> idle_seconds() override {
        std::unique_lock hold{mutex_};
        let_go_.wait(hold, [&] { return !held_; });
        if (!input_) return std::nullopt;
        return std::chrono::duration<double>(clock_.now() - *input_).count();
    }
    std::optional<bool> locked() override {
        std::unique_lock hold{mutex_};
        let_go_.wait(hold, [&] { return !held_; });
        return locked_;
    }

    // While held, every call waits until it is let go: a session service that holds its name and does not
    // answer.
    void hold(bool held) {
        std::lock_guard hold{mutex_};
        held_ = held;
        let_go_.notify_all();
    }

    void input_at(std::optional<base::Instant> at) {
        std::lock_guard hold{mutex_};
        input_ = at;
    }
    void lock(std::optional<bool> locked) {
        std::lock_guard hold{mutex_};
        locked_ = locked;
    }

private:
    base::ManualClock& clock_;
    std::mutex mutex_;
    std::optional<base::Instant> input_;
    std::optional<bool> locked_;
    bool held_ = false;
    std::condition_variable let_go_;
};

mac::RunningApp app_named(std::string bundle, std::int64_t pid, bool active = false) {
    return {.bundle = "/Applications/" + bundle + ".app",
            .shown = bundle,
            .pid = pid,
            .active = active,
            .regular = true};
}

// The value of the first pair of the key in a poll's query.
std::optional<std::string> value_of(const Recorded& poll, std::string_view key) {
    for (const auto& [name, value] : poll.pairs())
        if (name == key) return value;
    return std::nullopt;
}

size_t answers_to(const test_support::Executor& executor, std::string_view call) {
    size_t count = 0;
    for (const auto& request : executor.requests())
        if (request.method == "POST" && request.path == "/api/executor/acts/" + std::string(call)) ++count;
    return count;
}

// Acts that list the open apps, each held until the test lets it go: which have begun, in the order they
// began. Whatever is still held when it ends is let go.
class HeldActs {
public:
    HeldActs()
        : replaced_{apps::apps_entry, [this](const Call& call) -> Outcome {
                        const std::string id = base::json::text_at(call.act, "call_id");
                        std::unique_lock lock{mutex_};
                        begun_.push_back(id);
                        changed_.notify_all();
                        changed_.wait(lock,
                                      [&] { return all_ || std::ranges::find(let_, id) != let_.end(); });
                        return acts::ok("Mail is open.");
                    }} {}
    ~HeldActs() { let_all(); }

    void let(std::string id) {
        std::lock_guard hold{mutex_};
        let_.push_back(std::move(id));
        changed_.notify_all();
    }
    void let_all() {
        std::lock_guard hold{mutex_};
        all_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> begun() const {
        std::lock_guard hold{mutex_};
        return begun_;
    }
    // Waits (for a bounded while of real time) until `count` acts have begun.
    bool await_begun(std::size_t count) {
        std::unique_lock lock{mutex_};
        return changed_.wait_for(lock, kAwaitLimit, [&] { return begun_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> begun_;
    std::vector<std::string> let_;
    bool all_ = false;
    base::Replaced<Entry::Signature> replaced_;
};

// A reply of the long poll handing out these acts.
base::http::Response reply_of(const std::vector<std::string>& acts) {
    std::string body = R"({"acts":[)";
    for (const auto& act : acts)
        body += (body.ends_with('[') ? "" : ",") + act;
    return {.status = 200, .body = body + "]}"};
}

std::string apps_act(std::string_view call, std::string_view nonce = "n-1") {
    return fmt::format(R"({{"name":"ComputerApps","call_id":"{}","nonce":"{}","by":"Ada"}})", call, nonce);
}

class Pulling : public ::testing::Test {
protected:
    Pulling() {
        config.enabled = true;
        config.machine = "m-1";
        config.pairing = pairing;
    }
    ~Pulling() override {
        stop();
        EXPECT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    }

    // Starts the loop over the settings in `config`; it runs until `stop` or the end of the test.
    void start() {
        computer = std::make_shared<Computer>(dir.path() / "computer.json", config);
        loop = std::jthread{
            [this](std::stop_token stop) { pull_loop(app, computer, "1.2.3", clock, std::move(stop)); }};
    }
    void stop() {
        loop.request_stop();
        if (loop.joinable()) loop.join();
    }

    // Waits (for a bounded while of real time) until the loop sleeps towards `deadline` on the test's clock:
    // whatever it does before that sleep has been done.
    bool await_sleep(base::Instant deadline) {
        for (auto until = std::chrono::steady_clock::now() + kAwaitLimit;
             std::chrono::steady_clock::now() < until;) {
            if (clock.next_deadline() == deadline) return true;
            std::this_thread::sleep_for(100us);
        }
        ADD_FAILURE() << "the loop never slept towards " << (deadline - clock.now()).count()
                      << " ns from now; next "
                      << (clock.next_deadline() ? (*clock.next_deadline() - clock.now()).count() : -1);
        return false;
    }

    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    test_support::TempDir dir;
    base::ManualClock clock;
    shell::Headless app;
    test_support::Faked<mac::Session, FakeSession> session{clock};
    test_support::Faked<mac::Workspace, test_support::FakeWorkspace> workspace;
    mac::Installed<mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(false, false)};
    mac::Installed<mac::Host> host{std::make_unique<test_support::FakeHost>("")};
    const Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
    Config config;
    std::shared_ptr<Computer> computer;
    std::jthread loop;
};

TEST_F(Pulling, ReportsTheStateAndPresenceInItsQueryByteForByte) {
    // A home where the add-ins are laid: Word's manifest, a folder where Excel's should be (which is no laid
    // add-in), PowerPoint's container without one, and Figma's settings listing the plugin.
    const fs::path laid_home = dir.path() / "laid";
    const auto wef = [&](std::string_view bundle) { return plugins::wef_folder(laid_home, bundle); };
    test_support::write_file(wef("com.microsoft.Word") / "wenlox.xml", "<x/>");
    fs::create_directories(wef("com.microsoft.Excel") / "wenlox.xml");
    fs::create_directories(plugins::container(laid_home, "com.microsoft.Powerpoint"));
    test_support::write_file(plugins::mac::figma_settings(laid_home),
                             R"({"localFileExtensions":[{"id":1,"lastKnownPluginId":"wenlox-figma-plugin",)"
                             R"("fileMetadata":{"type":"manifest"}}]})");
    const fs::path bare_home = dir.path() / "bare";
    fs::create_directories(bare_home);

    struct Case {
        std::string_view state;
        bool full;
        std::string query;
    };
    const Case cases[] = {
        {"everything known and something of each", true,
         "enabled=true&machine=m-1&name=Ada%E2%80%99s+Mac&platform=macos&folder=%7E%2FDocuments&folder=%"
         "2Fsrv%2F"
         "shared&done=s-1&done=j-1&done=j+2&holding=Numbers&holding=Pages&in_app=Pages%09%7E%2FLibrary%2F"
         "CloudStorage%2Fwenlox-Team%2Fa+b.pages&laid=Word&figma_laid=1&accessibility=true&"
         "screen=false&quiet=12.0&locked=true"},
        {"nothing known and nothing of any", false,
         "enabled=false&machine=m-1&name=&platform=macos&holding=&in_app=&laid=&figma_laid=0&accessibility="
         "false&"
         "screen=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        using Names = std::vector<std::string>;
        std::optional<base::Replaced<Names()>> coding, programs;
        std::optional<base::Replaced<std::vector<std::int64_t>()>> in_hand;
        std::optional<base::Replaced<std::vector<std::pair<std::string, fs::path>>()>> in_app;
        std::optional<mac::Installed<mac::Permissions>> granted;
        std::optional<mac::Installed<mac::Host>> named;
        const test_support::ScopedEnv at_home{"HOME", (c.full ? laid_home : bare_home).string()};
        const fs::path home = computer::home();
        config.enabled = c.full;
        config.folders.clear();
        session->input_at(std::nullopt);
        session->lock(std::nullopt);
        if (c.full) {
            session->input_at(clock.now() - 12040ms);
            session->lock(true);
            config.folders = {(home / "Documents").string(), "/srv/shared"};
            coding.emplace(presence::coding_done, [] { return Names{"s-1"}; });
            programs.emplace(presence::programs_done, [] { return Names{"j-1", "j 2"}; });
            // Pid 9 is not an open app, and 42 is named once.
            in_hand.emplace(frame::in_hand, [] { return std::vector<std::int64_t>{7, 9, 42, 42}; });
            workspace->apps = {app_named("Pages", 42), app_named("Numbers", 7)};
            in_app.emplace(presence::in_app, [&] {
                return std::vector<std::pair<std::string, fs::path>>{
                    {"Pages", home / "Library/CloudStorage/wenlox-Team/a b.pages"}};
            });
            granted.emplace(std::make_unique<test_support::FakePermissions>(true, false));
            named.emplace(std::make_unique<test_support::FakeHost>("Ada\u2019s Mac"));
        } else {
            // The modules' own lists are the process's, which other tests in it may have filled.
            coding.emplace(presence::coding_done, [] { return Names{}; });
            programs.emplace(presence::programs_done, [] { return Names{}; });
        }
        const auto n = polls.count();
        start();
        const auto poll = polls.await(n);
        stop();
        ASSERT_TRUE(poll);
        EXPECT_EQ(poll->method, "GET");
        EXPECT_EQ(poll->path, "/api/executor/acts");
        EXPECT_EQ(poll->query, c.query);
        EXPECT_EQ(poll->header("Authorization"), "Bearer tok");
        EXPECT_EQ(poll->header(kExecutorHeader), "desktop/1.2.3");
    }
}

TEST_F(Pulling, SendsNothingUnpairedAndPollsAtOnceOncePaired) {
    config.pairing.reset();
    const base::Instant t0 = clock.now();
    start();
    ASSERT_TRUE(await_sleep(t0 + kUnpairedWait));
    clock.advance(kUnpairedWait);
    ASSERT_TRUE(await_sleep(t0 + 2 * kUnpairedWait));
    EXPECT_EQ(polls.count(), 0u);

    computer->update([&](Config& settings) { changes::pair(settings, pairing); });
    ASSERT_TRUE(polls.await(0));
    EXPECT_EQ(clock.now(), t0 + kUnpairedWait);
}

TEST_F(Pulling, AnUnauthorisedPollClearsThePairingAndPollingStops) {
    const base::Instant t0 = clock.now();
    start();
    ASSERT_TRUE(polls.await(0));
    polls.answer(0, {.status = 401});
    ASSERT_TRUE(await_sleep(t0 + kUnpairedWait));
    EXPECT_EQ(computer->snapshot().pairing, std::nullopt);
    EXPECT_NE(test_support::read_file(computer->path()).find("\"pairing\": null"), std::string::npos);

    clock.advance(kUnpairedWait);
    ASSERT_TRUE(await_sleep(t0 + 2 * kUnpairedWait));
    EXPECT_EQ(polls.count(), 1u);
}

TEST_F(Pulling, ALate401KeepsAPairingMadeSinceThePollWasSent) {
    start();
    const auto first = polls.await(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header("Authorization"), "Bearer tok");
    const Pairing again{.token = "tok-2", .api = executor.api(), .user = "member"};
    computer->update([&](Config& settings) { changes::pair(settings, again); });

    polls.answer(0, {.status = 401});
    const auto second = polls.await(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->header("Authorization"), "Bearer tok-2");
    EXPECT_EQ(computer->snapshot().pairing, again);

    // A 401 to a poll sent with the pairing in force still unpairs.
    polls.answer(1, {.status = 401});
    ASSERT_TRUE(await_sleep(clock.now() + kUnpairedWait));
    EXPECT_EQ(computer->snapshot().pairing, std::nullopt);
}

TEST_F(Pulling, AReplyLargerThanItsBoundIsAFailedPollNotAnEmptyOne) {
    const std::string act = R"({"name":"Frobnicate","call_id":"c-1","nonce":"n-1"})";
    const auto reply_of_size = [&](std::size_t size) {
        const std::string head = R"({"acts":[)" + act + R"(],"pad":")";
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    start();
    ASSERT_TRUE(polls.await(0));
    const base::Instant sent_at = clock.now();
    polls.answer(0, {.body = reply_of_size(kMostReply + 1)});
    ASSERT_TRUE(await_sleep(sent_at + kBackOff));
    EXPECT_EQ(polls.count(), 1u);
    clock.advance(kBackOff);

    // Exactly the bound is still a reply.
    ASSERT_TRUE(polls.await(1));
    polls.answer(1, {.body = reply_of_size(kMostReply)});
    ASSERT_TRUE(polls.await(2));
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    EXPECT_EQ(answers_to(executor, "c-1"), 1u);
}

TEST_F(Pulling, BacksOffAfterARefusalUntilTheTimeIsUpOrTheSettingsChange) {
    struct Case {
        std::string_view what;
        Reply reply;
        bool changed;
    };
    const Case cases[] = {
        {"a server error, waited out", {.status = 500}, false},
        {"a server error, cut short by a change", {.status = 500}, true},
        {"a refusal, cut short by a change", {.status = 403, .body = R"({"acts":[{"name":"X"}]})"}, true},
    };
    start();
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(polls.await(n));
        const base::Instant refused_at = clock.now();
        polls.answer(n, c.reply);
        ASSERT_TRUE(await_sleep(refused_at + kBackOff));
        EXPECT_EQ(polls.count(), n + 1);
        if (c.changed)
            computer->update([](Config& settings) { changes::grant(settings, "/srv/more"); });
        else
            clock.advance(kBackOff);
        ASSERT_TRUE(polls.await(++n));
        EXPECT_EQ(clock.now(), refused_at + (c.changed ? 0s : kBackOff));
    }
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    EXPECT_EQ(answers_to(executor, ""), 0u);
}

// Holds the session's answers for as long as it lives, and lets them go before the loop stops, whatever the
// test found.
class SessionHeld {
public:
    explicit SessionHeld(FakeSession& session) : session_(session) { session_.hold(true); }
    ~SessionHeld() { session_.hold(false); }
    SessionHeld(const SessionHeld&) = delete;
    SessionHeld& operator=(const SessionHeld&) = delete;

private:
    FakeSession& session_;
};

TEST_F(Pulling, ALockFlipHandsThePollOffAndItsActsAreStillPerformed) {
    session->lock(false);
    const base::Instant t0 = clock.now();
    start();
    const auto first = polls.await(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(value_of(*first, "locked"), "false");

    ASSERT_TRUE(await_sleep(t0 + kTick));
    session->lock(true);
    clock.advance(kTick);
    const auto second = polls.await(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(value_of(*second, "locked"), "true");

    polls.answer(0, {.body = R"({"acts":[{"name":"Frobnicate","call_id":"c-1","nonce":"n-1","by":"Ada"}]})"});
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    EXPECT_EQ(answers_to(executor, "c-1"), 1u);
    EXPECT_EQ(polls.count(), 2u);
}

// A session slower than a look's moment at the first reading (a loaded machine): the first poll still
// carries what it said, rather than going without and being handed off at once as a lock that changed.
TEST_F(Pulling, TheFirstPollCarriesTheFirstReadingOfASlowSession) {
    session->lock(false);
    const SessionHeld held{*session};
    start();
    const base::Instant t0 = clock.now();
    ASSERT_TRUE(await_sleep(t0 + AttentionWatch::kFirstWithin));
    clock.advance(AttentionWatch::kAskedWithin);
    EXPECT_EQ(polls.count(), 0u);
    session->hold(false);
    const auto first = polls.await(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(value_of(*first, "locked"), "false") << first->query;
    const base::Instant next = clock.now() + kTick;
    ASSERT_TRUE(await_sleep(next));
    clock.advance(kTick);
    ASSERT_TRUE(await_sleep(next + kTick));
    EXPECT_EQ(polls.count(), 1u);
}

TEST_F(Pulling, ASessionThatDoesNotAnswerNeverHoldsThePolls) {
    session->lock(true);
    const SessionHeld held{*session};
    start();
    // The first poll waits for the presence as long as a reading may take, and goes without it.
    const base::Instant t0 = clock.now();
    ASSERT_TRUE(await_sleep(t0 + AttentionWatch::kFirstWithin));
    clock.advance(AttentionWatch::kFirstWithin);
    const auto first = polls.await(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(value_of(*first, "locked"), std::nullopt) << first->query;
    // While the session still does not answer, the next poll does not wait for it at all.
    polls.answer(0);
    const auto second = polls.await(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(clock.now(), t0 + AttentionWatch::kFirstWithin);
    EXPECT_EQ(value_of(*second, "locked"), std::nullopt) << second->query;

    // Once it answers, what it said is in the next look, which hands the poll off for a fresh one (a look
    // made while its reading was still on its way back is followed by another).
    session->hold(false);
    for (int look = 0; look < 2 && polls.count() < 3; ++look) {
        const base::Instant next = clock.now() + kTick;
        ASSERT_TRUE(await_sleep(next));
        clock.advance(kTick);
        // The look hands the poll off, or the loop sleeps towards the next one.
        ASSERT_TRUE(test_support::eventually(
            [&] { return polls.count() >= 3 || clock.next_deadline() == next + kTick; }));
    }
    const auto third = polls.await(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(value_of(*third, "locked"), "true") << third->query;
}

TEST_F(Pulling, ASecondChangeWhileAPollIsHandedOffAddsNoPoll) {
    session->lock(false);
    const base::Instant t0 = clock.now();
    start();
    ASSERT_TRUE(polls.await(0));
    ASSERT_TRUE(await_sleep(t0 + kTick));
    session->lock(true);
    clock.advance(kTick);
    ASSERT_TRUE(polls.await(1));

    ASSERT_TRUE(await_sleep(t0 + 2 * kTick));
    session->lock(false);
    clock.advance(kTick);
    ASSERT_TRUE(await_sleep(t0 + 3 * kTick));
    EXPECT_EQ(polls.count(), 2u);

    // Once the first poll is taken in, its hand-off is over, and the change counts at the next look.
    polls.answer(0);
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    clock.advance(kTick);
    const auto third = polls.await(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(value_of(*third, "locked"), "false");
}

TEST_F(Pulling, TheMemberComingBackAfterThreeMinutesAwayHandsThePollOff) {
    struct Case {
        std::string_view what;
        base::Duration idle;                  // when the poll is sent
        std::optional<base::Duration> input;  // after the poll is sent
        base::Duration watched;               // how long the loop is watched
        bool hands_off;
        std::string next_quiet;  // in the next poll
    };
    const Case cases[] = {
        {"170 s away, back after 14 s", 170s, 14s, 15s, true, "1.0"},
        {"100 s away, back after 20 s", 100s, 20s, 30s, false, "10.0"},
        {"170 s away and still away", 170s, std::nullopt, 15s, false, "185.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const base::Instant sent_at = clock.now();
        session->input_at(sent_at - c.idle);
        const auto n = polls.count();
        start();
        ASSERT_TRUE(polls.await(n));
        for (base::Duration watched = 0s; watched < c.watched; watched += kTick) {
            ASSERT_TRUE(await_sleep(sent_at + watched + kTick));
            if (c.input && *c.input <= watched + kTick) session->input_at(sent_at + *c.input);
            clock.advance(kTick);
        }
        if (!c.hands_off) {
            ASSERT_TRUE(await_sleep(clock.now() + kTick));
            // Taking the poll in sends the next one at once; a hand-off would have sent one earlier.
            polls.answer(n);
        }
        const auto next = polls.await(n + 1);
        stop();
        ASSERT_TRUE(next);
        EXPECT_EQ(value_of(*next, "quiet"), c.next_quiet);
    }
}

TEST_F(Pulling, SwitchedOffItRestsTwentySecondsUnlessSomethingChanges) {
    struct Case {
        std::string_view what;
        base::Duration polls_after;
        // Made while the loop sleeps towards the time of the next poll, or towards its first look at the
        // member when that poll comes at once.
        std::function<void()> change;
    };
    // Each case starts from where the one before left the member.
    const Case cases[] = {
        {"the member comes back after 200 s away", 2 * kTick,
         [this] { session->input_at(clock.now() + 1s); }},
        {"nothing changes", kRest, nullptr},
        {"the screen locks", 2 * kTick, [this] { session->lock(true); }},
        {"the settings change", 0s,
         [this] { computer->update([](Config& settings) { changes::grant(settings, "/srv/more"); }); }},
    };
    config.enabled = false;
    session->lock(false);
    session->input_at(clock.now() - 200s);
    start();
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(polls.await(n));
        // Answered a second after it was sent, so that the rest's first look at the member is told apart from
        // the poll's.
        ASSERT_TRUE(await_sleep(clock.now() + kTick));
        clock.advance(1s);
        const base::Instant from = clock.now();
        polls.answer(n);
        for (base::Duration rested = 0s;;) {
            const base::Duration step = std::min<base::Duration>(kTick, kRest - rested);
            ASSERT_TRUE(await_sleep(from + rested + step));
            EXPECT_EQ(polls.count(), n + 1);
            const bool last = rested + step >= c.polls_after;
            if (last && c.change) c.change();
            if (rested == c.polls_after) break;
            clock.advance(step);
            rested += step;
            if (last) break;
        }
        const auto next = polls.await(++n);
        ASSERT_TRUE(next);
        EXPECT_EQ(clock.now(), from + c.polls_after);
        EXPECT_EQ(value_of(*next, "enabled"), "false");
    }
}

TEST(LiveTurns, AreTheListedTurnsThenTheOtherActsNonces) {
    struct Case {
        std::string_view reply;
        std::string_view acts;
        std::optional<std::vector<std::string>> live;
    };
    using Turns = std::vector<std::string>;
    const Case cases[] = {
        {R"({"live":["t-1"]})", R"([{"nonce":"t-1"},{"nonce":"t-2"}])", Turns{"t-1", "t-2"}},
        {R"({"live":["t-2","","t-2",7,"t-1"]})", R"([{"nonce":"t-3"},{"nonce":""},{"nonce":4},{}])",
         Turns{"t-2", "t-2", "t-1", "t-3"}},
        {R"({"live":[]})", R"([{"nonce":"t-1"},{"nonce":"t-1"}])", Turns{"t-1"}},
        {R"({"live":[]})", "[]", Turns{}},
        {R"({})", R"([{"nonce":"t-1"}])", std::nullopt},
        {R"({"live":"t-1"})", R"([{"nonce":"t-1"}])", std::nullopt},
        {R"([])", "[]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(live_turns(*base::json::parse(c.reply), *base::json::parse(c.acts)), c.live)
            << c.reply << c.acts;
}

TEST_F(Pulling, TakesInAReplyTellingTheFrameItsTurnsAndStartingItsActs) {
    using Turns = std::vector<std::string>;
    struct Worked {
        std::string nonce;
        std::string by;
        std::int64_t pid;
        bool active;
        bool operator==(const Worked&) const = default;
    };
    struct Case {
        std::string_view what;
        base::http::Response response;
        Handed handed;
        std::optional<Turns> live;
        std::vector<Worked> worked;
        std::vector<std::string> answered;
    };
    const std::string working =
        R"("working":[{"nonce":"t-1","app":" pages ","by":"Ada"},{"nonce":"t-2","app":"Keynote","by":"Ada"},)"
        R"({"nonce":"","app":"Pages","by":"Ada"},{"nonce":"t-3","app":"Preview"},{"nonce":5,"app":"Pages"},7])";
    const Case cases[] = {
        {"turns and acts",
         {.status = 200,
          .body = R"({"live":["t-1"],)" + working +
                  R"(,"acts":[{"name":"X","call_id":"c-1","nonce":"t-9"},{"name":"Y","call_id":"c-2"}]})"},
         Handed::taken,
         Turns{"t-1", "t-9"},
         {{"t-1", "Ada", 42, true}, {"t-3", "", 7, false}},
         {"c-1", "c-2"}},
        {"no live list",
         {.status = 200, .body = "{" + working + "}"},
         Handed::taken,
         std::nullopt,
         {{"t-1", "Ada", 42, true}, {"t-3", "", 7, false}},
         {}},
        {"acts that are not a list",
         {.status = 204, .body = R"({"acts":{"name":"X","call_id":"c-3"}})"},
         Handed::taken,
         std::nullopt,
         {},
         {}},
        {"a body that is not JSON",
         {.status = 200, .body = R"({"acts":[{"name":"X","call_id":"c-4"})"},
         Handed::taken,
         std::nullopt,
         {},
         {}},
        {"a refusal",
         {.status = 503, .body = R"({"live":["t-1"],"acts":[{"call_id":"c-5"}]})"},
         Handed::refused,
         std::nullopt,
         {},
         {}},
    };
    workspace->apps = {app_named("Pages", 42, true),
                       {.executable = "/usr/bin/Preview", .pid = 7, .regular = true}};
    computer = std::make_shared<Computer>(dir.path() / "computer.json", config);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Turns> live;
        std::vector<Worked> worked;
        base::Replaced told_live{frame::live, [&](Turns turns) { live = std::move(turns); }};
        base::Replaced told_working{
            frame::worked, [&](std::string_view nonce, std::string_view by, std::int64_t pid, bool active) {
                worked.push_back({std::string(nonce), std::string(by), pid, active});
            }};
        EXPECT_EQ(handed(app, computer, executor_client(), pairing, "1.2.3", c.response), c.handed);
        ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
        EXPECT_EQ(live, c.live);
        EXPECT_EQ(worked, c.worked);
        for (const auto& call : c.answered)
            EXPECT_EQ(answers_to(executor, call), 1u) << call;
    }
    EXPECT_EQ(executor.requests().size(), 2u);
    EXPECT_EQ(computer->snapshot().pairing, pairing);
}

TEST_F(Pulling, ThePollNeverWaitsForAThreadThatOthersHold) {
    // Every thread of the blocking pool is taken, as by acts waiting on slow servers.
    std::promise<void> open;
    struct Gate {
        std::promise<void>& open;
        ~Gate() { open.set_value(); }
    } gate{open};
    const std::shared_future<void> opened = open.get_future().share();
    std::atomic<std::size_t> holding{0};
    for (std::size_t i = 0; i < base::Pool::kMostThreads; ++i)
        (void)base::blocking().spawn([&holding, opened] {
            ++holding;
            opened.wait();
        });
    ASSERT_TRUE(test_support::eventually([&] { return holding == base::Pool::kMostThreads; }));

    std::mutex mutex;
    std::vector<std::vector<std::string>> told;
    base::Replaced told_live{frame::live, [&](std::vector<std::string> turns) {
                                 std::lock_guard hold{mutex};
                                 told.push_back(std::move(turns));
                             }};
    const auto told_now = [&] {
        std::lock_guard hold{mutex};
        return told;
    };
    using Told = std::vector<std::vector<std::string>>;
    session->lock(false);
    start();
    ASSERT_TRUE(polls.await(0));
    polls.answer(0, {.body = R"({"live":["t-1"]})"});
    ASSERT_TRUE(polls.await(1));
    EXPECT_EQ(told_now(), (Told{{"t-1"}}));

    // A poll handed off is taken in all the same.
    ASSERT_TRUE(await_sleep(clock.now() + kTick));
    session->lock(true);
    clock.advance(kTick);
    ASSERT_TRUE(polls.await(2));
    polls.answer(1, {.body = R"({"live":["t-2"]})"});
    EXPECT_TRUE(test_support::eventually([&] { return told_now().size() == 2; }));
    EXPECT_EQ(told_now(), (Told{{"t-1"}, {"t-2"}}));
}

TEST_F(Pulling, ActsPastTheBoundWaitTheirTurnInOrderAndTheirTurnsStayLive) {
    HeldActs held;
    std::mutex mutex;
    std::optional<std::vector<std::string>> live;
    base::Replaced told_live{frame::live, [&](std::vector<std::string> turns) {
                                 std::lock_guard hold{mutex};
                                 live = std::move(turns);
                             }};
    constexpr std::size_t kMore = 3;
    std::vector<std::string> acts;
    for (std::size_t i = 0; i < tasks::kMostActs + kMore; ++i)
        acts.push_back(apps_act(fmt::format("c-{}", i), fmt::format("n-{}", i)));

    start();
    ASSERT_TRUE(polls.await(0));
    polls.answer(0, {.body = reply_of(acts).body});
    ASSERT_TRUE(held.await_begun(tasks::kMostActs));
    // The loop polls on while they run, and the acts still waiting keep their turns alive.
    ASSERT_TRUE(polls.await(1));
    polls.answer(1, {.body = R"({"live":["t-0","n-65"]})"});
    ASSERT_TRUE(polls.await(2));
    {
        std::lock_guard hold{mutex};
        EXPECT_EQ(live, (std::vector<std::string>{"t-0", "n-65", "n-64", "n-66"}));
    }
    EXPECT_EQ(held.begun().size(), tasks::kMostActs);

    // Each act that ends lets the next one waiting begin, in the order they came.
    for (std::size_t i = 0; i < kMore; ++i) {
        held.let(fmt::format("c-{}", i));
        ASSERT_TRUE(held.await_begun(tasks::kMostActs + i + 1));
        EXPECT_EQ(held.begun().back(), fmt::format("c-{}", tasks::kMostActs + i));
    }
    held.let_all();
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    EXPECT_EQ(answers_to(executor, fmt::format("c-{}", tasks::kMostActs + kMore - 1)), 1u);
}

TEST_F(Pulling, OnceTheAgentIsStoppingNoActThatHasNotBegunBegins) {
    HeldActs held;
    computer = std::make_shared<Computer>(dir.path() / "computer.json", config);
    std::vector<std::string> acts;
    for (std::size_t i = 0; i < tasks::kMostActs + 2; ++i)
        acts.push_back(apps_act(fmt::format("c-{}", i)));
    ASSERT_EQ(handed(app, computer, executor_client(), pairing, "1.2.3", reply_of(acts), clock), Handed::taken);
    ASSERT_TRUE(held.await_begun(tasks::kMostActs));
    {
        const tasks::Closing closing;
        // Handed over while the agent stops, and waiting for a place when it began to: none begins, and none
        // is answered, so the service hands them again; those under way end with their answers.
        ASSERT_EQ(handed(app, computer, executor_client(), pairing, "1.2.3", reply_of({apps_act("late")}), clock),
                  Handed::taken);
        held.let_all();
        ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    }
    EXPECT_EQ(held.begun().size(), tasks::kMostActs);
    for (const std::string& call :
         {fmt::format("c-{}", tasks::kMostActs), fmt::format("c-{}", tasks::kMostActs + 1), std::string("late")})
        EXPECT_EQ(answers_to(executor, call), 0u) << call;
    EXPECT_EQ(answers_to(executor, "c-0"), 1u);
}

TEST_F(Pulling, ActsWaitingOnTheMemberLetTheOthersRun) {
    // More acts than may run at once ask the member about one server, one question at a time: one asks, the
    // rest wait behind its question, and the last waited for a place first.
    test_support::FakeApp member{test_support::FakeApp::Answer::late};
    computer = std::make_shared<Computer>(dir.path() / "computer.json", config);
    std::vector<std::string> relays;
    for (std::size_t i = 0; i <= tasks::kMostActs; ++i)
        relays.push_back(fmt::format(
            R"({{"name":"Relay","call_id":"r-{}","nonce":"n-1","arguments":{{"url":"http://127.0.0.1:9/mcp",)"
            R"("method":"POST"}}}})",
            i));
    ASSERT_EQ(handed(member, computer, executor_client(), pairing, "1.2.3", reply_of(relays), clock),
              Handed::taken);
    ASSERT_TRUE(member.await_questions(1));

    // An act that came after them is performed meanwhile.
    ASSERT_EQ(handed(member, computer, executor_client(), pairing, "1.2.3",
                     reply_of({R"({"name":"Frobnicate","call_id":"c-1","nonce":"n-2"})"}), clock),
              Handed::taken);
    EXPECT_TRUE(test_support::eventually([&] { return answers_to(executor, "c-1") == 1; }));

    for (std::size_t i = 1; i <= relays.size(); ++i) {
        ASSERT_TRUE(member.await_questions(i));
        member.answer_late(false);
    }
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    EXPECT_EQ(answers_to(executor, fmt::format("r-{}", tasks::kMostActs)), 1u);
}

TEST_F(Pulling, ActsWaitingOnTheNetworkLetTheOthersRun) {
    // More relays than acts run at once to a server that does not answer, and as many acts whose answer
    // posts fail and are tried again: neither holds a place while it waits.
    test_support::Executor slow;
    slow.hold("/mcp");
    config.servers = {fmt::format("127.0.0.1:{}", slow.port())};
    computer = std::make_shared<Computer>(dir.path() / "computer.json", config);
    std::vector<std::string> waiting;
    for (std::size_t i = 0; i <= tasks::kMostActs; ++i) {
        waiting.push_back(fmt::format(
            R"({{"name":"Relay","call_id":"r-{}","nonce":"n-1","arguments":{{"url":"{}/mcp","method":"POST"}}}})",
            i, slow.api()));
        const std::string failing = fmt::format("f-{}", i);
        executor.answer("POST", "/api/executor/acts/" + failing, Reply{.status = 503});
        waiting.push_back(fmt::format(R"({{"name":"Frobnicate","call_id":"{}","nonce":"n-1"}})", failing));
    }
    ASSERT_EQ(handed(app, computer, executor_client(), pairing, "1.2.3", reply_of(waiting), clock),
              Handed::taken);
    ASSERT_TRUE(executor.await_requests(tasks::kMostActs + 1));

    // An act that came after them all is performed meanwhile.
    ASSERT_EQ(handed(app, computer, executor_client(), pairing, "1.2.3",
                     reply_of({R"({"name":"Frobnicate","call_id":"c-1","nonce":"n-2"})"}), clock),
              Handed::taken);
    EXPECT_TRUE(test_support::eventually([&] { return answers_to(executor, "c-1") == 1; }));
    EXPECT_EQ(answers_to(executor, "r-0"), 0u);

    slow.release();
    const auto failed_posts = [&] {
        return std::ranges::count_if(executor.requests(), [](const auto& request) {
            return request.method == "POST" && request.path.starts_with("/api/executor/acts/f-");
        });
    };
    const auto failing = static_cast<std::ptrdiff_t>(tasks::kMostActs + 1);
    for (std::ptrdiff_t tried = 1; const auto pause : kAnswerPauses) {
        // Every failing act has posted once more and sleeps towards its next try, none still on its way.
        ASSERT_TRUE(test_support::eventually([&] {
            return failed_posts() == tried * failing && clock.waiting() >= tasks::kMostActs + 1;
        }));
        clock.advance(pause);
        ++tried;
    }
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    EXPECT_EQ(answers_to(executor, fmt::format("r-{}", tasks::kMostActs)), 1u);
}

TEST_F(Pulling, AnActWhoseCallIsUnderWayIsNotPerformedAgain) {
    HeldActs held;
    computer = std::make_shared<Computer>(dir.path() / "computer.json", config);
    const auto hand = [&](const std::vector<std::string>& acts) {
        EXPECT_EQ(handed(app, computer, executor_client(), pairing, "1.2.3", reply_of(acts), clock),
                  Handed::taken);
    };
    // Twice in one reply, and again in the next while the first is still under way.
    hand({apps_act("c-1"), apps_act("c-1"), apps_act("c-2")});
    ASSERT_TRUE(held.await_begun(2));
    hand({apps_act("c-1")});
    held.let_all();
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    auto begun = held.begun();
    std::ranges::sort(begun);
    EXPECT_EQ(begun, (std::vector<std::string>{"c-1", "c-2"}));
    EXPECT_EQ(answers_to(executor, "c-1"), 1u);

    // Once its answer is posted, the call is over: the service may hand it out again.
    hand({apps_act("c-1")});
    ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
    EXPECT_EQ(answers_to(executor, "c-1"), 2u);
}

TEST_F(Pulling, AnAnswerPostIsTriedAgainAfterAFailureOnTheWayOrOfTheServiceOnly) {
    struct Case {
        std::string_view what;
        std::vector<Reply> replies;  // the answers to its posts in turn
        std::size_t posts;
    };
    const Reply taken{};
    const Reply cut{.ending = Reply::Ending::cut};
    const Reply failed{.status = 503};
    const Case cases[] = {
        {"a 503 and a cut answer, then taken", {failed, cut, taken}, 3},
        {"taken at once", {taken}, 1},
        {"refused", {Reply{.status = 409}}, 1},
        {"failing every time", {failed, failed, failed, failed, failed}, 1 + std::size(kAnswerPauses)},
    };
    computer = std::make_shared<Computer>(dir.path() / "computer.json", config);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string call = fmt::format("c-{}", ++n);
        std::atomic<std::size_t> posted{0};
        executor.answer("POST", "/api/executor/acts/" + call,
                        [&](const Recorded&) { return c.replies[std::min(posted++, c.replies.size() - 1)]; });
        const auto hand =
            reply_of({fmt::format(R"({{"name":"Frobnicate","call_id":"{}","nonce":"n-1"}})", call)});
        ASSERT_EQ(handed(app, computer, executor_client(), pairing, "1.2.3", hand, clock), Handed::taken);
        for (std::size_t retry = 1; retry < c.posts; ++retry) {
            // Each pause is longer than the one before.
            const auto pause = kAnswerPauses[retry - 1];
            ASSERT_TRUE(test_support::eventually([&] { return posted == retry; }));
            ASSERT_TRUE(await_sleep(clock.now() + pause));
            clock.advance(pause);
        }
        ASSERT_TRUE(tasks::settle(base::system_clock(), kAwaitLimit));
        EXPECT_EQ(posted, c.posts);
        std::vector<std::string> bodies;
        for (const auto& request : executor.requests())
            if (request.path == "/api/executor/acts/" + call) bodies.push_back(request.body);
        ASSERT_EQ(bodies.size(), c.posts);
        EXPECT_TRUE(std::ranges::all_of(bodies, [&](const auto& body) { return body == bodies[0]; }));
    }
}

}  // namespace
}  // namespace computer::agent
