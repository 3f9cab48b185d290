// The `wenlox` program as it is shipped: started with a home of its own holding a paired computer.json that
// points at a loopback executor.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "base/proc.hpp"
#include "computer/core/config.hpp"
#include "support/executor.hpp"
#include "support/long_poll.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Program, PollsPerformsAnActWithOneAnswerAndEndsOnSigterm) {
    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    test_support::TempDir home;
    computer::Config config;
    config.schema = 1;
    config.enabled = true;
    config.machine = "m-1";
    config.pairing = computer::Pairing{.token = "tok", .api = executor.api(), .user = "member"};
    const fs::path folder = home.path() / ".config" / computer::kIdentifier;
    fs::create_directories(folder);
    test_support::write_file(folder / "computer.json", *computer::serialise(config));

    auto started = base::proc::start({.program = test_support::tool("wenlox"),
                                      .env = {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}}});
    ASSERT_TRUE(started) << started.error();

    const auto first = polls.await(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "/api/executor/acts");
    EXPECT_EQ(first->header("Authorization"), "Bearer tok");
    EXPECT_EQ(first->header("X-Wenlox-Executor"), "desktop/" WENLOX_VERSION);
    EXPECT_TRUE(first->query.starts_with("enabled=true&machine=m-1&")) << first->query;

    polls.answer(0, {.body = R"({"acts":[{"name":"Frobnicate","call_id":"c-1","nonce":"n-1","by":"Ada",)"
                             R"("arguments":{}}]})"});
    // The next poll follows at once and is held; the act's answer comes beside it.
    ASSERT_TRUE(polls.await(1));
    ASSERT_TRUE(executor.await_requests(3));

    ASSERT_TRUE(started->signal(SIGTERM));
    EXPECT_EQ(test_support::ends(*started), (base::proc::Ended{.exited = true, .code = 0}));
    int answers = 0;
    for (const auto& request : executor.requests()) {
        if (request.method != "POST") continue;
        ++answers;
        EXPECT_EQ(request.path, "/api/executor/acts/c-1");
        EXPECT_TRUE(request.body.starts_with(R"({"nonce":"n-1","result":{"success":false,)")) << request.body;
    }
    EXPECT_EQ(answers, 1);
}

}  // namespace
