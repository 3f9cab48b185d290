#include "computer/apps/quit.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "support/stand_ins.hpp"
#include "support/ticker.hpp"

namespace computer::apps::quit {
namespace {

using base::Json;
using platform::Open;

// The Mac as quitting meets it: apps that run, which of them may be asked to quit, and when each has gone.
struct FakeMac final : Mac {
    std::vector<Open> apps;
    std::vector<std::int64_t> askable;
    std::vector<std::int64_t> asked;
    std::function<bool(std::int64_t)> has_gone = [](std::int64_t) { return false; };

    std::vector<Open> open_apps() override { return apps; }
    bool quit(std::int64_t pid) override {
        asked.push_back(pid);
        return std::ranges::find(askable, pid) != askable.end();
    }
    bool gone(std::int64_t pid) override { return has_gone(pid); }
};

class Quitting : public ::testing::Test {
protected:
    Quitting() {
        mac.apps = {Open{.name = "TextEdit", .shown = "TextEdit", .executable = "TextEdit", .pid = 11},
                    Open{.name = "Finder", .pid = 12},
                    Open{.name = "wenlox", .shown = "WenLox", .pid = 13},
                    Open{.name = "Slack", .pid = 14},
                    Open{.name = "Terminal", .pid = 15},
                    Open{.name = "Forge", .category = "public.app-category.developer-tools", .pid = 16}};
        mac.askable = {11, 12, 13, 14, 15, 16};
    }
    std::expected<Json, std::string> quitting(std::string_view app) {
        return quit(mac, {"slack"}, app, kWait, clock);
    }
    // The receipt and reason of a refusal, as `fail` makes it.
    static std::pair<std::string, std::string> refused(const std::expected<Json, std::string>& answer) {
        EXPECT_FALSE(answer);
        if (answer) return {};
        const Json failed = acts::fail(answer.error());
        return {failed["receipt"], failed["record"].value("reason", "")};
    }

    FakeMac mac;
    base::ManualClock clock;
};

TEST_F(Quitting, RefusesWithoutAskingTheApp) {
    const std::string never_open = " is never quit by the agent: wenlox does not quit itself.";
    const struct {
        std::string app;
        std::string receipt;
        std::string reason;
    } cases[] = {
        {"   ", "Name the app to quit.", ""},
        {" WENLOX ", "wenlox" + never_open, "never"},
        {"wenlox helper", "wenlox helper is never quit by the agent.", "never"},
        {"Slack", "They keep wenlox out of Slack. Nothing was done there.", "not_granted"},
        {"SLACK ", "They keep wenlox out of Slack. Nothing was done there.", "not_granted"},
        {"Terminal", "Terminal is never available to the agent.", "never"},
        {"Forge",
         "Forge runs code, and is never available to the agent: code is run by a coding agent its member "
         "runs.",
         "never"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused(quitting(c.app)), std::pair(c.receipt, c.reason)) << c.app;
    }
    // Not open: the rules see the asked name alone.
    mac.apps.clear();
    EXPECT_EQ(refused(quitting("wenlox")),
              std::pair(std::string{"wenlox is never quit by the agent."}, std::string{"never"}));
    EXPECT_EQ(refused(quitting(" Slack ")),
              std::pair(std::string{"They keep wenlox out of Slack. Nothing was done there."},
                        std::string{"not_granted"}));
    EXPECT_TRUE(mac.asked.empty());
}

TEST_F(Quitting, ThisProgramWhileItAsksSomething) {
    OnScreen question;
    // Open: never quit, whatever is on screen.
    EXPECT_EQ(refused(quitting("WenLox")).first,
              "wenlox is never quit by the agent: wenlox does not quit itself.");
    mac.apps.clear();
    EXPECT_EQ(
        refused(quitting("WenLox")),
        std::pair(std::string{"wenlox is asking them something itself, and that is theirs to answer. Nothing "
                              "was done there."},
                  std::string{"busy"}));
    EXPECT_TRUE(mac.asked.empty());
}

TEST_F(Quitting, AnAppThatIsNotOpenIsNoFailure) {
    EXPECT_EQ(
        base::json::compact(*quitting(" Preview ")),
        R"({"success":true,"receipt":"No open app goes by Preview (an app with a window on this desktop), so )"
        R"(nothing was )"
        R"(quit.","record":{"act":"quit","subject":"Preview","changed":false}})");
    EXPECT_TRUE(mac.asked.empty());
}

TEST_F(Quitting, WaitsForTheAppToGoAndLooksLastAtTheEndOfTheWait) {
    test_support::Ticker ticker{clock};
    const struct {
        base::Duration gone_after;
        bool quit;
        base::Duration waited;
    } cases[] = {
        {std::chrono::seconds{3}, true, std::chrono::seconds{3}},
        {std::chrono::milliseconds{2950}, true, std::chrono::seconds{3}},
        {kWait, true, kWait},
        {kWait + std::chrono::milliseconds{1}, false, kWait},
    };
    for (const auto& c : cases) {
        const base::Instant began = clock.now();
        mac.has_gone = [&](std::int64_t pid) { return pid == 11 && clock.now() - began >= c.gone_after; };
        const auto answer = quitting("textedit");
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(clock.now() - began, c.waited);
        if (c.quit) {
            EXPECT_EQ(
                base::json::compact(*answer),
                R"({"success":true,"receipt":"Quit TextEdit, by its own Quit. Opened again, it reopens what )"
                R"(it keeps.","record":{"act":"quit","subject":"TextEdit","changed":true}})");
        } else {
            EXPECT_EQ(
                base::json::compact(*answer),
                "{\"success\":false,\"receipt\":\"TextEdit was asked to quit and is still open: it is most "
                "likely asking them about unsaved work \u2014 save or not \u2014 and that answer is theirs. "
                "It "
                "quits by itself once they answer; tell them so in one line.\",\"record\":{\"act\":"
                "\"refused\",\"subject\":\"TextEdit\",\"changed\":false,\"reason\":\"unsaved\"}}");
        }
    }
    EXPECT_EQ(mac.asked, (std::vector<std::int64_t>(4, 11)));
}

TEST_F(Quitting, AnAppThatCannotBeAskedIsLeftAlone) {
    mac.askable.clear();
    EXPECT_EQ(quitting("TextEdit"), std::unexpected("TextEdit could not be asked to quit."));
    EXPECT_EQ(mac.asked, (std::vector<std::int64_t>{11}));
}

TEST(QuitOnThisBuild, NoAppIsOpenSoNothingIsQuit) {
    test_support::TempDir dir;
    Config config;
    config.enabled = true;
    Computer computer{dir.path() / "computer.json", config};
    const Json answer =
        agent::perform(computer, {{"name", "ComputerQuit"}, {"arguments", {{"app", "Preview"}}}});
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["receipt"],
              "No open app goes by Preview (an app with a window on this desktop), so nothing was quit.");
    // The Mac's file browser is no app here: not open, like any other.
    for (const char* finder : {"Finder", "windows explorer"})
        EXPECT_EQ(
            agent::perform(computer, {{"name", "ComputerQuit"}, {"arguments", {{"app", finder}}}})["receipt"],
            fmt::format("No open app goes by {} (an app with a window on this desktop), so nothing was quit.",
                        finder));
    EXPECT_EQ(kFileBrowserNames, (base::Worded{.on_mac = "finder;explorer;windows explorer;", .on_linux = ""}));
    EXPECT_FALSE(never_quit("Finder"));
    EXPECT_TRUE(never_quit(" WenLox Helper "));
}

}  // namespace
}  // namespace computer::apps::quit
