#include "desktop/notify.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "desktop/glance.hpp"
#include "desktop/resident.hpp"
#include "mac/notifications.hpp"
#include "support/fake_app.hpp"
#include "support/stand_ins.hpp"

namespace desktop::notify {
namespace {

using namespace std::chrono_literals;
using base::Json;
using Center = ::mac::Notifications;
using Status = Center::Status;
using Op = shell::Kept::Op;

// A notification center that answers as the test says: at once, twice, or never (its completions then kept
// until it ends, as a system that forgot them would).
class FakeCenter final : public Center {
public:
    bool available() override {
        std::lock_guard hold{mutex};
        return there;
    }
    void status(std::function<void(Status)> done) override {
        std::lock_guard hold{mutex};
        if (!status_answer) {
            kept_status.push_back(std::move(done));
            return;
        }
        done(*status_answer);
        done(Status::denied);  // a second answer is dropped
    }
    void ask(std::function<void(bool)> done) override {
        std::lock_guard hold{mutex};
        ++asked;
        if (!grant) {
            kept_ask.push_back(std::move(done));
            return;
        }
        done(*grant);
    }
    void post(Post post) override {
        std::lock_guard hold{mutex};
        posts.push_back(std::move(post));
    }
    void withdraw(std::vector<std::string> identifiers) override {
        std::lock_guard hold{mutex};
        withdrawn.push_back(std::move(identifiers));
    }
    void listen(std::function<void(Click)> clicked) override {
        std::lock_guard hold{mutex};
        ++listened;
        listener = std::move(clicked);
    }

    std::mutex mutex;
    bool there = true;
    std::optional<Status> status_answer = Status::authorised;  // nothing: never answers
    std::optional<bool> grant = true;                          // nothing: never answers
    int asked = 0;
    int listened = 0;
    std::vector<Post> posts;
    std::vector<std::vector<std::string>> withdrawn;
    std::function<void(Click)> listener;
    std::vector<std::function<void(Status)>> kept_status;
    std::vector<std::function<void(bool)>> kept_ask;
};

class Notifying : public ::testing::Test {
protected:
    Notifying() {
        app.manage(state);
        app.handle_commands(commands::handler(app));
    }

    Json send(std::string_view title, std::string_view body = "", std::string_view tag = "t",
              std::optional<Pairs> open = std::nullopt,
              std::optional<std::string_view> level = std::nullopt) {
        return notify(app, *state, title, body, tag, open, level);
    }
    std::vector<Center::Post> posts() {
        std::lock_guard hold{center->mutex};
        return center->posts;
    }

    FakeCenter* center = new FakeCenter;
    ::mac::Installed<Center> installed{std::unique_ptr<Center>(center)};
    base::ManualClock clock;
    std::shared_ptr<Notify> state = std::make_shared<Notify>(clock);
    test_support::FakeApp app;
};

const Json kShown = Json{{"shown", true}};
Json not_shown(std::string_view why) {
    return Json{{"shown", false}, {"why", why}};
}

TEST_F(Notifying, TitlesAreOneLineCutAt80) {
    struct Case {
        std::string title, posted;
    };
    for (const Case& c :
         {Case{"\n  Done  ", "Done"}, Case{"Two\tsaves\r\nback", "Two saves back"},
          Case{std::string(100, 'x'), std::string(79, 'x') + "\u2026"},
          Case{std::string(78, 'x') + " " + std::string(21, 'y'), std::string(78, 'x') + "\u2026"},
          Case{std::string(80, 'x'), std::string(80, 'x')}}) {
        SCOPED_TRACE(c.title);
        Notify fresh{clock};
        ASSERT_EQ(notify(app, fresh, c.title, "", "t", std::nullopt, std::nullopt), kShown);
        EXPECT_EQ(posts().back().title, c.posted);
    }
}

TEST_F(Notifying, WhatBreaksTheRulesIsInvalidAndCountsForNothing) {
    Pairs twelve, thirteen;
    for (int n = 0; n < 13; ++n)
        (n < 12 ? twelve : thirteen).emplace_back("k" + std::to_string(n), "v");
    thirteen.insert(thirteen.begin(), twelve.begin(), twelve.end());
    struct Case {
        std::string name, title, tag;
        std::optional<Pairs> open;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{
             {"a plain request", "Hi", "thread:42_a-B", std::nullopt, true},
             {"a title of white space only", " \n\t ", "t", std::nullopt, false},
             {"a tag of 64", "Hi", std::string(64, 'a'), std::nullopt, true},
             {"a tag of 65", "Hi", std::string(65, 'a'), std::nullopt, false},
             {"an empty tag", "Hi", "", std::nullopt, false},
             {"a tag with a dot", "Hi", "a.b", std::nullopt, false},
             {"a tag with a space", "Hi", "a b", std::nullopt, false},
             {"open of 12", "Hi", "t", twelve, true},
             {"open of 13", "Hi", "t", thirteen, false},
             {"a key with a colon", "Hi", "t", Pairs{{"a:b", "v"}}, false},
             {"a value of 200 bytes", "Hi", "t", Pairs{{"k", std::string(200, 'v')}}, true},
             {"a value of 201 bytes", "Hi", "t", Pairs{{"k", std::string(201, 'v')}}, false},
             {"a value with a line break", "Hi", "t", Pairs{{"k", "a\nb"}}, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(said(c.title, "", c.tag, c.open).has_value(), c.valid);
        EXPECT_EQ(send(c.title, "", c.tag, c.open), c.valid ? kShown : not_shown("invalid"));
        state->shown.clear();
    }
    // Six invalid ones in a row leave the limit untouched.
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(send(" "), not_shown("invalid"));
    EXPECT_TRUE(state->shown.empty());
}

TEST_F(Notifying, APostCarriesTheLevelTheBodyTheLaneAndTheCarriedText) {
    struct Case {
        std::optional<std::string_view> level;
        std::optional<Center::Level> posted;
    };
    for (const Case& c :
         {Case{"passive", Center::Level::passive}, Case{"active", Center::Level::active},
          Case{"Passive", std::nullopt}, Case{"loud", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        state->shown.clear();
        ASSERT_EQ(send("Hi", "", "t", std::nullopt, c.level), kShown);
        EXPECT_EQ(posts().back().level, c.posted);
    }
    ASSERT_EQ(send("Saved", "  The brief\nis back ", "save:1", Pairs{{"lane", "brief"}, {"doc", "d1"}}),
              kShown);
    const auto post = posts().back();
    EXPECT_EQ(post.identifier, "save:1");
    EXPECT_EQ(post.title, "Saved");
    EXPECT_EQ(post.body, "The brief is back");
    EXPECT_EQ(post.thread, "brief");
    EXPECT_EQ(post.carried, R"({"tag":"save:1","open":{"lane":"brief","doc":"d1"}})");
    // An empty body posts none, and without a lane there is no thread.
    state->shown.clear();
    ASSERT_EQ(send("Hi", " "), kShown);
    EXPECT_EQ(posts().back().body, "");
    EXPECT_EQ(posts().back().thread, std::nullopt);
}

TEST_F(Notifying, SixAMinuteAndNoneWhileTheMemberLooks) {
    const base::Instant first = clock.now();
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(send("Hi"), n < 6 ? kShown : not_shown("limit"));
        clock.advance(1s);
    }
    EXPECT_EQ(posts().size(), 6u);
    clock.advance(first + 59s - clock.now());
    EXPECT_EQ(send("Hi"), not_shown("limit"));
    clock.advance(1s);
    EXPECT_EQ(send("Hi"), kShown);

    // In front: the main window shown, not minimised and focused, or the glance panel shown. Not counted.
    clock.advance(120s);
    state->shown.clear();
    const auto main = *app.build_window({.label = "main", .visible = true, .focused = true});
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(send("Hi"), not_shown("front"));
    EXPECT_TRUE(state->shown.empty());
    // What cannot be told: the focus counts as not focused, being minimised as not minimised.
    app.fail("main", Op::minimised, "cannot tell");
    EXPECT_EQ(send("Hi"), not_shown("front"));
    app.fail("main", Op::focused, "cannot tell");
    EXPECT_EQ(send("Hi"), kShown);
    app.fail("main", Op::focused, std::nullopt);
    ASSERT_TRUE(main->hide());
    app.settle();
    EXPECT_FALSE(in_front(app));
    const auto panel = resident::glance(app);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(in_front(app));
    ASSERT_TRUE(panel->show());
    app.settle();
    EXPECT_TRUE(in_front(app));
}

TEST_F(Notifying, PermissionIsAskedOnlyWhenTheMemberNeverAnswered) {
    struct Case {
        std::string name;
        std::optional<Status> status;
        std::optional<bool> grant;
        Json answer;
        int asked;
    };
    for (const Case& c : std::vector<Case>{
             {"never answered, then allowed", Status::not_determined, true, kShown, 1},
             {"never answered, then declined", Status::not_determined, false, not_shown("refused"), 1},
             {"denied", Status::denied, true, not_shown("refused"), 0},
             {"provisional", Status::provisional, true, kShown, 0},
             {"ephemeral", Status::ephemeral, true, kShown, 0},
         }) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard hold{center->mutex};
            center->status_answer = c.status;
            center->grant = c.grant;
            center->asked = 0;
        }
        state->shown.clear();
        EXPECT_EQ(send("Hi"), c.answer);
        EXPECT_EQ(center->asked, c.asked);
    }
    // Without a center: unavailable, counted all the same.
    center->there = false;
    state->shown.clear();
    EXPECT_EQ(send("Hi"), not_shown("unavailable"));
    EXPECT_EQ(state->shown.size(), 1u);
}

TEST_F(Notifying, AnswersThatNeverComeAreWaitedForOnTheClock) {
    {
        std::lock_guard hold{center->mutex};
        center->status_answer = std::nullopt;
    }
    auto status = std::async(std::launch::async, [&] { return send("Hi"); });
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(9s);
    EXPECT_EQ(status.wait_for(50ms), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_EQ(status.get(), not_shown("unavailable"));

    {
        std::lock_guard hold{center->mutex};
        center->status_answer = Status::not_determined;
        center->grant = std::nullopt;
    }
    state->shown.clear();
    auto asked = std::async(std::launch::async, [&] { return send("Hi"); });
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(599s);
    EXPECT_EQ(asked.wait_for(50ms), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_EQ(asked.get(), not_shown("refused"));
}

TEST_F(Notifying, StatusIsToldWithoutAsking) {
    struct Case {
        std::optional<Status> status;
        bool there;
        std::string_view allowed;
    };
    for (const Case& c :
         {Case{Status::not_determined, true, "ask"}, Case{Status::denied, true, "no"},
          Case{Status::authorised, true, "yes"}, Case{Status::provisional, true, "yes"},
          Case{Status::ephemeral, true, "yes"}, Case{Status::authorised, false, "unavailable"}}) {
        {
            std::lock_guard hold{center->mutex};
            center->status_answer = c.status;
            center->there = c.there;
        }
        EXPECT_EQ(notify_status(clock), (Json{{"allowed", c.allowed}}));
    }
    EXPECT_EQ(center->asked, 0);
}

TEST_F(Notifying, WithdrawingUsesTheFirst200GoodTags) {
    std::vector<std::string> many;
    for (int n = 0; n < 250; ++n)
        many.push_back("tag-" + std::to_string(n));
    EXPECT_EQ(notify_withdraw(many), (Json{{"withdrawn", 200}}));
    ASSERT_EQ(center->withdrawn.size(), 1u);
    EXPECT_EQ(center->withdrawn[0], std::vector<std::string>(many.begin(), many.begin() + 200));

    EXPECT_EQ(notify_withdraw({"a space", "plain"}), (Json{{"withdrawn", 1}}));
    EXPECT_EQ(center->withdrawn.back(), std::vector<std::string>{"plain"});
    EXPECT_EQ(notify_withdraw({"a space"}), (Json{{"withdrawn", 0}}));
    EXPECT_EQ(center->withdrawn.size(), 2u);
    center->there = false;
    EXPECT_EQ(notify_withdraw({"plain"}), (Json{{"withdrawn", 1}}));
    EXPECT_EQ(center->withdrawn.size(), 2u);
}

TEST(Carried, ReadsBackOnlyATagAndAFlatMapOfTexts) {
    const Said said{.title = "Hi", .tag = "t:1", .open = {{"lane", "brief"}, {"doc", "d\"1"}}};
    EXPECT_EQ(carried(said), R"({"tag":"t:1","open":{"lane":"brief","doc":"d\"1"}})");
    EXPECT_EQ(carried_back(carried(said)), (Told{.tag = "t:1", .open = said.open}));
    struct Case {
        std::string text;
        std::optional<Told> told;
    };
    std::string thirteen = R"({"tag":"t","open":{)";
    for (int n = 0; n < 13; ++n)
        thirteen += (n ? "," : "") + fmt::format(R"("k{}":"v")", n);
    thirteen += "}}";
    for (const Case& c : std::vector<Case>{
             {R"({"tag":"t","open":{}})", Told{.tag = "t"}},
             {R"({"open":{"a":"1","b":2,"c":null},"tag":"t"})", Told{.tag = "t", .open = {{"a", "1"}}}},
             {R"({"tag":"t.1","open":{}})", std::nullopt},
             {R"({"tag":7,"open":{}})", std::nullopt},
             {R"({"tag":"t","open":["a"]})", std::nullopt},
             {R"({"tag":"t"})", std::nullopt},
             {R"({"tag":"t","open":{"a:b":"1"}})", std::nullopt},
             {thirteen, std::nullopt},
             {"not JSON", std::nullopt},
             {R"(["t"])", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(carried_back(c.text), c.told);
    }
}

TEST_F(Notifying, AClickShowsTheMainWindowAndTellsThePages) {
    const auto main = *app.build_window({.label = "main", .visible = false});
    init(app);
    init(app);  // a second installation is dropped
    EXPECT_EQ(center->listened, 1);
    const auto click = [&](Center::Click c) {
        std::function<void(Center::Click)> listener;
        {
            std::lock_guard hold{center->mutex};
            listener = center->listener;
        }
        listener(std::move(c));
    };
    // Nothing comes of a dismissal, or of what does not read.
    const std::string text = R"({"tag":"save:1","open":{"lane":"brief"}})";
    click({.action = std::string{Center::kDismissAction}, .carried = text});
    click({.action = std::string{Center::kDefaultAction}, .carried = std::nullopt});
    click({.action = std::string{Center::kDefaultAction}, .carried = R"({"tag":"save 1","open":{}})"});
    click({.action = std::string{Center::kDefaultAction}, .carried = "{"});
    EXPECT_TRUE(app.emitted().empty());
    app.settle();
    EXPECT_EQ(main->visible(), false);

    click({.action = std::string{Center::kDefaultAction}, .carried = text});
    app.settle();
    EXPECT_EQ(main->visible(), true);
    EXPECT_EQ(app.emitted(),
              (std::vector<std::pair<std::string, Json>>{
                  {"notify-open", Json{{"tag", "save:1"}, {"open", Json{{"lane", "brief"}}}}}}));
}

TEST_F(Notifying, ThePageCommands) {
    EXPECT_EQ(app.call("main", "notify", {{"title", "Hi"}, {"body", ""}, {"tag", "t"}, {"level", "passive"}}),
              kShown);
    EXPECT_EQ(
        app.call("main", "notify", {{"title", " "}, {"body", ""}, {"tag", "t"}, {"open", {{"a", "b"}}}}),
        not_shown("invalid"));
    EXPECT_EQ(app.call("main", "notify_status"), (Json{{"allowed", "yes"}}));
    EXPECT_EQ(app.call("main", "notify_withdraw", {{"tags", {"t", "u v"}}}), (Json{{"withdrawn", 1}}));
    EXPECT_EQ(posts().size(), 1u);
}

}  // namespace
}  // namespace desktop::notify
