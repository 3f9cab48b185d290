// The agent core's side of the service's executor API: the one client its requests go through, the headers
// they carry, the encoding of the identifiers in their paths, reading a refusal, and telling the service that
// a question about an act is on the member's screen.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace computer {

// Every request of the agent core is bounded by this whole (connecting, sending, waiting and reading), the
// long poll and the answers alike.
inline constexpr std::chrono::seconds kExecutorLimit{45};
inline constexpr std::chrono::seconds kAskingLimit{10};

// Names the program to the service; {} is the program's version.
inline constexpr std::string_view kExecutorHeader = "X-Wenlox-Executor";
inline constexpr std::string_view kExecutorAgent = "desktop/{}";

// Names the workspace a request is about.
inline constexpr std::string_view kWorkspaceHeader = "X-Workspace-Id";

// Where the long poll asks for acts, and what it names as this computer's platform (as the member's status
// does).
inline constexpr std::string_view kActsPath = "/api/executor/acts";
inline constexpr std::string_view kPlatform = "macos";

// A workspace file: fetched with GET within `kFileLimit`, put into the workspace with POST.
inline constexpr std::string_view kFilePath = "/api/executor/file";
inline constexpr std::chrono::seconds kFileLimit{120};
// The most one file put into the workspace may hold, which the texts call "100 MB"; exactly this is taken.
inline constexpr std::uint64_t kWorkspaceMost = 104'857'600;

// The most of a reply the agent core keeps from the service (the long poll's acts, what the answers, the
// questions and the stop request are answered with): acts are small. A larger reply ends its request as a
// failure (`Failure::Kind::too_large`), never as an empty reply.
inline constexpr std::size_t kMostReply = 8 * 1024 * 1024;

// The client the pull loop, every act's task and the hand-off tasks share, with `kExecutorLimit`. It keeps
// its connections to the service for the requests after.
const base::http::Client& executor_client();

// A request to the executor API: the pairing's API base followed by `path`, the pairing's token as the
// bearer token and the program named in `kExecutorHeader`.
base::http::Request executor_request(const Pairing& pairing, std::string_view version, std::string method,
                                     std::string_view path);

// Sends `body` as JSON with POST to the executor API's `path` (with `query`, and `limit` in place of the
// client's when given), once, keeping at most `kMostReply` of the reply; the outcome, which callers may
// ignore. Nothing is sent for a body that cannot be written as JSON (an `invalid` failure).
std::expected<base::http::Response, base::http::Failure> post_json(
    const base::http::Client& client, const Pairing& pairing, std::string_view version, std::string_view path,
    const base::Json& body, base::url::Pairs query = {},
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Percent-encoding byte by byte for an identifier inside a path (`call_id`): only A–Z, a–z, 0–9 and
// `-` `.` `_` `~` stay.
std::string urlencode(std::string_view text);

// The service's own words in an error body: the text at /error/message, trimmed, when it is a text with
// something in it; else `detail` by the same rule; else none.
std::optional<std::string> said(const base::Json& body);

// A response the caller found unsuccessful: its status and the service's words about it, when its body is
// JSON and holds some.
struct Refused {
    std::uint16_t status = 0;
    std::optional<std::string> words;
    bool operator==(const Refused&) const = default;
};
Refused refused(const base::http::Response& response);

// How the module that fetches a workspace file says that it did not come: the request could not be sent or
// no answer came in time; the service refused it with words ({} the words) or without ({} the status); the
// body was cut short.
struct FetchWords {
    std::string_view unreachable;
    std::string_view refused_with;
    std::string_view refused;
    std::string_view not_whole;
};

// Fetches the workspace file at `path` of the workspace (`GET kFilePath` with `path` and `reading` "true",
// within `kFileLimit`) and hands its body piece by piece to `reader`, so that it never has to be held whole.
// Nothing when it came whole; else the refusal in `words` (a reader that stopped the transfer counts as a
// body cut short: its caller knows better why it stopped). A refusal's body goes to no reader.
std::optional<std::string> fetch_file(const base::http::Client& client, const Pairing& pairing,
                                      std::string_view version, std::string_view path,
                                      std::string_view workspace, base::http::Reader reader,
                                      const FetchWords& words);

// Tells the service that a question about this act is on the member's screen (`asking`: its text) or has
// gone (none). Nothing is sent for an act without a `call_id` and a `nonce` text; the outcome is not looked
// at.
void asked_there(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                 const base::Json& act, std::optional<std::string_view> asking);

}  // namespace computer
