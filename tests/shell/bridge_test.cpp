#include "shell/bridge.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Bridge, ACallIsAnsweredOnceAndFailsWhenNobodyAnswersIt) {
    std::vector<Reply> replies;
    {
        const Answer answer{"window_full", [&](Reply reply) { replies.push_back(std::move(reply)); }};
        const Answer copy = answer;
        EXPECT_FALSE(answer.answered());
        EXPECT_TRUE(copy.ok(base::Json{{"ok", true}}));
        EXPECT_FALSE(answer.fail("later"));
        EXPECT_TRUE(answer.answered());
    }
    {
        const Answer forgotten{"window_full", [&](Reply reply) { replies.push_back(std::move(reply)); }};
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], (base::Json{{"ok", true}}));
    EXPECT_EQ(replies[1].error(), "Command window_full ended without an answer");
}

TEST(Bridge, ACallNoHandlerTakesIsNotFound) {
    std::vector<Reply> replies;
    const auto call = [&](std::string command) {
        return Call{command, base::Json::object(), "main",
                    Answer{command, [&](Reply reply) { replies.push_back(std::move(reply)); }}};
    };
    deliver(nullptr, call("window_full"));
    deliver([](Call&) { return false; }, call("computer_list"));
    deliver(
        [](Call& taken) {
            taken.answer.ok(nullptr);
            return true;
        },
        call("update_ready"));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].error(), "Command window_full not found");
    EXPECT_EQ(replies[1].error(), "Command computer_list not found");
    EXPECT_EQ(replies[2], base::Json(nullptr));
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// A bridge over a table granting window `w`, on the web app's pages, the program's `run` and `idle` and the
// framework's `app` and `tool` modules' `version` and `ask`.
Bridge bridge() {
    const std::string_view own[] = {"run", "idle"};
    const std::string_view app[] = {"version", "name"};
    const std::string_view tool[] = {"ask"};
    const acl::Manifests manifests = {{std::string{acl::kAppManifest}, acl::manifest_of(own)},
                                      {"core:app", acl::manifest_of(app, "app")},
                                      {"tool", acl::manifest_of(tool, "tool")}};
    const acl::Grant grant{.windows = {"w"},
                           .remotes = {"https://web.test/*"},
                           .permissions = {"allow-*", "core:app:allow-version", "tool:allow-ask"}};
    auto table = acl::resolve(manifests, {grant});
    EXPECT_TRUE(table) << table.error();
    return Bridge{std::make_shared<const acl::Table>(table ? std::move(*table) : acl::Table{})};
}

struct Caller {
    std::vector<Reply> replies;
    Call call(std::string command, std::string page = "https://web.test/app", base::Json arguments = {}) {
        return Call{command, std::move(arguments),
                    "w",     Answer{command, [this](Reply reply) { replies.push_back(std::move(reply)); }},
                    "w",     page};
    }
};

TEST(Bridge, DecidesFirstThenHandsAnAllowedCallToItsModuleOrTheHandler) {
    Bridge road = bridge();
    std::vector<std::pair<std::string, base::Json>> handled;
    road.handle([&](Call& call) {
        if (call.command != "run") return false;
        handled.emplace_back(call.command, std::get<base::Json>(call.arguments));
        call.answer.ok("ran");
        return true;
    });
    Caller page;
    road.deliver(page.call("plugin:app|version"));
    road.deliver(page.call("run", "https://web.test/app", base::Json{{"path", "/a"}, {"n", 2}}));
    road.deliver(page.call("idle"));
    road.deliver(page.call("plugin:tool|ask"));
    road.deliver(page.call("run", "http://web.test/app"));
    road.deliver(page.call("plugin:app|name"));
    ASSERT_EQ(page.replies.size(), 6u);
    EXPECT_EQ(page.replies[0], base::Json("0.14.41"));
    EXPECT_EQ(page.replies[1], base::Json("ran"));
    EXPECT_EQ(handled,
              (std::vector<std::pair<std::string, base::Json>>{{"run", {{"path", "/a"}, {"n", 2}}}}));
    // Allowed, but nobody takes it: the name after the bar for a module's command.
    EXPECT_EQ(page.replies[2].error(), "Command idle not found");
    EXPECT_EQ(page.replies[3].error(), "Command ask not found");
    // Refused before anything runs.
    EXPECT_EQ(page.replies[4].error(), "Command run not allowed by ACL");
    EXPECT_EQ(page.replies[5].error(), "Command plugin:app|name not allowed by ACL");
    EXPECT_EQ(handled.size(), 1u);
}

TEST(Bridge, HandsAModuleItsOwnCommandAndRefusesEverythingWithoutATable) {
    Bridge road = bridge();
    std::vector<std::string> asked;
    road.add_module("tool", [&](std::string_view command, Call& call) {
        asked.emplace_back(command);
        call.answer.ok(true);
        return true;
    });
    Caller page;
    road.deliver(page.call("plugin:tool|ask"));
    EXPECT_EQ(asked, (std::vector<std::string>{"ask"}));
    EXPECT_EQ(page.replies.at(0), base::Json(true));

    Bridge closed{nullptr};
    closed.handle([](Call& call) { return call.answer.ok(nullptr); });
    closed.deliver(page.call("run"));
    closed.deliver(page.call("plugin:app|version"));
    EXPECT_EQ(page.replies.at(1).error(), "Command run not allowed by ACL");
    EXPECT_EQ(page.replies.at(2).error(), "Command plugin:app|version not allowed by ACL");
}

}  // namespace
}  // namespace shell
