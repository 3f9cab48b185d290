// The one HTTP client, over libcurl. Requests are blocking calls that any thread may make at the same time;
// each can be cancelled from another thread through its stop token. Proxy settings of the environment are
// never used, redirects are followed only when a request asks for it and only to https addresses (a bearer
// token goes only where it was addressed), and only http and https are spoken.
//
// Here: `Client::send` of a `Request`, which may take its body piece by piece (`Reader`, `into_file`, and
// `caught_up` to hand gathered pieces on while more is awaited), see the response's head first (`on_head`),
// keep no more of the body than a bound (`most`), reach only this computer (`loopback_only`), send its own
// body from a file (`body_file`), tell how far it got (`progress`, `Transferred`) and, for long transfers,
// give up on a quiet server, follow redirects to https addresses (or to the same server alone) and trust a
// given authority. A client reuses its connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/url.hpp"

namespace base::http {

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

inline constexpr std::string_view kJson = "application/json";
inline constexpr std::string_view kOctets = "application/octet-stream";

// A piece of a response body as it arrives; false ends the transfer there (the request then fails with
// `Failure::Kind::stopped`).
using Reader = std::function<bool(std::string_view piece)>;

struct Response;

// The head of the final response (its status and headers, no body) as soon as it has come, before any of the
// body; false ends the transfer there (the request then fails with `Failure::Kind::stopped`).
using HeadReader = std::function<bool(const Response& head)>;

// How far a request has come: the bytes of its body sent and of the response's body received, each beside
// the whole when it is known (zero when not).
struct Transferred {
    std::uint64_t sent = 0;
    std::uint64_t to_send = 0;
    std::uint64_t received = 0;
    std::uint64_t to_receive = 0;
    bool operator==(const Transferred&) const = default;
};
using Progress = std::function<void(const Transferred&)>;

struct Request {
    std::string method = "GET";
    // Absolute, with scheme and host; the query below is appended to it.
    std::string url;
    // Written as a form query, in this order.
    url::Pairs query = {};
    // Sent as `Authorization: Bearer <token>`.
    std::optional<std::string> bearer = std::nullopt;
    std::vector<Header> headers = {};
    // Sent as it stands; `content_type` names it (none is sent when it is empty).
    std::optional<std::string> body = std::nullopt;
    std::string content_type = {};
    // The body read from this regular file as it is sent, in place of `body`: a file of any size is sent
    // without being held in memory. A file that cannot be opened fails the request as `invalid`.
    std::optional<std::filesystem::path> body_file = std::nullopt;
    // Conditional requests on entity tags: `If-None-Match` (a 304 when the resource still has this tag) and
    // `If-Match` (a 412 when it no longer has it).
    std::optional<std::string> if_none_match = std::nullopt;
    std::optional<std::string> if_match = std::nullopt;
    // This request's limit in place of the client's.
    std::optional<std::chrono::milliseconds> limit = std::nullopt;
    // Ends the request as soon as stop is requested.
    std::stop_token stop = {};
    // Takes the body piece by piece instead of keeping it in the response (see `into_file`).
    Reader reader = nullptr;
    // Told, on the requesting thread, each time the reader has had every piece that came so far and the
    // transfer is about to wait for more: a reader that gathers pieces into larger writes hands them on here
    // (the pieces come at most 16 KiB at a time). False ends the transfer as the reader's false does.
    std::function<bool()> caught_up = nullptr;
    // The most of the body kept in the response (exactly this many bytes are still kept); past it the
    // transfer ends as `Failure::Kind::too_large`. None keeps any body whole. A reader bounds what it takes
    // itself.
    std::optional<std::size_t> most = std::nullopt;

    // Sees the head before the body comes, so a reader can take the body as the head says (an event stream
    // is read up to the message it waits for, then dropped).
    HeadReader on_head = nullptr;
    // Told, on the requesting thread, each time more of either body has gone or come.
    Progress progress = nullptr;
    // Reaches only this computer, whatever the system's name lookup says: the host must be localhost,
    // 127.0.0.1 or [::1] (anything else is `Failure::Kind::invalid`), and localhost is taken to 127.0.0.1
    // and then ::1 alone, without asking the system's resolver.
    bool loopback_only = false;

    // What a long download needs besides.
    // The longest connecting (the TLS handshake included) may take; only the request's limit when not given.
    std::optional<std::chrono::milliseconds> connect_limit = std::nullopt;
    // The longest the exchange may go without a byte moving: sending the body, waiting for the head, or for
    // the next piece of the response's body. A quiet connection then fails as `timed_out`, however long the
    // request may run as a whole.
    std::optional<std::chrono::milliseconds> quiet_limit = std::nullopt;
    // A GET follows at most this many redirects, and only to https addresses; another redirect comes back as
    // the response it is (and is the head the head reader sees). The request sent to the new address is a
    // bare GET: no bearer token, no headers of this one go with it. Each request sent has the whole limit.
    int https_redirects = 0;
    // Redirects are followed only to the server the address names (its host and the port it reaches): one
    // to another comes back as the response it is, for a caller whose answer vouches for where it came from.
    bool same_server = false;
    // Certificate authorities trusted in place of the system's (a PEM file): a test's own server.
    std::optional<std::filesystem::path> authorities = std::nullopt;
};

struct Response {
    std::uint16_t status = 0;
    // The final response's headers in the order they came (those of an interim 100 Continue are dropped).
    std::vector<Header> headers;
    // Empty when a reader took the body.
    std::string body;

    // The value of the first header of this name, compared without regard to ASCII letter case.
    std::optional<std::string_view> header(std::string_view name) const;
    bool success() const { return status >= 200 && status <= 299; }
};

struct Failure {
    enum class Kind {
        invalid,    // the request itself cannot be sent (a line break in a header, a bad URL, …)
        no_answer,  // the host could not be resolved or reached
        timed_out,  // the limit passed first
        cancelled,  // stop was requested
        stopped,    // the reader or the head reader ended the transfer
        broken,     // the exchange failed part-way: refused or reset before the head, or the body cut short
        too_large,  // the body to be kept is larger than the request's `most`
    };
    Kind kind = Kind::broken;
    std::string why;
};

// A client keeps the connections its requests opened and sends later requests to the same server over them,
// so that a second request spares the connecting and the TLS handshake. Each connection serves one request
// at a time: requests made at once from several threads go over connections of their own, and those left
// idle afterwards are kept up to `kMostIdle` (copies of a client share them). A connection whose request
// failed or was cancelled is closed, never reused.
// Told on the calling thread as each request is about to be sent and waited for: the act bound (the agent's
// core) lets an act that waits on the network give up its place meanwhile. Nothing until it is filled.
extern Hook<void()> waiting_on_network;

class Client {
public:
    // The most sets of idle connections kept between requests; the rest are closed.
    static constexpr std::size_t kMostIdle = 2;

    // `limit` bounds each whole request: connecting, sending, waiting and reading the body together. Zero
    // means no limit.
    explicit Client(std::chrono::milliseconds limit);

    std::expected<Response, Failure> send(const Request& request) const;

    std::chrono::milliseconds limit() const { return limit_; }

    // The connections kept between requests (only http.cpp looks inside).
    struct Kept;

private:
    // One request and its response; a redirect to follow is given in `follow_to` (when it is asked for)
    // instead. Only the first request of a chain carries what the caller added to it.
    std::expected<Response, Failure> exchange(const Request& request, const std::string& url, bool first,
                                              std::optional<std::string>* follow_to) const;

    std::chrono::milliseconds limit_;
    std::shared_ptr<Kept> kept_;
};

// A reader that writes every piece whole to an open file descriptor; it stops the transfer when a write
// fails, and keeps the system's error number in `*failed` when it is given.
Reader into_file(int fd, int* failed = nullptr);

}  // namespace base::http
