#include "computer/core/asking.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "shell/headless.hpp"
#include "support/fake_app.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeApp;

bool ask_now(shell::App& app, base::Clock& clock, base::Duration limit = 120s) {
    return computer::ask(app, "Title?", "Message.", "Yes", "No", limit, clock);
}

std::future<bool> ask_later(shell::App& app, base::Clock& clock, base::Duration limit = 120s) {
    return std::async(std::launch::async, [&app, &clock, limit] { return ask_now(app, clock, limit); });
}

TEST(Ask, ShowsTheQuestionAndIsYesOnlyForTheYesButton) {
    const std::pair<FakeApp::Answer, bool> cases[] = {
        {FakeApp::Answer::yes, true},
        {FakeApp::Answer::no, false},
    };
    for (const auto& [answer, yes] : cases) {
        FakeApp app{answer};
        base::ManualClock clock;  // never moves: the button answers at once
        EXPECT_EQ(ask_now(app, clock), yes);
        const auto questions = app.questions();
        ASSERT_EQ(questions.size(), 1u);
        const auto& shown = questions[0];
        EXPECT_EQ(shown.title, "Title?");
        EXPECT_EQ(shown.message, "Message.");
        EXPECT_EQ(shown.yes, "Yes");
        EXPECT_EQ(shown.no, "No");
        EXPECT_EQ(computer::ASKING, 0);
    }
}

TEST(Ask, CountsTheQuestionWhileItWaits) {
    FakeApp app{FakeApp::Answer::late};
    base::ManualClock clock;
    auto asked = ask_later(app, clock);
    ASSERT_TRUE(app.await_questions(1));
    EXPECT_EQ(computer::ASKING, 1);
    EXPECT_EQ(app.answer_late(true), 1u);
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(computer::ASKING, 0);
}

TEST(Ask, UnansweredWithinTheLimitIsNoAndALaterAnswerIsDropped) {
    FakeApp app{FakeApp::Answer::late};
    base::ManualClock clock;
    auto asked = ask_later(app, clock, 120s);
    ASSERT_TRUE(app.await_questions(1));
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(119s);
    EXPECT_EQ(computer::ASKING, 1);
    clock.advance(1s);
    EXPECT_FALSE(asked.get());
    // The dialog is still up, but nobody counts it or waits for it any more.
    EXPECT_EQ(computer::ASKING, 0);
    EXPECT_EQ(app.answer_late(true), 0u);
}

TEST(Ask, ADialogThatEndsWithoutAnAnswerIsNoAtOnce) {
    shell::Headless app;
    base::ManualClock clock;  // never moves
    EXPECT_FALSE(ask_now(app, clock, 600s));
    EXPECT_EQ(computer::ASKING, 0);
}

TEST(ChooseFolder, CountsAsAQuestionWhileOpen) {
    FakeApp app;
    long on_screen = -1;
    app.chooser = [&]() -> std::optional<std::filesystem::path> {
        on_screen = computer::ASKING;
        return "/Users/a/Projects";
    };
    EXPECT_EQ(computer::choose_folder(app), std::filesystem::path{"/Users/a/Projects"});
    EXPECT_EQ(on_screen, 1);
    EXPECT_EQ(computer::ASKING, 0);

    app.chooser = nullptr;  // cancelled
    EXPECT_EQ(computer::choose_folder(app), std::nullopt);
}

TEST(ChooseFolder, GivesNoFolderWithoutAScreen) {
    shell::Headless app;
    EXPECT_EQ(computer::choose_folder(app), std::nullopt);
}

// How the relay and the coding agent ask about one thing that several acts need at once.
TEST(OneAtATime, TwoCallersForOneThingRaiseOneQuestion) {
    FakeApp app{FakeApp::Answer::late};
    base::ManualClock clock;
    std::mutex kind;
    std::mutex settings;
    bool allowed = false;
    auto allow = [&] {
        return computer::one_at_a_time(
            kind,
            [&] {
                std::lock_guard hold{settings};
                return allowed;
            },
            [&] {
                bool yes = ask_now(app, clock);
                std::lock_guard hold{settings};
                if (yes) allowed = true;
                return yes;
            });
    };
    auto first = std::async(std::launch::async, allow);
    auto second = std::async(std::launch::async, allow);
    ASSERT_TRUE(app.await_questions(1));
    EXPECT_EQ(app.answer_late(true), 1u);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(app.questions().size(), 1u);
}

}  // namespace
