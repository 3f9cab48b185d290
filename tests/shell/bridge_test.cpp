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
