// A loopback executor: an HTTP server on 127.0.0.1 (or ::1) that plays the service's executor API for tests
// and benchmarks. It hands out acts on the long poll, answers everything else as the test tells it (200 and
// an empty object by default), and records every request as it arrived. An answer may end cut short or stay
// open, so it also plays a server on this computer for the relay.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace test_support {

struct Recorded {
    std::string method;
    std::string path;   // as sent, still percent-encoded
    std::string query;  // as sent, without the `?`
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The port the request came from: the same for requests that came over one connection.
    int peer = 0;

    // The first header of the name, compared without regard to letter case.
    std::optional<std::string> header(std::string_view name) const;
    // The query's pairs, decoded, in their order.
    std::vector<std::pair<std::string, std::string>> pairs() const;
};

struct Reply {
    // How the answer ends after its body.
    enum class Ending {
        whole,  // with its length announced, as usual
        cut,    // the whole length is announced, but the connection closes after the first half of the body
        open,   // sent without a length, the answer then stays open until `release` (or the server's end)
    };

    int status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};
    Ending ending = Ending::whole;
    // The body read from this file as it goes out, in place of `body`: a large answer is never held whole.
    std::optional<std::filesystem::path> file = std::nullopt;
    // The body sent one byte at a time, this long apart: a slow server that never falls quiet for longer.
    std::optional<std::chrono::milliseconds> trickle = std::nullopt;
};

class Executor {
public:
    // The path of the long poll; its default reply hands out the acts given to `hand_out`, once.
    static constexpr std::string_view kActs = "/api/executor/acts";

    // Whether a connection serves one request and is closed (the default: a client that keeps connections
    // would otherwise hold the server's end open for seconds after a test), or is kept for the next one.
    enum class Connections { closed, kept };

    // Listens on a free port of `host` (127.0.0.1, or ::1 to be reached at [::1]).
    explicit Executor(std::string host = "127.0.0.1", Connections connections = Connections::closed);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // The API base to put in a pairing: "http://127.0.0.1:<port>".
    std::string api() const;
    // The port it listens on; negative when it could not listen on its host.
    int port() const;

    // Acts for the next poll, which answers {"acts": [...]}; later polls answer no acts.
    void hand_out(base::Json acts);

    // How requests of a method to an exact path (still percent-encoded) are answered from now on.
    void answer(std::string method, std::string path, Reply reply);
    void answer(std::string method, std::string path, std::function<Reply(const Recorded&)> replies);

    // Requests to the path wait, without an answer, until `release` (or the server's end); so do answers
    // that end `open`, after their body.
    void hold(std::string path);
    void release();

    std::vector<Recorded> requests() const;
    // Waits (at most ten seconds of real time) until at least `count` requests have arrived.
    bool await_requests(std::size_t count) const;
    // Waits the same way until at least `count` requests are being held.
    bool await_held(std::size_t count) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace test_support
