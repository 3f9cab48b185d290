#include "computer/core/executor.hpp"

#include <gtest/gtest.h>

#include "support/executor.hpp"

namespace computer {
namespace {

using base::Json;
using test_support::Executor;

TEST(Executor, SaidFindsTheServicesOwnWords) {
    const struct {
        const char* body;
        std::optional<std::string> words;
    } cases[] = {
        {R"({"error":{"message":"  Too large. \n"},"detail":"other"})", "Too large."},
        {R"({"error":{"message":"   "},"detail":" Not yours. "})", "Not yours."},
        {R"({"error":{"message":5},"detail":"Not yours."})", "Not yours."},
        {R"({"error":"flat","detail":""})", std::nullopt},
        {R"({"detail":["no"]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(["detail"])", std::nullopt},
        {R"("Too large.")", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(said(*base::json::parse(c.body)), c.words) << c.body;
}

TEST(Executor, RefusedGivesTheStatusAndTheWordsWhenThereAreSome) {
    const struct {
        std::uint16_t status;
        const char* body;
        Refused refused;
    } cases[] = {
        {413, R"({"error":{"message":" Too large. "}})", {413, "Too large."}},
        {404, "<html>Not found</html>", {404, std::nullopt}},
        {500, "", {500, std::nullopt}},
        {409, R"({"detail":"Taken."} trailing)", {409, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused(base::http::Response{.status = c.status, .body = c.body}), c.refused) << c.body;
}

TEST(Executor, UrlencodeKeepsOnlyTheUnreservedBytes) {
    EXPECT_EQ(urlencode("a/b c"), "a%2Fb%20c");
    EXPECT_EQ(urlencode("call_01-A.b~"), "call_01-A.b~");
    EXPECT_EQ(urlencode("?#%+\xc3\xa9"), "%3F%23%25%2B%C3%A9");
}

TEST(Executor, AskedThereTellsTheServiceAQuestionIsUpAndWhenItHasGone) {
    Executor executor;
    const Pairing pairing{.token = "tok", .api = executor.api(), .user = "u"};
    const Json act = {{"name", "CodeRun"}, {"call_id", "a/b"}, {"nonce", "n 1"}};

    asked_there(executor_client(), pairing, "1.2.3", act, "May the coding agent work in ~/Projects?");
    asked_there(executor_client(), pairing, "1.2.3", act, std::nullopt);
    for (const Json& partial : {Json{{"call_id", "a"}}, Json{{"nonce", "n"}},
                                Json{{"call_id", ""}, {"nonce", "n"}}, Json{{"call_id", "a"}, {"nonce", 5}}})
        asked_there(executor_client(), pairing, "1.2.3", partial, "Asked?");

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/executor/acts/a%2Fb/asking");
        EXPECT_EQ(request.query, "nonce=n+1");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("X-Wenlox-Executor"), "desktop/1.2.3");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(requests[0].body, R"({"asking":"May the coding agent work in ~/Projects?"})");
    EXPECT_EQ(requests[1].body, R"({"asking":null})");
}

TEST(Executor, TheSharedClientHasTheAgentsLimit) {
    EXPECT_EQ(executor_client().limit(), std::chrono::seconds{45});
    EXPECT_EQ(&executor_client(), &executor_client());
}

}  // namespace
}  // namespace computer
