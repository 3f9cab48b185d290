#include "computer/code/perform.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/agent/pull.hpp"
#include "computer/code/folders.hpp"
#include "computer/code/shown.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/switching.hpp"
#include "computer/core/tasks.hpp"
#include "shell/headless.hpp"
#include "support/coding.hpp"
#include "support/executor.hpp"
#include "support/fake_app.hpp"
#include "support/long_poll.hpp"
#include "support/processes.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::eventually;
using test_support::FakeApp;
using test_support::read_file;
using test_support::split_at_nul;

const std::string kInstall = install_text();

// A member's Mac with a granted home, the loopback service the acts tell about their questions, and the
// coding acts performed with the Mac's own session list and search.
class CodeActs : public ::testing::Test {
protected:
    test_support::CodingMac mac;
    test_support::Executor executor;
    Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
    fs::path app = mac.folder("Code/app");
    fs::path args = mac.dir.path() / "args";
    // A Claude Code that records its arguments and works until it is stopped.
    Agent lasting{
        .version = "2.1.0",
        .path = test_support::place_claude(mac.dir.path() / "bin" / "claude", {{"STAND_IN_SLEEP", "60"}}),
        .supports = true};

    static Json act(std::string_view name, Json arguments, std::string_view call = "c-1") {
        return {{"name", name}, {"call_id", call}, {"nonce", "n-1"}, {"arguments", std::move(arguments)}};
    }
    static Json run_in(std::string_view folder, Json more = Json::object()) {
        Json arguments = {{"folder", folder}, {"brief", "Make the tests pass."}};
        arguments.update(more);
        return act(kRun, arguments);
    }

    Json hand_over(shell::App& member, const Json& act) {
        return perform_run(member, executor_client(), pairing, "1.2.3", mac.computer, act, mac.means());
    }

    void let_in(bool full = false) {
        mac.computer.update([&](Config& config) {
            changes::allow_coding(config, app.string());
            if (full) changes::give_full_coding(config, app.string());
        });
    }

    // Claude Code where the search looks, recording its arguments and working until it is stopped.
    void place_claude() { mac.place_claude({{"STAND_IN_ARGS", args.string()}, {"STAND_IN_SLEEP", "60"}}); }

    std::shared_ptr<Session> session(std::string_view id) {
        for (auto& session : mac.sessions.list())
            if (session->id == id) return session;
        return nullptr;
    }

    // The bodies the service was sent about questions on the member's screen, from its `from`th request.
    std::vector<std::string> asking(std::size_t from = 0) const {
        std::vector<std::string> bodies;
        const auto requests = executor.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            const auto& request = requests[i];
            EXPECT_EQ(request.path, "/api/executor/acts/c-1/asking");
            EXPECT_EQ(request.query, "nonce=n-1");
            bodies.push_back(request.body);
        }
        return bodies;
    }
};

TEST_F(CodeActs, RefusesAHandOffAtTheFirstCheckItFails) {
    FakeApp member{FakeApp::Answer::no};
    const std::string folder = shown(app);
    mac.computer.update([](Config& config) { config.enabled = false; });
    test_support::write_file(mac.home / "Code" / "notes.txt", "x");

    const auto refused = [&](const Json& act, std::string_view receipt, std::string_view reason,
                             std::string_view subject) {
        const Json answer = hand_over(member, act);
        EXPECT_EQ(answer["success"], false) << act.dump();
        EXPECT_EQ(answer["receipt"], receipt) << act.dump();
        EXPECT_EQ(answer["record"],
                  (Json{{"act", "refused"}, {"subject", subject}, {"changed", false}, {"reason", reason}}))
            << act.dump();
    };

    refused(act(kRun, nullptr), acts::kSwitchedOff, "off", "");
    mac.computer.update([](Config& config) { config.enabled = true; });
    const Json bad = {{"brief", " \n "}, {"session", "nope"}};
    Json outside = bad;
    outside["folder"] = "/etc";
    EXPECT_EQ(hand_over(member, act(kRun, outside))["record"]["reason"], "not_granted");
    Json a_file = bad;
    a_file["folder"] = "~/Code/notes.txt";
    refused(act(kRun, a_file),
            "Nothing was done: ~/Code/notes.txt is a file \u2014 a coding agent works in a folder.",
            "no_means", "");
    Json no_brief = bad;
    no_brief["folder"] = "~/Code/app";
    refused(
        act(kRun, no_brief),
        "Nothing was handed over: a brief is needed \u2014 what should be true when the work is done, and "
        "what must pass.",
        "no_means", "");
    refused(run_in("~/Code/app", {{"session", " nope "}}),
            "Nothing was handed over: nope is not a session the wenlox app ran in app since it last started. "
            "Hand the work over as a new session, without `session`.",
            "no_means", "");

    refused(run_in("~/Code/app"), kInstall, "no_means", folder);
    mac.place_claude({{"STAND_IN_HELP", "Usage: claude"}});
    refused(run_in("~/Code/app"),
            "Nothing was handed over: Claude Code 2.1.0 is older than wenlox works with \u2014 the member "
            "updates it (`claude update`), and it can be handed work again. Tell them in one line.",
            "outdated", folder);

    place_claude();
    auto working = mac.sessions.begin(app, lasting, Asked{.brief = "b", .id = "earlier"});
    ASSERT_TRUE(working);
    refused(
        run_in("~/Code/app/"),
        "Nothing was handed over: Claude Code is already working in app for wenlox \u2014 one session in a "
        "folder at a time. Read it, or stop it, before handing over more.",
        "busy", folder);
    EXPECT_TRUE(member.questions().empty());
    (*working)->halt(Stopped::stop);
    ASSERT_TRUE(eventually([&] { return !(*working)->running(); }));

    refused(
        run_in("~/Code/app"),
        "The member did not let Claude Code work in app for wenlox, so nothing was handed over. Tell them in "
        "one line; do not try it another way.",
        "declined", folder);
    EXPECT_EQ(member.questions().size(), 1u);

    // The search's answer is kept; the program it found is gone by the time the session begins.
    let_in();
    fs::remove(mac.dir.path() / "opt" / "claude");
    const Json not_started = hand_over(member, run_in("~/Code/app"));
    EXPECT_TRUE(not_started["receipt"].get<std::string>().starts_with(
        "Nothing was handed over: Claude Code could not be started in app ("));
    EXPECT_EQ(not_started["record"]["reason"], "no_means");
    EXPECT_EQ(not_started["record"]["subject"], folder);

    place_claude();
    EXPECT_EQ(hand_over(member, run_in("~/Code/app"))["success"], true);
}

TEST_F(CodeActs, TellsTheServiceWhileTheFolderQuestionIsUp) {
    place_claude();
    for (auto answer : {FakeApp::Answer::no, FakeApp::Answer::never}) {
        const std::size_t before = executor.requests().size();
        FakeApp member{answer};
        auto answered =
            std::async(std::launch::async, [&] { return hand_over(member, run_in("~/Code/app")); });
        ASSERT_TRUE(member.await_questions(1));
        if (answer == FakeApp::Answer::never) {
            ASSERT_TRUE(mac.clock.await_waiting(1));
            mac.clock.advance(kQuestionLimit);
        }
        EXPECT_EQ(answered.get()["record"]["reason"], "declined");
        EXPECT_EQ(asking(before),
                  (std::vector<std::string>{
                      R"({"asking":"Let your wenlox agents hand work to Claude Code in app?"})",
                      R"({"asking":null})"}));
    }
    // Nothing is asked, nor told, about a folder let in already.
    let_in();
    const std::size_t before = executor.requests().size();
    FakeApp member{FakeApp::Answer::no};
    EXPECT_EQ(hand_over(member, run_in("~/Code/app"))["success"], true);
    EXPECT_TRUE(member.questions().empty());
    EXPECT_EQ(executor.requests().size(), before);
}

TEST_F(CodeActs, TwoHandOffsToANewFolderAskOnce) {
    place_claude();
    FakeApp member{FakeApp::Answer::late};
    auto first = std::async(std::launch::async, [&] { return hand_over(member, run_in("~/Code/app")); });
    ASSERT_TRUE(member.await_questions(1));
    auto second = std::async(std::launch::async, [&] { return hand_over(member, run_in("~/Code/app")); });
    // The second waits behind the first's question, then finds the folder let in and its session busy.
    ASSERT_TRUE(eventually([&] { return asking().size() == 2; }));
    EXPECT_EQ(member.answer_late(true), 1u);
    // Both go on after the one yes; whichever begins first works, and the other finds it working.
    std::multiset<std::string> outcomes;
    for (auto* answered : {&first, &second}) {
        const Json answer = answered->get();
        outcomes.insert(answer["record"].value("reason", answer["record"]["act"].get<std::string>()));
    }
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"busy", "handed"}));
    EXPECT_EQ(member.questions().size(), 1u);
    EXPECT_EQ(mac.computer.snapshot().coding, std::vector<std::string>{app.string()});
}

TEST_F(CodeActs, HandsOverAndAnswersAtOnce) {
    place_claude();
    let_in(true);
    FakeApp member;
    const Json handed = hand_over(member, run_in("~/Code/app", {{"brief", "  Add a test.  "}}));
    const std::string id = handed["session"];
    EXPECT_TRUE(base::is_uuid(id));
    EXPECT_EQ(
        *base::json::compact(handed),
        R"({"success":true,"receipt":"Handed to Claude Code in app; it is working.",)"
        R"("record":{"act":"handed","subject":"~/Code/app","changed":true},"session":")" +
            id +
            R"(","folder":"~/Code/app","agent":{"name":"Claude Code","version":"2.1.0"},"state":"running",)"
            R"("full_control":true})");
    // The stand-in writes them as it starts; the act does not wait for that.
    ASSERT_TRUE(eventually([&] { return split_at_nul(read_file(args)).size() == 10; }));
    const auto given = split_at_nul(read_file(args));
    EXPECT_EQ(given, argv(Asked{.brief = "", .id = id, .resume = std::nullopt, .mode = "auto"}));
    EXPECT_EQ(session(id)->brief, "  Add a test.  ");
}

TEST_F(CodeActs, AContinuedRunKeepsItsId) {
    let_in();
    FakeApp member;
    const fs::path odd = test_support::write_file(
        mac.dir.path() / "odd.jsonl", R"({"type":"system","subtype":"init","session_id":"not-a-uuid"})"
                                      "\n");
    const struct {
        fs::path stream;
        std::string resumed;  // empty: the run's own id
    } cases[] = {
        {test_support::stand_in("streams") / "session.jsonl", "2f0c5a1e-8d3b-4c6f-9a71-5e2d0b4c7a19"},
        {odd, ""},
    };
    for (const auto& c : cases) {
        mac.place_claude({{"STAND_IN_ARGS", args.string()}, {"STAND_IN_STREAM", c.stream.string()}});
        const std::string id = hand_over(member, run_in("~/Code/app"))["session"];
        ASSERT_TRUE(eventually([&] { return !session(id)->running(); }));
        fs::remove(args);

        const Json again = hand_over(member, run_in("~/Code/app/", {{"session", id}}));
        EXPECT_EQ(again["session"], id);
        ASSERT_TRUE(eventually([&] { return fs::exists(args) && !session(id)->running(); }));
        const auto given = split_at_nul(read_file(args));
        ASSERT_EQ(given.size(), 10u);
        EXPECT_EQ(given[8], "--resume");
        EXPECT_EQ(given[9], c.resumed.empty() ? id : c.resumed);
        fs::remove(args);
    }
    // A run of another folder is not continued here.
    const std::string there = hand_over(member, run_in("~/Code/app"))["session"];
    mac.folder("Code/other");
    mac.computer.update([&](Config& config) { config.coding.push_back((mac.home / "Code/other").string()); });
    const Json elsewhere = hand_over(member, run_in("~/Code/other", {{"session", there}}));
    EXPECT_EQ(elsewhere["receipt"],
              "Nothing was handed over: " + there +
                  " is not a session the wenlox app ran in other since it last started. "
                  "Hand the work over as a new session, without `session`.");
}

TEST_F(CodeActs, TellsTheSessionsThatEndedLately) {
    const Agent quick{.version = "2.1.0", .path = "/bin/true", .supports = true};
    auto ended = mac.sessions.begin(app, quick, Asked{.brief = "b", .id = "ended"});
    ASSERT_TRUE(ended);
    ASSERT_TRUE(eventually([&] { return !(*ended)->running(); }));
    auto earlier =
        mac.sessions.begin(mac.folder("Code/other"), quick, Asked{.brief = "b", .id = "continued"});
    ASSERT_TRUE(earlier);
    ASSERT_TRUE(eventually([&] { return !(*earlier)->running(); }));
    mac.clock.advance(540s);
    auto newer =
        mac.sessions.begin(mac.home / "Code" / "other", lasting, Asked{.brief = "b", .id = "continued"});
    ASSERT_TRUE(newer);

    mac.clock.advance(59s);
    EXPECT_EQ(ended_lately(mac.sessions), std::vector<std::string>{"ended"});
    mac.clock.advance(1s);
    EXPECT_TRUE(ended_lately(mac.sessions).empty());
}

TEST_F(CodeActs, TheOtherActsAnswerOffWhileSwitchedOff) {
    mac.computer.update([](Config& config) { config.enabled = false; });
    EXPECT_EQ(perform_read(mac.computer, act(kRead, nullptr), mac.means()), acts::switched_off());
    EXPECT_EQ(perform_stop(mac.computer, act(kStop, nullptr), mac.means()), acts::switched_off());
    EXPECT_EQ(perform_sign_in(mac.computer, mac.means()), acts::switched_off());
    mac.computer.update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(perform_read(mac.computer, act(kRead, {{"session", "x"}}), mac.means())["receipt"],
              "x is not a session the wenlox app ran since it last started.");
    EXPECT_EQ(perform_stop(mac.computer, act(kStop, Json::object()), mac.means())["receipt"],
              "Nothing was stopped: name the session, or the folder it works in.");
    mac.place_claude({{"STAND_IN_STATUS", R"({"loggedIn":true})"}});
    EXPECT_EQ(perform_sign_in(mac.computer, mac.means())["receipt"],
              "Claude Code is already signed in on this computer.");
}

// The program's own session list, halted the way the settings halt it.
TEST(HaltingFromTheSettings, SwitchingOffAndTakingFullControlBackHaltSessions) {
    test_support::CodingMac mac;
    const fs::path app = mac.folder("Code/app");
    const fs::path other = mac.folder("Code/other");
    const Agent lasting{
        .version = "2.1.0",
        .path = test_support::place_claude(mac.dir.path() / "bin" / "claude", {{"STAND_IN_SLEEP", "60"}}),
        .supports = true};
    set_halt_coding(code::halt);
    auto here = SESSIONS.begin(app, lasting, Asked{.brief = "b", .id = base::uuid4()});
    auto there = SESSIONS.begin(other, lasting, Asked{.brief = "b", .id = base::uuid4()});
    ASSERT_TRUE(here && there);
    mac.computer.update([&](Config& config) { config.coding_full = {app.string(), other.string()}; });

    mac.computer.take_full_coding(" ~/Code/app/ ");
    ASSERT_TRUE(eventually([&] { return !(*here)->running(); }));
    EXPECT_EQ((*here)->told()["stopped"], "taken_back");
    EXPECT_TRUE((*there)->running());

    shell::Headless member;
    EXPECT_FALSE(set_enabled(member, mac.computer, false));
    ASSERT_TRUE(eventually([&] { return !(*there)->running(); }));
    EXPECT_EQ((*there)->told()["stopped"], "off");
    EXPECT_EQ((*here)->told()["stopped"], "taken_back");
    EXPECT_TRUE(eventually([] { return SESSIONS.reap(); }));
}

// Through the pull loop and each act's whole task: the chain, the program's own search and session list, the
// posted answers and the polls that follow.
TEST(CodingActsEndToEnd, HandsOverReadsWhatItDidAndTellsTheNextPoll) {
    test_support::CodingMac mac;  // points the search's places into its home, which the program searches
    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    const Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
    const fs::path app = mac.folder("Code/app");
    mac.folder("Code/new");
    mac.place_claude({{"STAND_IN_STREAM", (test_support::stand_in("streams") / "session.jsonl").string()}});
    mac.computer.update([&](Config& config) {
        config.pairing = pairing;
        config.coding = {app.string()};
    });
    shell::Headless member;  // answers no question
    std::jthread loop{[&](std::stop_token stop) {
        agent::pull_loop(member, std::shared_ptr<Computer>(std::shared_ptr<Computer>{}, &mac.computer),
                         "1.2.3", base::system_clock(), std::move(stop));
    }};

    const auto answer_to = [&](std::string_view call) -> Json {
        for (const auto& request : executor.requests())
            if (request.method == "POST" && request.path == "/api/executor/acts/" + std::string(call))
                return base::json::parse(request.body)->at("result");
        return nullptr;
    };
    const auto done_in = [](const test_support::Recorded& poll) {
        std::vector<std::string> done;
        for (const auto& [key, value] : poll.pairs())
            if (key == "done") done.push_back(value);
        return done;
    };

    ASSERT_TRUE(polls.await(0));
    polls.answer(0, {.body = R"({"acts":[{"name":"CodeRun","call_id":"r","nonce":"n-1","arguments":)"
                             R"({"folder":"~/Code/app","brief":"Fix sum."}},)"
                             R"({"name":"CodeRun","call_id":"t","nonce":"n-2","arguments":)"
                             R"({"folder":"~/Code/new","brief":"Go."}}]})"});
    ASSERT_TRUE(eventually([&] { return !answer_to("r").is_null() && !answer_to("t").is_null(); }));
    const Json handed = answer_to("r");
    ASSERT_EQ(handed["record"]["act"], "handed") << handed.dump();
    const std::string id = handed["session"];
    // A folder not let in yet is asked about, and nobody answers on this build.
    EXPECT_EQ(answer_to("t")["record"]["reason"], "declined");

    ASSERT_TRUE(eventually([&] { return !SESSIONS.running(); }));
    const auto polled = polls.await(1);
    ASSERT_TRUE(polled);
    polls.answer(1, {.body = R"({"acts":[{"name":"CodeRead","call_id":"s","nonce":"n-3","arguments":)"
                             R"({"session":")" +
                             id + R"("}}]})"});
    const auto after = polls.await(2);
    ASSERT_TRUE(after);
    // The program's own session list, which other tests in this process may have used too.
    const auto done = done_in(*after);
    EXPECT_NE(std::ranges::find(done, id), done.end());

    ASSERT_TRUE(eventually([&] { return !answer_to("s").is_null(); }));
    const Json read = answer_to("s");
    EXPECT_EQ(read["receipt"],
              "Claude Code finished in app: 2 files changed, 1 command run, 2 denied by its settings.");
    EXPECT_EQ(read["result"], "Fixed sum() so that it adds; the tests pass.");
    EXPECT_EQ(read["files"], Json::array({"src/sum.js", "analysis.ipynb"}));
    EXPECT_EQ(read["turns"], 7);

    loop.request_stop();
    loop.join();
    EXPECT_TRUE(tasks::settle(base::system_clock(), 10s));
    EXPECT_TRUE(eventually([] { return SESSIONS.reap(); }));
}

}  // namespace
}  // namespace computer::code
