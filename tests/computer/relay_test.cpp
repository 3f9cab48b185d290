#include "computer/relay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <fmt/format.h>

#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/agent/perform_one.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "support/executor.hpp"
#include "support/fake_app.hpp"
#include "support/raw_server.hpp"
#include "support/stand_ins.hpp"

namespace computer::relay {
namespace {

using namespace std::chrono_literals;
using base::Json;
using test_support::Executor;
using test_support::FakeApp;
using test_support::Reply;

constexpr std::string_view kNotification =
    "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n";
constexpr std::string_view kResult = "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"tools\":[]}}\n\n";

Json act_of(Json arguments) {
    return Json{{"name", "Relay"}, {"call_id", "c-1"}, {"nonce", "n-1"}, {"arguments", std::move(arguments)}};
}

std::string compact(const Json& value) {
    return base::json::compact(value).value();
}

// The refusal of a relay act, as `acts::fail` writes it, with the failure code the relay adds.
std::string refusal(std::string_view receipt, std::string_view subject = "",
                    std::optional<std::string_view> reason = std::nullopt,
                    std::optional<std::string_view> error = std::nullopt) {
    Json answer = {{"success", false}, {"receipt", receipt}};
    Json record = {{"act", "refused"}, {"subject", subject}, {"changed", false}};
    if (reason) record["reason"] = *reason;
    answer["record"] = std::move(record);
    if (error) answer["error"] = *error;
    return compact(answer);
}

TEST(Relay, ReachesOnlyLoopbackAddresses) {
    const struct {
        std::string_view url, address;
    } reached[] = {
        {"http://LOCALHOST:3000/mcp", "localhost:3000"},
        {"https://127.0.0.1/mcp", "127.0.0.1:443"},
        {"http://[::1]:9000", "[::1]:9000"},
        {"http://localhost/", "localhost:80"},
        {"  http://127.0.0.1:8080/a?b=c\n", "127.0.0.1:8080"},
    };
    for (const auto& c : reached) {
        const auto server = loopback(c.url);
        ASSERT_TRUE(server) << c.url << ": " << server.error();
        EXPECT_EQ(server->address, c.address) << c.url;
    }

    const std::string_view refused[] = {
        "http://192.168.1.20:3000/mcp",
        "http://example.com/mcp",
        "http://127.0.0.2:3000/",
        "http://localhost.:3000/",
        "http://[::1%25lo]:3000/",
        "http://user:pass@localhost:3000/",
        "http://user@127.0.0.1:3000/",
        "http://localhost:3000@example.com/",
        "ftp://localhost/",
        "ws://localhost:3000/",
        "file:///etc/passwd",
        "localhost:3000",
        "",
    };
    for (const auto url : refused) {
        const auto server = loopback(url);
        ASSERT_FALSE(server) << url;
        // The address as the act gave it.
        EXPECT_EQ(
            server.error(),
            acts::why("no_means", "Nothing was done: " + std::string{url} +
                                      " is not an address on this computer. A server here is reached only "
                                      "at 127.0.0.1, localhost or ::1."));
    }
}

TEST(Relay, AskedTakesPostOrDeleteInAnyCase) {
    const struct {
        Json method;
        std::optional<std::string> taken;
    } cases[] = {
        {"post", "POST"},      {"Delete", "DELETE"}, {"POST", "POST"},       {"get", std::nullopt},
        {"PUT", std::nullopt}, {1, std::nullopt},    {Json(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto request = asked(act_of({{"url", "http://localhost:3000/mcp"}, {"method", c.method}}));
        if (c.taken) {
            ASSERT_TRUE(request) << c.method.dump();
            EXPECT_EQ(request->method, *c.taken);
        } else {
            ASSERT_FALSE(request) << c.method.dump();
            EXPECT_EQ(request.error(),
                      acts::why("no_means",
                                "Nothing was done: only a message (POST) or the end of a session "
                                "(DELETE) is sent to a server on this computer."));
        }
    }
    // Without arguments there is no address to reach.
    const auto bare = asked({{"name", "Relay"}});
    ASSERT_FALSE(bare);
    EXPECT_EQ(acts::plain(bare.error()).code, "no_means");
}

TEST(Relay, AskedKeepsOnlyTheSessionHeaders) {
    const Json headers = Json::parse(R"({
        "Accept": "application/json, text/event-stream",
        "Authorization": "Bearer secret",
        "Content-Type": "application/json",
        "Cookie": "a=b",
        "MCP-Session-Id": "s-1",
        "mcp-session-id": "with\ttab",
        "Mcp-Protocol-Version": "2025-03-26",
        "accept": "caf\u00e9",
        "content-type": 5
    })");
    const auto request =
        asked(act_of({{"url", "http://localhost:3000/mcp"}, {"method", "post"}, {"headers", headers}}));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers, (std::vector<base::http::Header>{
                                    {"accept", "application/json, text/event-stream"},
                                    {"content-type", "application/json"},
                                    {"mcp-session-id", "s-1"},
                                    {"mcp-protocol-version", "2025-03-26"},
                                }));

    const auto none =
        asked(act_of({{"url", "http://localhost:3000/mcp"}, {"method", "post"}, {"headers", "x"}}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->headers.empty());
}

TEST(Relay, FindsTheAnswerInAnEventStream) {
    const std::string notification{kNotification};
    const std::string result{kResult};
    const struct {
        std::string buffer;
        std::size_t start;
        std::string_view left;  // what is looked at again next time
        bool found;
    } cases[] = {
        {notification + result, 0, "", true},
        {notification + result, notification.size(), "", true},
        // Only whole events count; an unfinished one is looked at again once more has come.
        {notification + result.substr(0, 30), 0, std::string_view{result}.substr(0, 30), false},
        {result.substr(0, 10), 0, std::string_view{result}.substr(0, 10), false},
        {"", 0, "", false},
        {"\n", 0, "\n", false},
        // Lines may end in CR LF, data may follow its colon without a space or spread over several lines.
        {"data: {\"id\":1,\"result\":{}}\r\n\r\n", 0, "", true},
        {"data:{\"id\":\"a\",\"error\":{\"code\":-1}}\n\n", 0, "", true},
        {"data: {\"id\":7,\ndata: \"result\":null}\n\n", 0, "", true},
        // Comments, requests of the server, answers without an id and other events are passed over.
        {": ping\n\n" + result, 0, "", true},
        {"data: {\"id\":2,\"method\":\"roots/list\"}\n\n", 0, "", false},
        {"data: {\"id\":null,\"result\":{}}\n\n", 0, "", false},
        {"data: [1]\n\ndata: not json\n\nevent: x\n\n", 0, "", false},
        // Nothing after the answer is looked at.
        {result + notification, 0, notification, true},
    };
    for (const auto& c : cases) {
        const Scan scan = answer_in(c.buffer, {.next = c.start});
        EXPECT_EQ(scan.found, c.found) << c.buffer;
        EXPECT_EQ(scan.next, c.buffer.size() - c.left.size()) << c.buffer;
    }
}

TEST(Relay, FindsTheSameAnswerHoweverTheStreamIsCut) {
    // Separators cut in two, CR LF endings and an event given over many pieces.
    const std::string stream = std::string{kNotification} + ": ping\r\n\r\n" +
                               "data: {\"jsonrpc\":\"2.0\",\n" + "data: \"id\":3,\r\n" +
                               "data: \"result\":{}}\n\r\n" + std::string{kNotification};
    const std::size_t end = stream.size() - kNotification.size();
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        Scan scan;
        std::size_t had = 0;
        for (; had < stream.size() && !scan.found;) {
            had = std::min(stream.size(), had + piece);
            scan = answer_in(std::string_view{stream}.substr(0, had), scan);
        }
        EXPECT_TRUE(scan.found) << piece;
        EXPECT_EQ(scan.next, end) << piece;
    }
}

TEST(Relay, LooksForTheEndOfAnUnfinishedEventOnlyInBytesNotSearchedBefore) {
    // Once a long event's first bytes have been searched for its end, later pieces are searched alone: the
    // first bytes are never gone through again, so one long event costs no more than its bytes.
    std::string buffer = "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"" + std::string(1000, 'x');
    const Scan first = answer_in(buffer, {});
    EXPECT_FALSE(first.found);
    EXPECT_EQ(first.next, 0u);
    EXPECT_GE(first.searched, buffer.size() - 2);

    // Were they searched again, this end put among them would be found.
    buffer.replace(100, 2, "\n\n");
    buffer += std::string(1000, 'y');
    const Scan second = answer_in(buffer, first);
    EXPECT_FALSE(second.found);
    EXPECT_EQ(second.next, 0u);
    EXPECT_GE(second.searched, buffer.size() - 2);
}

// This computer switched on, with a local server played by the loopback executor.
class Relaying : public ::testing::Test {
protected:
    Relaying() {
        computer.update([](Config& config) { config.enabled = true; });
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::string url(std::string_view path = "/mcp") const { return server.api() + std::string{path}; }

    void allow_server() {
        computer.update([&](Config& config) { changes::allow_server(config, address()); });
    }

    Json act(std::string method = "POST", Json more = Json::object()) const {
        Json arguments = {{"url", url()}, {"method", std::move(method)}};
        arguments.update(more);
        return act_of(std::move(arguments));
    }

    Json relayed(const Json& act, base::Clock& clock = base::system_clock()) {
        return perform(app, computer, act, clock);
    }

    // The answer of a relayed POST to the server answering as given.
    Json answered(Reply reply) {
        server.answer("POST", "/mcp", std::move(reply));
        allow_server();
        return relayed(act());
    }

    Executor server;
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
    FakeApp app{FakeApp::Answer::never};
};

TEST_F(Relaying, SendsTheRequestAsGivenAndAnswersWithTheServersAnswer) {
    server.answer("POST", "/mcp",
                  Reply{.status = 200,
                        .body = R"({"jsonrpc":"2.0","id":1,"result":{}})",
                        .headers = {{"Mcp-Session-Id", "s-9"}}});
    allow_server();
    const Json answer = relayed(act("post", {{"headers",
                                              {{"Content-Type", "application/json"},
                                               {"Authorization", "Bearer x"},
                                               {"MCP-Protocol-Version", "2025-03-26"}}},
                                             {"body", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"}}));

    EXPECT_EQ(compact(answer), compact(Json{{"success", true},
                                            {"receipt", "Relayed to " + address() + "."},
                                            {"status", 200},
                                            {"content_type", "application/json"},
                                            {"mcp_session_id", "s-9"},
                                            {"body", R"({"jsonrpc":"2.0","id":1,"result":{}})"}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/mcp");
    EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("mcp-protocol-version"), "2025-03-26");
    EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
    // The names go out as the relay keeps them, in lower case.
    const auto sent_as = [&](std::string_view name) {
        return std::ranges::any_of(requests[0].headers,
                                   [&](const auto& header) { return header.first == name; });
    };
    EXPECT_TRUE(sent_as("content-type"));
    EXPECT_TRUE(sent_as("mcp-protocol-version"));
}

TEST_F(Relaying, AddsNoContentTypeAndSendsNoBodyWithADelete) {
    allow_server();
    ASSERT_TRUE(relayed(act("POST", {{"body", "raw"}}))["success"]);
    server.answer("DELETE", "/mcp", Reply{.status = 204, .body = ""});
    const Json ended =
        relayed(act("delete", {{"body", "ignored"}, {"headers", {{"mcp-session-id", "s-9"}}}}));
    EXPECT_EQ(ended["status"], 204);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "raw");
    EXPECT_EQ(requests[0].header("content-type"), std::nullopt);
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].header("mcp-session-id"), "s-9");
}

TEST_F(Relaying, SendsABodyUpToItsLimit) {
    allow_server();
    const std::string largest(4'194'304, 'x');
    EXPECT_EQ(relayed(act("POST", {{"body", largest}}))["status"], 200);
    EXPECT_EQ(
        compact(relayed(act("POST", {{"body", largest + "x"}}))),
        refusal("Nothing was done: the request is larger than the 4 MB sent to a server on this computer."));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.size(), largest.size());
}

TEST_F(Relaying, PassesOnEveryStatusAndFollowsNoRedirect) {
    const struct {
        Reply reply;
        int status;
        std::string content_type;
    } cases[] = {
        {Reply{.status = 404, .body = "gone", .content_type = "text/plain"}, 404, "text/plain"},
        {Reply{.status = 500, .body = "{}"}, 500, "application/json"},
        {Reply{
             .status = 302, .body = "", .content_type = "", .headers = {{"Location", "http://example.com/"}}},
         302, ""},
        {Reply{.status = 200, .body = "x", .content_type = "text/plain; charset=\xff"}, 200, ""},
    };
    for (const auto& c : cases) {
        const auto before = server.requests().size();
        const Json answer = answered(c.reply);
        EXPECT_EQ(answer["success"], true) << c.status;
        EXPECT_EQ(answer["status"], c.status);
        EXPECT_EQ(answer["content_type"], c.content_type) << c.status;
        EXPECT_EQ(answer["body"], c.reply.body) << c.status;
        EXPECT_EQ(server.requests().size(), before + 1) << c.status;
    }
}

TEST_F(Relaying, ReadsAnAnswerUpToItsLimit) {
    const std::string largest(16'777'216, 'a');
    const Json whole = answered(Reply{.body = largest, .content_type = "text/plain"});
    ASSERT_EQ(whole["success"], true);
    EXPECT_EQ(whole["body"].get_ref<const std::string&>().size(), largest.size());

    const Json over = answered(Reply{.body = largest + "a", .content_type = "text/plain"});
    EXPECT_EQ(compact(over),
              refusal("The server at " + address() +
                          " on their computer answered with more than the 16 MB wenlox reads from "
                          "it, so its answer was not read.",
                      "", std::nullopt, "too_large"));
}

TEST_F(Relaying, AnswersAnEventStreamOnceItsAnswerHasCome) {
    // The server keeps the stream open after the answer; the act is answered without waiting for its end.
    const std::string events = std::string{kNotification} + std::string{kResult};
    const Json answer = answered(Reply{.body = events + ": more to come\n\n",
                                       .content_type = "Text/Event-Stream; charset=utf-8",
                                       .headers = {{"mcp-session-id", "s-2"}},
                                       .ending = Reply::Ending::open});
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["status"], 200);
    EXPECT_EQ(answer["content_type"], "Text/Event-Stream; charset=utf-8");
    EXPECT_EQ(answer["mcp_session_id"], "s-2");
    // What was read: both events, perhaps with what came in the same piece.
    EXPECT_TRUE(answer["body"].get_ref<const std::string&>().starts_with(events)) << answer["body"];
}

TEST_F(Relaying, AnswersWithOneLongEventThatCameInManyPieces) {
    // Many lines of data: the event's end is looked for in each piece as it comes.
    std::string event = "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"lines\":[\n";
    for (int line = 0; line < 40'000; ++line)
        event += "data: \"a line of the answer\",\r\n";
    event += "data: \"the last\"]}}\r\n\r\n";
    test_support::RawServer raw{"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n" + event +
                                ": what came after\n\n"};
    const std::string at = "127.0.0.1:" + raw.api().substr(raw.api().rfind(':') + 1);
    computer.update([&](Config& config) { changes::allow_server(config, at); });
    const Json answer = relayed(act_of({{"url", raw.api() + "/mcp"}, {"method", "POST"}}));
    EXPECT_EQ(answer["status"], 200) << answer["receipt"];
    EXPECT_TRUE(answer["body"].get_ref<const std::string&>().starts_with(event));
}

TEST_F(Relaying, TellsEachWayOfFailingApart) {
    allow_server();
    const auto failure = [&](std::string_view code, std::string_view text) {
        return refusal(fmt::format(fmt::runtime(text), address()), "", std::nullopt, code);
    };

    // Cut short: the length announced, half the body sent.
    server.answer("POST", "/cut", Reply{.body = std::string(100'000, 'c'), .ending = Reply::Ending::cut});
    // Stalled after the head, and before it.
    server.answer("POST", "/stalled", Reply{.body = "{", .ending = Reply::Ending::open});
    server.hold("/held");
    const struct {
        std::string_view path;
        Failure failure;
    } cases[] = {
        {"/cut", kCutOff},
        {"/stalled", kTimeout},
        {"/held", kTimeout},
    };
    for (const auto& c : cases) {
        const auto request = asked(act_of({{"url", url(c.path)}, {"method", "POST"}}));
        ASSERT_TRUE(request);
        EXPECT_EQ(compact(send(*request, 300ms)), failure(c.failure.code, c.failure.text)) << c.path;
    }
    server.release();

    std::string gone_url;
    {
        Executor gone;
        gone_url = gone.api() + "/mcp";
    }
    const auto request = asked(act_of({{"url", gone_url}, {"method", "POST"}}));
    ASSERT_TRUE(request);
    EXPECT_EQ(
        compact(send(*request)),
        refusal("Nothing was done: nothing answered at " + request->server.address +
                    " on their computer \u2014 the app that serves it may be closed, or its server switched "
                    "off. Tell them in one line.",
                "", std::nullopt, "no_server"));
}

TEST_F(Relaying, UsesNoProxyFromTheEnvironment) {
    const std::string nowhere = "http://127.0.0.1:9";
    test_support::ScopedEnv http{"http_proxy", nowhere};
    test_support::ScopedEnv https{"https_proxy", nowhere};
    test_support::ScopedEnv all{"ALL_PROXY", nowhere};
    test_support::ScopedEnv none{"NO_PROXY", std::nullopt};
    EXPECT_EQ(answered(Reply{})["status"], 200);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Relaying, ReachesLocalhostAndTheV6Loopback) {
    allow_server();
    Executor v6{"::1"};
    std::vector<std::pair<std::string, std::string>> cases = {
        {"http://localhost:" + std::to_string(server.port()) + "/mcp",
         "localhost:" + std::to_string(server.port())},
    };
    if (v6.port() > 0) cases.emplace_back(v6.api() + "/mcp", "[::1]:" + std::to_string(v6.port()));
    for (const auto& [target, address] : cases) {
        computer.update([&](Config& config) { changes::allow_server(config, address); });
        const Json answer = relayed(act_of({{"url", target}, {"method", "POST"}}));
        EXPECT_EQ(answer["receipt"], "Relayed to " + address + ".") << answer.dump();
        EXPECT_EQ(answer["status"], 200) << answer.dump();
    }
}

TEST_F(Relaying, AsksOnceForANewServerAndNeverAgainAfterAYes) {
    FakeApp yes{FakeApp::Answer::yes};
    EXPECT_EQ(perform(yes, computer, act())["status"], 200);
    EXPECT_EQ(perform(yes, computer, act())["status"], 200);

    const auto questions = yes.questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title,
              "Let your wenlox agent use the server at " + address() + " on this computer?");
    EXPECT_EQ(
        questions[0].message,
        "It can then use every tool that server offers, in your conversations. wenlox reaches it through "
        "this app, only while This computer is on. You are asked once for this address; if you don't "
        "answer, nothing is sent.");
    EXPECT_EQ(questions[0].yes, "Allow");
    EXPECT_EQ(questions[0].no, "Don't allow");
    EXPECT_EQ(computer.snapshot().servers, std::vector<std::string>{address()});
    EXPECT_EQ(load_config(computer.path()).servers, std::vector<std::string>{address()});
    EXPECT_EQ(server.requests().size(), 2u);

    // Forgotten, it is asked about again.
    forget(computer, address());
    EXPECT_TRUE(computer.snapshot().servers.empty());
    EXPECT_EQ(perform(yes, computer, act())["status"], 200);
    EXPECT_EQ(yes.questions().size(), 2u);
}

TEST_F(Relaying, IsDeclinedAfterANoOrNoAnswerInTime) {
    const std::string declined = refusal(
        "The member did not allow the server at " + address() +
            " on their computer, so nothing was done. Tell them in one line; do not try it another way.",
        address(), "declined");

    FakeApp no{FakeApp::Answer::no};
    EXPECT_EQ(compact(perform(no, computer, act())), declined);
    // A no is not remembered.
    EXPECT_EQ(compact(perform(no, computer, act())), declined);
    EXPECT_EQ(no.questions().size(), 2u);

    base::ManualClock clock;
    auto pending = std::async(std::launch::async, [&] { return relayed(act(), clock); });
    ASSERT_TRUE(app.await_questions(1));
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(119s);
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_EQ(compact(pending.get()), declined);

    EXPECT_TRUE(computer.snapshot().servers.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Relaying, TwoActsForOneNewServerShowOneQuestion) {
    FakeApp late{FakeApp::Answer::late};
    auto first = std::async(std::launch::async, [&] { return perform(late, computer, act()); });
    ASSERT_TRUE(late.await_questions(1));
    auto second = std::async(std::launch::async, [&] { return perform(late, computer, act()); });
    EXPECT_EQ(late.answer_late(true), 1u);
    EXPECT_EQ(first.get()["status"], 200);
    EXPECT_EQ(second.get()["status"], 200);
    EXPECT_EQ(late.questions().size(), 1u);
    EXPECT_EQ(computer::ASKING, 0);
}

TEST_F(Relaying, NothingIsAskedOrSentWhileSwitchedOffOrRefused) {
    computer.update(changes::switch_off);
    EXPECT_EQ(compact(relayed(act())), compact(acts::switched_off()));
    computer.update([](Config& config) { config.enabled = true; });
    for (const Json& refused : {act("GET"), act_of({{"url", "http://192.168.1.20/"}, {"method", "POST"}})}) {
        const Json answer = relayed(refused);
        EXPECT_EQ(answer["success"], false);
        EXPECT_EQ(answer["record"]["reason"], "no_means");
    }
    EXPECT_TRUE(app.questions().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Relaying, IsTheChainsRelayAndItsAnswerIsPosted) {
    // One loopback server plays both the service and the local server.
    allow_server();
    agent::perform_one(app, computer, executor_client(),
                       Pairing{.token = "tok", .api = server.api(), .user = "m"}, "1.0", act());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/mcp");
    EXPECT_EQ(requests[1].path, "/api/executor/acts/c-1");
    const auto posted = base::json::parse(requests[1].body);
    ASSERT_TRUE(posted);
    EXPECT_EQ((*posted)["result"]["receipt"], "Relayed to " + address() + ".");
}

}  // namespace
}  // namespace computer::relay
