#include "computer/core/turns.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "computer/core/computer.hpp"
#include "computer/core/tasks.hpp"
#include "support/executor.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

using namespace std::chrono_literals;

TEST(StopRequest, IsTheApiBaseWithTheStopPathAndTheNonceAlone) {
    struct Case {
        std::string_view api;
        std::string_view nonce;
        std::string_view url;
        std::string_view body;
    };
    const Case cases[] = {
        {"https://wenlox.example", "turn-1", "https://wenlox.example/api/executor/stop",
         R"({"nonce":"turn-1"})"},
        {"https://wenlox.example/base/", "a b/\u00e9", "https://wenlox.example/base//api/executor/stop",
         "{\"nonce\":\"a b/\u00e9\"}"},
        {"", "", "/api/executor/stop", R"({"nonce":""})"},
    };
    for (const auto& c : cases) {
        const auto [url, body] = stop_request(c.api, c.nonce);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(base::json::compact(body), c.body);
    }
}

TEST(StopTurn, PostsTheNonceWhenPairedAndNothingOtherwise) {
    test_support::Executor executor;
    test_support::TempDir dir;
    Config config;
    Computer computer{dir.path() / "computer.json", config};

    stop_turn(computer, "1.2.3", "turn-0");
    ASSERT_TRUE(tasks::settle(base::system_clock(), 10s));
    EXPECT_TRUE(executor.requests().empty());

    computer.update([&](Config& settings) {
        changes::pair(settings, {.token = "tok", .api = executor.api(), .user = "member"});
    });
    stop_turn(computer, "1.2.3", "turn-1");
    stop_turn(computer, "1.2.3", "turn-2");
    ASSERT_TRUE(tasks::settle(base::system_clock(), 10s));
    auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::ranges::sort(requests, {}, &test_support::Recorded::body);
    for (const auto& [request, body] :
         {std::pair{requests[0], R"({"nonce":"turn-1"})"}, std::pair{requests[1], R"({"nonce":"turn-2"})"}}) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/executor/stop");
        EXPECT_EQ(request.body, body);
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("X-Wenlox-Executor"), "desktop/1.2.3");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

}  // namespace
}  // namespace computer
