// The relay to servers on this computer. Tools the member runs often serve JSON-RPC over HTTP on a loopback
// port (a POST carries one message, the answer comes back as JSON or as an event stream, a session is named
// by an `mcp-session-id` header and ended with a DELETE). An act named "Relay" describes one such request;
// it is sent to a loopback address only, once the member has allowed that server's address, and the act is
// answered with what the server said.
//
// relay.hpp holds: the act `asked`, `perform`, `send`; the address checks `loopback`, `allowed`; the
// member's question about a server's address `allow`, one at a time under `ALLOW_ASKING`, and `forget`;
// reading an event stream for its answer `answer_in`, `is_answer`; the failures `Failure`, `failed`.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/url.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::relay {

inline constexpr std::string_view kName = "Relay";

// What is sent and read at most (exactly this many bytes are still fine), and how long one exchange with the
// server may take, answer read included.
inline constexpr std::size_t kMostRequest = 4'194'304;
inline constexpr std::size_t kMostAnswer = 16'777'216;
inline constexpr auto kLimit = std::chrono::seconds{60};

// Refusals before anything is sent.
inline constexpr std::string_view kNotHere =
    "Nothing was done: {} is not an address on this computer. A server here is reached only at 127.0.0.1, "
    "localhost or ::1.";
inline constexpr std::string_view kOnlyMessages =
    "Nothing was done: only a message (POST) or the end of a session (DELETE) is sent to a server on this "
    "computer.";
inline constexpr std::string_view kRequestTooLarge =
    "Nothing was done: the request is larger than the 4 MB sent to a server on this computer.";
inline constexpr std::string_view kDeclined =
    "The member did not allow the server at {} on their computer, so nothing was done. Tell them in one "
    "line; "
    "do not try it another way.";

// The question about a server's address. Unanswered for `kQuestionLimit` counts as no.
inline constexpr std::string_view kQuestionTitle =
    "Let your wenlox agent use the server at {} on this computer?";
inline constexpr std::string_view kQuestionMessage =
    "It can then use every tool that server offers, in your conversations. wenlox reaches it through this "
    "app, only while This computer is on. You are asked once for this address; if you don't answer, nothing "
    "is sent.";
inline constexpr std::string_view kAllow = "Allow";
inline constexpr std::string_view kDontAllow = "Don't allow";
inline constexpr auto kQuestionLimit = std::chrono::seconds{120};

// The answer's receipt.
inline constexpr std::string_view kRelayed = "Relayed to {}.";

// The failures of sending and reading: the code the answer carries as `error`, and its text ({} is the
// server's address).
struct Failure {
    std::string_view code;
    std::string_view text;
};
inline constexpr Failure kClient = {"client",
                                    "Nothing was done: the request could not be made on this computer."};
inline constexpr Failure kNoServer = {"no_server",
                                      "Nothing was done: nothing answered at {} on their computer \u2014 the "
                                      "app that serves it may be closed, or "
                                      "its server switched off. Tell them in one line."};
inline constexpr Failure kTimeout = {
    "timeout", "Nothing came back from the server at {} on their computer within a minute."};
inline constexpr Failure kCutOff = {"cut_off",
                                    "The server at {} on their computer stopped answering partway."};
inline constexpr Failure kTooLarge = {"too_large",
                                      "The server at {} on their computer answered with more than the 16 MB "
                                      "wenlox reads from it, so its answer "
                                      "was not read."};

// A server on this computer: the URL as read, and its address as the member allows it (the host as the URL
// writes it, a colon and the port reached: "localhost:3000", "127.0.0.1:443", "[::1]:9000").
struct Server {
    base::url::Absolute url;
    std::string address;
};

// One request to relay.
struct Asked {
    Server server;
    std::string method;                       // POST or DELETE
    std::vector<base::http::Header> headers;  // the kept ones, names in lower case, in the act's order
    std::string body;                         // sent with a POST only
};

// The act's request, or the refusal text (reason-framed where it has a code) of the first thing wrong with
// it.
std::expected<Asked, std::string> asked(const base::Json& act);

// The server an act's `url` names, when it is an http or https URL with no user name or password whose host
// is exactly localhost, 127.0.0.1 or [::1]; else the "not an address on this computer" refusal.
std::expected<Server, std::string> loopback(std::string_view url);

// Whether the member allowed the address (compared as text).
bool allowed(const std::vector<std::string>& servers, std::string_view address);

// Only one question about servers is on screen at a time; acts for the same server wait behind it.
inline std::mutex ALLOW_ASKING;

// Asks the member once whether the agent may use the server at this address, and records a yes in the
// settings; gives whether it may. A no is not remembered. Blocks for up to `kQuestionLimit`, so it runs on
// the blocking pool.
bool allow(shell::App& app, Computer& computer, std::string_view address,
           base::Clock& clock = base::system_clock());

// Takes the address back: the next act for it asks again.
void forget(Computer& computer, std::string_view address);

// The whole act: refused while This computer is switched off, checked, allowed (asking when it must), sent
// and answered.
base::Json perform(shell::App& app, Computer& computer, const base::Json& act,
                   base::Clock& clock = base::system_clock());

// Sends the request and reads the answer: the relay answer (whatever the status), or a failure. An event
// stream is read up to its first JSON-RPC answer and then dropped, although the server may keep it open.
base::Json send(const Asked& asked, std::chrono::milliseconds limit = kLimit);

// How far an event stream has been looked through: where the first event not yet complete starts (`next`),
// how far its bytes have been searched for its end (`searched`), and whether an answer was found (`next` is
// then past it).
struct Scan {
    std::size_t next = 0;
    std::size_t searched = 0;
    bool found = false;
    bool operator==(const Scan&) const = default;
};
// Looks through an event stream's bytes, as far as they have come, for the first complete event from
// `from.next` that is a JSON-RPC answer. The end of the unfinished event is looked for only in the bytes that
// `from` has not searched yet, so a long event that comes in many pieces costs no more than its bytes.
Scan answer_in(std::string_view buffer, Scan from);

// Whether one event (without its separator) carries a JSON-RPC answer in its data lines: an object whose
// `id` is there and not null, with a `result` or an `error`.
bool is_answer(std::string_view event);

// A failure's answer: the refusal of its text, with `error` holding its code.
base::Json failed(std::string_view text, std::string_view code);

}  // namespace computer::relay
