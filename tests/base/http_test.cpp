#include "base/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/proc.hpp"
#include "support/executor.hpp"
#include "support/https_server.hpp"
#include "support/raw_server.hpp"
#include "support/stand_ins.hpp"

namespace {

using namespace std::chrono_literals;
using base::http::Failure;
using test_support::Executor;
using test_support::Reply;

constexpr auto kLimit = 10s;

TEST(HttpClient, SendsTheRequestAsGivenAndGivesTheAnswerBack) {
    Executor executor;
    executor.answer(
        "POST", "/api/x/a%2Fb",
        Reply{.status = 201, .body = "made", .content_type = "text/plain", .headers = {{"ETag", "\"v2\""}}});
    const base::http::Client client{kLimit};

    auto response = client.send({.method = "POST",
                                 .url = executor.api() + "/api/x/a%2Fb",
                                 .query = {{"nonce", "n 1"}, {"folder", "~/a"}, {"folder", ""}},
                                 .bearer = "tok",
                                 .headers = {{"X-Wenlox-Executor", "desktop/1.2.3"}},
                                 .body = R"({"a":1})",
                                 .content_type = std::string(base::http::kJson)});

    ASSERT_TRUE(response) << response.error().why;
    EXPECT_EQ(response->status, 201);
    EXPECT_TRUE(response->success());
    EXPECT_EQ(response->body, "made");
    EXPECT_EQ(response->header("etag"), "\"v2\"");
    EXPECT_EQ(response->header("X-None"), std::nullopt);

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/x/a%2Fb");
    EXPECT_EQ(sent.query, "nonce=n+1&folder=%7E%2Fa&folder=");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.header("X-Wenlox-Executor"), "desktop/1.2.3");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body, R"({"a":1})");
}

TEST(HttpClient, SendsAHeaderWithAnEmptyValue) {
    test_support::RawServer server{"HTTP/1.1 204 No Content\r\n\r\n"};
    const base::http::Client client{kLimit};
    auto response = client.send({.url = server.api() + "/x", .headers = {{"X-Empty", ""}, {"X-Full", "a"}}});
    ASSERT_TRUE(response) << response.error().why;
    const std::string request = server.request();
    EXPECT_NE(request.find("\r\nX-Empty:\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nX-Full: a\r\n"), std::string::npos) << request;
}

TEST(HttpClient, SendsRawBytesWithoutATypeOfItsOwn) {
    Executor executor;
    const base::http::Client client{kLimit};
    const std::string bytes{"a\0b\xff\r\n", 6};

    for (const std::string method : {"POST", "PUT", "DELETE"}) {
        auto response = client.send({.method = method, .url = executor.api() + "/raw", .body = bytes});
        ASSERT_TRUE(response) << method << ": " << response.error().why;
    }
    auto get = client.send({.url = executor.api() + "/raw", .query = {{"a", "b"}}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].body, bytes) << requests[i].method;
        EXPECT_EQ(requests[i].header("Content-Type"), std::nullopt) << requests[i].method;
    }
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(requests[3].query, "a=b");
}

TEST(HttpClient, AsksConditionallyByEntityTag) {
    Executor executor;
    executor.answer("GET", "/file", [](const test_support::Recorded& request) {
        if (request.header("If-None-Match") == "\"v1\"") return Reply{.status = 304, .body = ""};
        if (request.header("If-Match").value_or("\"v1\"") != "\"v1\"")
            return Reply{.status = 412, .body = ""};
        return Reply{.body = "bytes", .headers = {{"ETag", "\"v1\""}}};
    });
    const base::http::Client client{kLimit};
    const std::string url = executor.api() + "/file";

    auto first = client.send({.url = url});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    const std::string tag{*first->header("ETag")};

    auto unchanged = client.send({.url = url, .if_none_match = tag});
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_EQ(unchanged->body, "");

    auto stale = client.send({.url = url, .if_match = "\"v0\""});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 412);
}

TEST(HttpClient, StreamsTheBodyToAFile) {
    Executor executor;
    std::string big(300'000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    executor.answer("GET", "/big", Reply{.body = big, .content_type = "application/octet-stream"});
    const base::http::Client client{kLimit};
    test_support::TempDir dir;
    const auto file = dir.path() / "download";

    {
        base::Fd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        ASSERT_TRUE(out.open());
        auto response =
            client.send({.url = executor.api() + "/big", .reader = base::http::into_file(out.get())});
        ASSERT_TRUE(response) << response.error().why;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "");
    }
    EXPECT_EQ(test_support::read_file(file), big);

    std::size_t seen = 0;
    auto stopped = client.send({.url = executor.api() + "/big", .reader = [&](std::string_view piece) {
                                    seen += piece.size();
                                    return false;
                                }});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, Failure::Kind::stopped);
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, big.size());
}

TEST(HttpClient, TellsTheReaderWhenItHadAllThatCameAndMoreIsAwaited) {
    Executor executor;
    executor.answer("GET", "/open",
                    Reply{.body = "first part", .content_type = "text/plain", .ending = Reply::Ending::open});
    const base::http::Client client{kLimit};
    std::string body;
    int told = 0;
    // The answer stays open after its first part: only the reader's word ends the request.
    auto response = client.send({.url = executor.api() + "/open",
                                 .reader =
                                     [&](std::string_view piece) {
                                         body += piece;
                                         return true;
                                     },
                                 .caught_up =
                                     [&] {
                                         if (body != "first part") return true;
                                         ++told;
                                         return false;
                                     }});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Failure::Kind::stopped);
    EXPECT_EQ(told, 1);
}

TEST(HttpClient, SendsItsBodyFromAFileAndTellsHowFarBothBodiesCame) {
    Executor executor;
    executor.answer("PUT", "/up", [](const test_support::Recorded& request) {
        return Reply{.body = std::string(request.body.size() / 2, 'r'), .content_type = "text/plain"};
    });
    const base::http::Client client{kLimit};
    test_support::TempDir dir;
    std::string bytes(1'000'000, 'u');
    bytes[0] = 'a';
    bytes.back() = 'z';
    const auto file = test_support::write_file(dir.path() / "body", bytes);

    std::vector<base::http::Transferred> told;
    auto response =
        client.send({.method = "PUT",
                     .url = executor.api() + "/up",
                     .content_type = "application/octet-stream",
                     .body_file = file,
                     .progress = [&](const base::http::Transferred& now) { told.push_back(now); }});
    ASSERT_TRUE(response) << response.error().why;
    EXPECT_EQ(response->body.size(), bytes.size() / 2);
    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, bytes);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(),
              (base::http::Transferred{bytes.size(), bytes.size(), bytes.size() / 2, bytes.size() / 2}));
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GE(told[i].sent, told[i - 1].sent);
        EXPECT_GE(told[i].received, told[i - 1].received);
    }

    auto missing =
        client.send({.method = "PUT", .url = executor.api() + "/up", .body_file = dir.path() / "none"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Failure::Kind::invalid);
    EXPECT_EQ(executor.requests().size(), 1u);
}

TEST(HttpClient, KeepsNoMoreOfABodyThanItsBound) {
    constexpr std::size_t kMost = 100'000;
    const auto with_length = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // In pieces with no length announced, so that only the bytes themselves can tell.
    const auto chunked = [](const std::string& body) {
        std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += 1000) {
            const std::string piece = body.substr(at, 1000);
            answer += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
        }
        return answer + "0\r\n\r\n";
    };
    struct Case {
        std::string_view what;
        std::size_t size;
        bool chunks;
        bool kept;
    };
    const Case cases[] = {
        {"exactly the bound, announced", kMost, false, true},
        {"a byte past it, announced", kMost + 1, false, false},
        {"exactly the bound, in pieces", kMost, true, true},
        {"a byte past it, in pieces", kMost + 1, true, false},
        {"far past it, in pieces", 50 * kMost, true, false},
    };
    const base::http::Client client{kLimit};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body(c.size, 'x');
        test_support::RawServer server{c.chunks ? chunked(body) : with_length(body)};
        auto response = client.send({.url = server.api() + "/acts", .most = kMost});
        if (c.kept) {
            ASSERT_TRUE(response) << response.error().why;
            EXPECT_EQ(response->body.size(), c.size);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, Failure::Kind::too_large) << response.error().why;
        }
    }
}

TEST(HttpClient, ASecondRequestToOneHostReusesTheConnection) {
    Executor executor{"127.0.0.1", Executor::Connections::kept};
    const base::http::Client client{kLimit};
    const base::http::Client other{kLimit};
    ASSERT_TRUE(client.send({.url = executor.api() + "/a"}));
    ASSERT_TRUE(client.send({.method = "POST", .url = executor.api() + "/b", .body = "{}"}));
    // Another thread's request, once the connection is free again, takes it too.
    ASSERT_TRUE(std::async(std::launch::async, [&] { return client.send({.url = executor.api() + "/c"}); })
                    .get()
                    .has_value());
    ASSERT_TRUE(other.send({.url = executor.api() + "/d"}));

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].peer, requests[0].peer);
    EXPECT_EQ(requests[2].peer, requests[0].peer);
    EXPECT_NE(requests[3].peer, requests[0].peer);
}

// The port of the socket's own end, for one of TCP; nothing for any other descriptor.
std::optional<int> own_port(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return std::nullopt;
}

// What a client keeps open after a request, its connection and whatever libcurl keeps beside it, is closed
// on any program's start: a program started meanwhile, by a library that passes on what it finds open,
// would otherwise hold the connection for as long as it lives.
TEST(HttpClient, WhatItKeepsOpenIsClosedWhenAProgramStarts) {
    Executor executor{"127.0.0.1", Executor::Connections::kept};
    const std::vector<int> before = base::proc::held_descriptors();
    const base::http::Client client{kLimit};
    ASSERT_TRUE(client.send({.url = executor.api() + "/a"}));
    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 1u);

    bool connection = false;
    for (const int fd : base::proc::held_descriptors()) {
        if (std::ranges::find(before, fd) != before.end()) continue;
        const auto port = own_port(fd);
        // The loopback server's end of the connection is the test's.
        if (port == executor.port()) continue;
        if (port == requests[0].peer) connection = true;
        const int flags = ::fcntl(fd, F_GETFD);
        char target[256] = {};
        (void)::readlink(base::through(fd).c_str(), target, sizeof target - 1);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << fd << " " << target;
    }
    EXPECT_TRUE(connection) << "the client kept no connection";
}

// The socket pairs libcurl makes for itself, one per multi handle and one per name its resolver looks up,
// are close-on-exec from the moment they exist: the pages' processes may be started by another thread at any
// moment, and one started before a pair was marked would hold it.
TEST(HttpClient, TheSocketPairsLibcurlMakesAreNeverInherited) {
    const std::vector<int> before = base::proc::held_descriptors();
    CURLM* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    std::vector<std::pair<int, int>> made;  // each new descriptor with its flags, read before anything else
    for (const int fd : base::proc::held_descriptors())
        if (std::ranges::find(before, fd) == before.end()) made.emplace_back(fd, ::fcntl(fd, F_GETFD));
    curl_multi_cleanup(multi);
    EXPECT_FALSE(made.empty()) << "libcurl made no socket pair to be woken through";
    for (const auto& [fd, flags] : made) EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << fd;
}

TEST(HttpClient, EndsARequestAtItsLimit) {
    Executor executor;
    executor.hold("/slow");
    const base::http::Client client{kLimit};

    auto response = client.send({.url = executor.api() + "/slow", .limit = 200ms});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Failure::Kind::timed_out);

    const base::http::Client short_client{200ms};
    auto again = short_client.send({.url = executor.api() + "/slow"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, Failure::Kind::timed_out);
}

TEST(HttpClient, IsCancelledFromAnotherThread) {
    Executor executor;
    executor.hold("/slow");
    const base::http::Client client{kLimit};
    std::stop_source stop;

    auto pending = std::async(std::launch::async, [&] {
        return client.send({.url = executor.api() + "/slow", .stop = stop.get_token()});
    });
    ASSERT_TRUE(executor.await_held(1));
    stop.request_stop();
    auto response = pending.get();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Failure::Kind::cancelled);

    // Asked to stop before it starts, it sends nothing.
    auto never = client.send({.url = executor.api() + "/other", .stop = stop.get_token()});
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().kind, Failure::Kind::cancelled);
    EXPECT_EQ(executor.requests().size(), 1u);
}

TEST(HttpClient, UsesNoProxyFromTheEnvironment) {
    Executor executor;
    const base::http::Client client{kLimit};
    const std::string nowhere = "http://127.0.0.1:9";
    test_support::ScopedEnv http{"http_proxy", nowhere};
    test_support::ScopedEnv upper{"HTTP_PROXY", nowhere};
    test_support::ScopedEnv all{"ALL_PROXY", nowhere};
    test_support::ScopedEnv none{"NO_PROXY", std::nullopt};

    auto response = client.send({.method = "POST", .url = executor.api() + "/direct", .body = ""});
    ASSERT_TRUE(response) << response.error().why;
    EXPECT_EQ(executor.requests().size(), 1u);
}

TEST(HttpClient, RefusesWhatItMustNotSend) {
    Executor executor;
    const base::http::Client client{kLimit};
    const std::string url = executor.api() + "/x";
    const base::http::Request requests[] = {
        {.url = url, .bearer = "tok\r\nX-Evil: 1"},
        {.url = url, .headers = {{"X-A", "b\nc"}}},
        {.url = url, .headers = {{"X A", "b"}}},
        {.url = url, .if_none_match = std::string{"a\0b", 3}},
        {.method = "GET /x", .url = url},
        {.url = url + "\r\nHost: elsewhere"},
        {.url = "file:///etc/passwd"},
        {.url = "not a url"},
    };
    for (const auto& request : requests) {
        auto response = client.send(request);
        ASSERT_FALSE(response) << request.url;
        EXPECT_EQ(response.error().kind, Failure::Kind::invalid)
            << request.url << ": " << response.error().why;
    }
    EXPECT_TRUE(executor.requests().empty());
}

TEST(HttpClient, TellsANoAnswerApart) {
    std::string api;
    {
        Executor gone;
        api = gone.api();
    }
    const base::http::Client client{kLimit};
    auto response = client.send({.url = api + "/x"});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Failure::Kind::no_answer);
    EXPECT_FALSE(response.error().why.empty());
}

TEST(HttpClient, ShowsTheHeadBeforeTheBody) {
    Executor executor;
    executor.answer(
        "POST", "/head",
        Reply{.status = 202, .body = "body", .content_type = "text/plain", .headers = {{"X-A", "1"}}});
    const base::http::Client client{kLimit};

    for (const bool go_on : {true, false}) {
        std::optional<base::http::Response> head;
        std::string body;
        auto response = client.send({.method = "POST",
                                     .url = executor.api() + "/head",
                                     .reader =
                                         [&](std::string_view piece) {
                                             EXPECT_TRUE(head) << "a piece of the body came before the head";
                                             body += piece;
                                             return true;
                                         },
                                     .on_head =
                                         [&](const base::http::Response& got) {
                                             head = got;
                                             return go_on;
                                         }});
        ASSERT_TRUE(head) << go_on;
        EXPECT_EQ(head->status, 202);
        EXPECT_EQ(head->header("x-a"), "1");
        EXPECT_EQ(head->header("content-type"), "text/plain");
        EXPECT_EQ(head->body, "");
        if (go_on) {
            ASSERT_TRUE(response) << response.error().why;
            EXPECT_EQ(response->status, 202);
            EXPECT_EQ(body, "body");
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, Failure::Kind::stopped);
            EXPECT_EQ(body, "");
        }
    }
}

TEST(HttpClient, ALoopbackOnlyRequestReachesOnlyThisComputer) {
    Executor v4;
    Executor v6{"::1"};
    const base::http::Client client{kLimit};

    // localhost is taken to 127.0.0.1 and then ::1, so it reaches a server on either.
    std::vector<std::string> reached = {v4.api(), "http://LOCALHOST:" + std::to_string(v4.port())};
    if (v6.port() > 0) {
        reached.push_back(v6.api());
        reached.push_back("http://localhost:" + std::to_string(v6.port()));
    }
    for (const auto& base : reached) {
        auto response = client.send({.url = base + "/here", .loopback_only = true});
        ASSERT_TRUE(response) << base << ": " << response.error().why;
        EXPECT_EQ(response->status, 404) << base;
    }

    const std::string elsewhere[] = {"http://127.0.0.2:" + std::to_string(v4.port()) + "/",
                                     "http://localhost.:" + std::to_string(v4.port()) + "/",
                                     "http://192.168.1.20/", "http://example.com/", "not a url"};
    for (const auto& url : elsewhere) {
        auto response = client.send({.url = url, .loopback_only = true});
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().kind, Failure::Kind::invalid) << url;
    }
    EXPECT_EQ(v4.requests().size(), 2u);
}

TEST(HttpClient, GivesUpOnAQuietServerWhateverItsWholeLimit) {
    Executor executor;
    executor.hold("/slow");
    const base::http::Client client{kLimit};

    auto response = client.send({.url = executor.api() + "/slow", .limit = 0ms, .quiet_limit = 200ms});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Failure::Kind::timed_out);
    EXPECT_EQ(response.error().why, "nothing arrived for 200 ms");
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAskedAndOnlyToHttps) {
    test_support::TempDir dir;
    test_support::HttpsServer secure{dir.path()};
    secure.serve("/there", {.length = 5});
    secure.redirect("/here", "/there", 302);
    Executor plain;
    plain.answer("GET", "/old", Reply{.status = 301, .body = "", .headers = {{"Location", "/new"}}});
    const base::http::Client client{kLimit};
    const base::http::Request asked{.url = secure.base() + "/here",
                                    .bearer = "tok",
                                    .headers = {{"X-Secret", "s"}},
                                    .https_redirects = 3,
                                    .authorities = secure.authority()};

    auto followed = client.send(asked);
    ASSERT_TRUE(followed) << followed.error().why;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "01234");
    const auto requests = secure.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    // Only the first request carries what the caller added.
    EXPECT_EQ(requests[1].path, "/there");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].header("X-Secret"), std::nullopt);

    auto not_asked = client.send({.url = secure.base() + "/here", .authorities = secure.authority()});
    ASSERT_TRUE(not_asked);
    EXPECT_EQ(not_asked->status, 302);

    auto plain_http = client.send({.url = plain.api() + "/old", .https_redirects = 3});
    ASSERT_TRUE(plain_http);
    EXPECT_EQ(plain_http->status, 301);
    EXPECT_EQ(plain.requests().size(), 1u);
}

TEST(HttpClient, AskedToKeepToItsServerFollowsNoRedirectToAnother) {
    test_support::TempDir dir;
    test_support::HttpsServer secure{dir.path()};
    secure.serve("/there", {.length = 5});
    secure.redirect("/here", "/there", 302);
    const std::string port = secure.base().substr(secure.base().rfind(':') + 1);
    const std::string other_port = port == "1" ? "2" : "1";
    secure.redirect("/to-another-host", secure.by_another_name() + "/there", 302);
    secure.redirect("/to-another-port", "https://127.0.0.1:" + other_port + "/there", 307);
    const base::http::Client client{kLimit};
    const auto asked = [&](const std::string& path, bool same_server) {
        return client.send({.url = secure.base() + path,
                            .https_redirects = 3,
                            .same_server = same_server,
                            .authorities = secure.authority()});
    };

    const auto on_its_own = asked("/here", true);
    ASSERT_TRUE(on_its_own) << on_its_own.error().why;
    EXPECT_EQ(on_its_own->body, "01234");
    for (const char* path : {"/to-another-host", "/to-another-port"}) {
        const auto kept = asked(path, true);
        ASSERT_TRUE(kept) << path << ": " << kept.error().why;
        EXPECT_TRUE(kept->status == 302 || kept->status == 307) << path;
        EXPECT_EQ(kept->body, "") << path;
    }
    // Unasked, another host of the server's is followed as ever.
    const auto followed = asked("/to-another-host", false);
    ASSERT_TRUE(followed) << followed.error().why;
    EXPECT_EQ(followed->body, "01234");
    std::vector<std::string> paths;
    for (const auto& request : secure.requests())
        paths.push_back(request.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/here", "/there", "/to-another-host", "/to-another-port",
                                               "/to-another-host", "/there"}));
}

}  // namespace
