#include "computer/agent/perform_one.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/acts.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/details.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::agent {
namespace {

using base::Json;

constexpr std::string_view kRefusedRecord = R"("record":{"act":"refused","subject":"","changed":false)";

// An entry that needs the act's task, played by the test: it answers as the test says.
struct FakeEntry {
    FakeEntry(Entry& entry, std::function<Json(Task&)> answer)
        : replaced(entry, [this, answer = std::move(answer)](const Call& call) -> Outcome {
              ++calls;
              return answer(*call.task);
          }) {}
    int calls = 0;
    base::Replaced<Entry::Signature> replaced;
};

class PerformOne : public ::testing::Test {
protected:
    PerformOne() {
        computer.update([](Config& config) {
            config.enabled = true;
            config.machine = "m-1";
        });
    }

    // Performs the act and gives the one request it posted.
    test_support::Recorded post(const Json& act) {
        const auto before = executor.requests().size();
        perform_one(app, computer, executor_client(), pairing, "1.2.3", act);
        const auto requests = executor.requests();
        EXPECT_EQ(requests.size(), before + 1) << act.dump();
        return requests.back();
    }
    Json result(const Json& act) { return base::json::parse(post(act).body)->at("result"); }

    test_support::Executor executor;
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
    shell::Headless app;
    Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
};

TEST_F(PerformOne, PostsOneAnswerWithTheNonceCopiedAsJson) {
    const std::string unknown =
        R"({"success":false,"receipt":"Frobnicate is not an act this computer performs.",)" +
        std::string(kRefusedRecord) + "}}";
    const struct {
        Json nonce;
        std::string posted;
    } cases[] = {
        {"turn-1", R"({"nonce":"turn-1","result":)" + unknown + "}"},
        {17, R"({"nonce":17,"result":)" + unknown + "}"},
        {Json{{"k", Json::array({1, "2"})}}, R"({"nonce":{"k":[1,"2"]},"result":)" + unknown + "}"},
        {Json(), R"({"nonce":null,"result":)" + unknown + "}"},
    };
    for (const auto& c : cases) {
        Json act = {{"name", "Frobnicate"}, {"call_id", "c-1"}};
        if (!c.nonce.is_null()) act["nonce"] = c.nonce;
        EXPECT_EQ(post(act).body, c.posted);
    }
}

TEST_F(PerformOne, PostsToTheCallWithTheExecutorHeaders) {
    const struct {
        Json act;
        std::string path;
    } cases[] = {
        {{{"name", "X"}, {"call_id", "a/b c"}}, "/api/executor/acts/a%2Fb%20c"},
        {{{"name", "X"}, {"call_id", "call_01-~."}}, "/api/executor/acts/call_01-~."},
        {{{"name", "X"}}, "/api/executor/acts/"},
        {{{"name", "X"}, {"call_id", 5}}, "/api/executor/acts/"},
    };
    for (const auto& c : cases) {
        const auto request = post(c.act);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.query, "");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("X-Wenlox-Executor"), "desktop/1.2.3");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST_F(PerformOne, StampsTheWitnessWithTheMachineInPlace) {
    base::Replaced<Entry::Signature> writing{
        files::write_text_entry, [this](const Call&) -> Outcome {
            // The machine at the time of the stamp counts, not the one when the act began.
            computer.update([](Config& config) { config.machine = "m-2"; });
            return acts::with_witness(acts::ok("Wrote ~/a.txt."), {acts::seen("/x/a.txt", nullptr, nullptr)});
        }};
    base::Replaced<Entry::Signature> listing{
        apps::apps_entry, [](const Call&) -> Outcome {
            return Json{{"success", true}, {"witness", "none"}, {"items", 0}};
        }};

    EXPECT_EQ(base::json::compact(result({{"name", "ComputerWriteFile"}, {"call_id", "w"}})),
              R"({"success":true,"receipt":"Wrote ~/a.txt.","witness":{"machine":"m-2","files":)"
              R"([{"path":"/x/a.txt","before":null,"after":null}]}})");
    EXPECT_EQ(base::json::compact(result({{"name", "ComputerApps"}, {"call_id", "a"}})),
              R"({"success":true,"witness":"none","items":0})");
}

TEST_F(PerformOne, AReadsAnswerGoesThroughTheDetailsStep) {
    std::vector<std::string> led;
    base::Replaced<decltype(details::lead)::Signature> lead{
        details::lead, [&](Computer&, const Json& act, Json answer) {
            led.push_back(base::json::text_at(act, "call_id"));
            answer["details"] = {{"tags", Json::array({"Red"})}};
            return answer;
        }};
    base::Replaced<Entry::Signature> reading{files::read_text_entry,
                                             [](const Call&) -> Outcome { return acts::ok("Read."); }};
    const Json posted = result({{"name", "ComputerReadFile"}, {"call_id", "d"}});
    EXPECT_EQ(led, std::vector<std::string>{"d"});
    EXPECT_EQ(posted["details"]["tags"][0], "Red");

    // Only a read's row says its answer gains details.
    for (const char* name : {"ComputerWriteFile", "Frobnicate"})
        EXPECT_FALSE(result({{"name", name}, {"call_id", "w"}}).contains("details")) << name;
    EXPECT_EQ(led, std::vector<std::string>{"d"});
}

TEST_F(PerformOne, WorkThatCannotRunStillGetsAnAnswer) {
    base::Replaced<Entry::Signature> throwing{files::trash_entry,
                                              [](const Call&) -> Outcome { throw std::runtime_error("x"); }};
    EXPECT_EQ(base::json::compact(result({{"name", "ComputerTrash"}, {"call_id", "t"}})),
              R"({"success":false,"receipt":"The act could not run on this computer."})");

    const std::string with_record =
        R"({"success":false,"receipt":"The act could not run on this computer.",)" +
        std::string(kRefusedRecord) + "}}";
    FakeEntry printers{printers::read_entry, [](Task&) -> Json { throw std::runtime_error("x"); }};
    EXPECT_EQ(base::json::compact(result({{"name", "PrinterRead"}, {"call_id", "p"}})), with_record);
    FakeEntry fonts{fonts::read_entry, [](Task&) -> Json { throw std::logic_error("x"); }};
    EXPECT_EQ(base::json::compact(result({{"name", "FontRead"}, {"call_id", "f"}})), with_record);
    EXPECT_EQ(base::json::compact(acts::could_not_run()), with_record);
}

TEST_F(PerformOne, SwitchedOffGivesTheOffAnswer) {
    FakeEntry relay{relay::entry, [](Task&) { return acts::ok("Relayed."); }};
    FakeEntry printers{printers::print_entry, [](Task&) { return acts::ok("Printed."); }};
    FakeEntry save{workspace::save_entry, [](Task&) { return acts::switched_off(false); }};
    computer.update([](Config& config) { config.enabled = false; });

    const std::string off = R"({"success":false,"receipt":"The member has switched This computer off in the )"
                            R"(wenlox app, so nothing was done.",)" +
                            std::string(kRefusedRecord) + R"(,"reason":"off"}})";
    for (const char* name : {"Relay", "PrinterPrint", "ComputerReadFile", "Frobnicate"})
        EXPECT_EQ(base::json::compact(result({{"name", name}, {"call_id", "c"}})), off) << name;
    EXPECT_EQ(relay.calls, 0);
    EXPECT_EQ(printers.calls, 0);

    // Entries that make the check in their own step are still called, and say it without a reason.
    EXPECT_EQ(
        base::json::compact(result({{"name", "ComputerSaveFile"}, {"call_id", "s"}})),
        R"({"success":false,"receipt":"The member has switched This computer off in the wenlox app, so )"
        R"(nothing was done.",)" +
            std::string(kRefusedRecord) + "}}");
    EXPECT_EQ(save.calls, 1);

    computer.update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(result({{"name", "Relay"}, {"call_id", "r"}})["receipt"], "Relayed.");
    EXPECT_EQ(relay.calls, 1);
}

TEST_F(PerformOne, AnEntryThatNeedsTheTaskIsGivenIt) {
    FakeEntry shown{workspace::open_entry, [](Task& task) {
                        return acts::ok("Shown " + base::json::text_at(task.act, "call_id") + " for " +
                                        task.pairing.user);
                    }};
    EXPECT_EQ(result({{"name", "ComputerOpen"},
                      {"call_id", "o"},
                      {"arguments", {{"workspace_file", "/workspace/a.docx"}}}})["receipt"],
              "Shown o for member");
    EXPECT_EQ(shown.calls, 1);
}

TEST_F(PerformOne, CountsTheActWhileItRuns) {
    unsigned during = 0;
    FakeEntry programs{programs::read_entry, [&](Task& task) {
                           during = task.computer.acts.load();
                           return acts::ok("Listed.");
                       }};
    result({{"name", "ProgramRead"}, {"call_id", "p"}});
    EXPECT_EQ(during, 1u);
    EXPECT_EQ(computer.acts.load(), 0u);
}

TEST_F(PerformOne, AnAnswerNobodyTakesIsTriedAgainThenDropped) {
    std::string api;
    {
        test_support::Executor gone;
        api = gone.api();
    }
    pairing.api = api;
    base::ManualClock clock;
    auto task = std::async(std::launch::async, [&] {
        perform_one(app, computer, executor_client(), pairing, "1.2.3", {{"name", "X"}, {"call_id", "c"}},
                    clock);
    });
    // Each pause longer than the one before, then no more.
    for (const auto pause : kAnswerPauses) {
        ASSERT_TRUE(test_support::eventually([&] { return clock.next_deadline() == clock.now() + pause; }));
        clock.advance(pause);
    }
    EXPECT_EQ(task.wait_for(std::chrono::seconds{10}), std::future_status::ready);
    EXPECT_EQ(computer.acts.load(), 0u);
}

}  // namespace
}  // namespace computer::agent
