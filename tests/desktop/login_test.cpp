#include "desktop/login.hpp"

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/switching.hpp"
#include "desktop/resident.hpp"
#include "shell/headless.hpp"
#include "support/fake_app.hpp"
#include "support/stand_ins.hpp"

namespace desktop::resident {
namespace {

using namespace std::chrono_literals;
using base::Json;
using Answer = test_support::FakeApp::Answer;

class Login : public ::testing::Test {
protected:
    // An application whose member answers the dialogs as `answer` says, with the menu-bar state loaded and
    // the page commands installed.
    std::unique_ptr<test_support::FakeApp> started(Answer answer) {
        auto app = std::make_unique<test_support::FakeApp>(answer);
        load(*app, std::vector<std::string>{"wenlox"}, dir.path() / "config", clock);
        app->handle_commands(commands::handler(*app));
        return app;
    }
    void TearDown() override { computer::set_offer_login(nullptr); }

    test_support::TempDir dir;
    test_support::ScopedEnv home{"HOME", dir.path().string()};
    base::ManualClock clock;
};

TEST_F(Login, TheQuestionIsAskedInItsOwnWords) {
    const auto app = started(Answer::yes);
    EXPECT_EQ(app->call("main", "resident_set_login", {{"enabled", true}}), (Json{{"login", true}}));
    ASSERT_EQ(app->questions().size(), 1u);
    const shell::Question asked = app->questions().front();
    EXPECT_EQ(asked.title, "Open wenlox when you log in?");
    // On a Linux desktop it starts in the tray, and the settings are said to be wenlox's own.
    const base::Worded message{
        .on_mac = "It starts in the menu bar with no window, so your agent can keep working on this computer. "
                  "You can switch this off in Settings \u2192 Desktop app.",
        .on_linux = "It starts in the tray with no window, so your agent can keep working on this computer. "
                    "You can switch this off in wenlox's Settings \u2192 Desktop app."};
    EXPECT_EQ(fmt::format(fmt::runtime(kLoginMessages.on_mac), kInMenuBars.on_mac), message.on_mac);
    EXPECT_EQ(fmt::format(fmt::runtime(kLoginMessages.on_linux), kInMenuBars.on_linux), message.on_linux);
    EXPECT_EQ(asked.message, message.here());
    EXPECT_EQ(asked.yes, "Open at login");
    EXPECT_EQ(asked.no, "Not now");
    EXPECT_TRUE(app->login().on);

    // On already: nothing is asked. Off: at once, without a question.
    EXPECT_EQ(app->call("main", "resident_set_login", {{"enabled", true}}), (Json{{"login", true}}));
    EXPECT_EQ(app->questions().size(), 1u);
    EXPECT_EQ(app->call("main", "resident_set_login", {{"enabled", false}}), (Json{{"login", false}}));
    EXPECT_FALSE(app->login().on);
    EXPECT_EQ(app->questions().size(), 1u);
}

TEST_F(Login, AQuestionNeverAnsweredIsNotNowAfterTenMinutes) {
    const auto app = started(Answer::never);
    auto answered = std::async(std::launch::async, [&] { return resident_set_login(*app, true); });
    ASSERT_TRUE(app->await_questions(1));
    ASSERT_TRUE(clock.await_waiting(1));
    EXPECT_EQ(computer::ASKING.load(), 1);
    clock.advance(600s);
    EXPECT_EQ(answered.get(), (Json{{"login", false}}));
    EXPECT_FALSE(app->login().on);
    EXPECT_EQ(computer::ASKING.load(), 0);

    auto declined = started(Answer::no);
    EXPECT_EQ(declined->call("main", "resident_set_login", {{"enabled", true}}), (Json{{"login", false}}));
}

TEST_F(Login, ALoginItemThatCannotBeReadIsOff) {
    const auto app = started(Answer::yes);
    app->login().failing = "no autostart folder";
    EXPECT_FALSE(opens_at_login(*app));
    // Enabling fails as well: the member said yes, and the answer says it is off.
    EXPECT_EQ(app->call("main", "resident_set_login", {{"enabled", true}}), (Json{{"login", false}}));
    EXPECT_EQ(app->call("main", "resident_set_login", {{"enabled", false}}), (Json{{"login", false}}));
    EXPECT_EQ(app->call("glance", "resident_status"), (Json{{"login", false}, {"shown", true}}));
}

TEST_F(Login, TheStatusAnswersTheLoginItemAndTheIcon) {
    const auto app = started(Answer::yes);
    const auto status = app->call("glance", "resident_status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dump(), R"({"login":false,"shown":true})");
    app->login().on = true;
    app->state<Resident>()->shown = false;
    EXPECT_EQ(app->call("main", "resident_status")->dump(), R"({"login":true,"shown":false})");
}

TEST_F(Login, TheLoginItemIsTheDesktopsAutostartEntry) {
    const auto entry = dir.path() / "xdg" / "autostart" / "com.wenlox.desktop.desktop";
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()};
    shell::Headless app;
    load(app, std::vector<std::string>{"wenlox"}, dir.path() / "config", clock);
    // Nobody answers headless: the question ends as "Not now".
    EXPECT_EQ(resident_set_login(app, true), (Json{{"login", false}}));
    EXPECT_FALSE(std::filesystem::exists(entry));

    ASSERT_TRUE(app.autostart().enable());
    EXPECT_EQ(resident_status(app, *app.state<Resident>()), (Json{{"login", true}, {"shown", true}}));
    EXPECT_EQ(resident_set_login(app, false), (Json{{"login", false}}));
    EXPECT_FALSE(std::filesystem::exists(entry));
}

class Offer : public Login {
protected:
    // Switches This computer off and on again, as the member does in the menu; whether it is on.
    bool switch_on(test_support::FakeApp& app) {
        computer::set_enabled(app, computer, false, clock);
        return computer::set_enabled(app, computer, true, clock);
    }
    std::vector<std::string> titles(const test_support::FakeApp& app) const {
        std::vector<std::string> seen;
        for (const auto& question : app.questions())
            seen.push_back(question.title);
        return seen;
    }

    computer::Computer computer{dir.path() / "computer.json", computer::Config{}};
    const std::string consent{computer::kConsentTitle};
    const std::string login{kLoginTitle};
};

TEST_F(Offer, SwitchingOnOffersTheLoginItemOnceEver) {
    const auto app = started(Answer::yes);
    const auto resident = app->state<Resident>();

    // With the login item on already, nothing is offered, and the offer is kept for later.
    app->login().on = true;
    ASSERT_TRUE(switch_on(*app));
    EXPECT_EQ(titles(*app), std::vector<std::string>{consent});
    EXPECT_FALSE(resident->notes().offered_login);

    app->login().on = false;
    ASSERT_TRUE(switch_on(*app));
    EXPECT_EQ(titles(*app), (std::vector<std::string>{consent, consent, login}));
    EXPECT_TRUE(resident->notes().offered_login);
    EXPECT_TRUE(app->login().on);

    // Once made, the offer is never made again, in this run or the next.
    app->login().on = false;
    ASSERT_TRUE(switch_on(*app));
    EXPECT_EQ(titles(*app), (std::vector<std::string>{consent, consent, login, consent}));
    const auto next = started(Answer::yes);
    ASSERT_TRUE(switch_on(*next));
    EXPECT_EQ(titles(*next), std::vector<std::string>{consent});
    EXPECT_FALSE(next->login().on);
}

TEST_F(Offer, TheOfferIsNotedBeforeItsQuestionShows) {
    const auto app = started(Answer::never);
    const auto resident = app->state<Resident>();
    auto offered = std::async(std::launch::async, [&] { offer_login(*app); });
    ASSERT_TRUE(app->await_questions(1));
    EXPECT_TRUE(resident->notes().offered_login);
    EXPECT_NE(test_support::read_file(resident->path()).find("\"offered_login\": true"), std::string::npos);
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(kLoginLimit);
    offered.get();
    EXPECT_EQ(titles(*app), std::vector<std::string>{login});
    EXPECT_FALSE(app->login().on);
}

TEST_F(Offer, WithoutTheMenuBarStateNothingIsOffered) {
    // The offer is installed by the state of another application.
    const auto other = started(Answer::yes);
    test_support::FakeApp app{Answer::yes};
    ASSERT_TRUE(computer::set_enabled(app, computer, true, clock));
    EXPECT_EQ(titles(app), std::vector<std::string>{consent});
    EXPECT_FALSE(app.login().on);
}

}  // namespace
}  // namespace desktop::resident
