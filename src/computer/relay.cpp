#include "computer/relay.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"

namespace computer::relay {
namespace {

using base::Json;

// Only what a session with such a server needs; cookies, credentials and the rest stay with the agent.
constexpr std::array<std::string_view, 4> kKeptHeaders = {"accept", "content-type", "mcp-session-id",
                                                          "mcp-protocol-version"};

constexpr std::string_view kEventStream = "text/event-stream";
constexpr std::string_view kData = "data:";

std::string filled(std::string_view text, std::string_view address) {
    return fmt::format(fmt::runtime(text), address);
}

Json answer_of(const Failure& failure, std::string_view address) {
    return failed(filled(failure.text, address), failure.code);
}

// Printable ASCII, with tabs where they are let in: nothing that could end a header line or be misread.
bool printable(std::string_view value, bool tabs = false) {
    return std::ranges::all_of(value,
                               [tabs](char c) { return (c >= 0x20 && c <= 0x7e) || (tabs && c == '\t'); });
}

std::vector<base::http::Header> kept(const Json& headers) {
    std::vector<base::http::Header> kept;
    if (!headers.is_object()) return kept;
    for (const auto& [name, value] : headers.items()) {
        std::string lower = base::text::ascii_lower(name);
        if (std::ranges::find(kKeptHeaders, lower) == kKeptHeaders.end() || !value.is_string()) continue;
        const auto& text = value.get_ref<const std::string&>();
        if (printable(text)) kept.push_back({std::move(lower), text});
    }
    return kept;
}

// A header of the server's answer as the answer shows it: empty when missing or not printable ASCII and tabs.
std::string shown(const base::http::Response& answer, std::string_view name) {
    const auto value = answer.header(name);
    return value && printable(*value, true) ? std::string{*value} : std::string{};
}

// Where the event that starts at `start` ends: the line feed that begins its separator, and the first byte
// after the separator (a second line feed, or a carriage return and a line feed). The separator is looked
// for from `from` on: the bytes before it are known to hold none.
struct End {
    std::size_t at;
    std::size_t after;
};
std::optional<End> end_of_event(std::string_view buffer, std::size_t start, std::size_t from) {
    for (std::size_t feed = buffer.find('\n', std::max(start, from)); feed != std::string_view::npos;
         feed = buffer.find('\n', feed + 1)) {
        const std::string_view rest = buffer.substr(feed + 1);
        if (rest.starts_with('\n')) return End{feed, feed + 2};
        if (rest.starts_with("\r\n")) return End{feed, feed + 3};
    }
    return std::nullopt;
}

}  // namespace

std::expected<Server, std::string> loopback(std::string_view url) {
    const auto parsed = base::url::parse(base::text::trim(url));
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->user ||
        parsed->password || !base::url::loopback(parsed->host) || !parsed->reached_port)
        return std::unexpected(acts::why("no_means", filled(kNotHere, url)));
    std::string address = parsed->host + ":" + std::to_string(*parsed->reached_port);
    return Server{std::move(*parsed), std::move(address)};
}

std::expected<Asked, std::string> asked(const Json& act) {
    static const Json kNone = Json::object();
    const auto found = act.is_object() ? act.find("arguments") : act.end();
    const Json& arguments = found != act.end() && found->is_object() ? *found : kNone;

    auto server = loopback(base::json::text_at(arguments, "url"));
    if (!server) return std::unexpected(std::move(server.error()));
    const std::string method = base::text::ascii_lower(base::json::text_at(arguments, "method"));
    if (method != "post" && method != "delete") return std::unexpected(acts::why("no_means", kOnlyMessages));
    const auto headers = arguments.find("headers");
    Asked request{.server = std::move(*server),
                  .method = method == "post" ? "POST" : "DELETE",
                  .headers = headers != arguments.end() ? kept(*headers) : std::vector<base::http::Header>{},
                  .body = base::json::text_at(arguments, "body")};
    if (request.body.size() > kMostRequest) return std::unexpected(std::string{kRequestTooLarge});
    return request;
}

bool allowed(const std::vector<std::string>& servers, std::string_view address) {
    return std::ranges::find(servers, address) != servers.end();
}

bool allow(shell::App& app, Computer& computer, std::string_view address, base::Clock& clock) {
    return one_at_a_time(
        ALLOW_ASKING, [&] { return allowed(computer.snapshot().servers, address); },
        [&] {
            if (!ask(app, filled(kQuestionTitle, address), kQuestionMessage, kAllow, kDontAllow,
                     kQuestionLimit, clock))
                return false;
            computer.update([&](Config& config) { changes::allow_server(config, address); });
            return true;
        });
}

void forget(Computer& computer, std::string_view address) {
    computer.update([&](Config& config) { changes::forget_server(config, address); });
}

Json perform(shell::App& app, Computer& computer, const Json& act, base::Clock& clock) {
    if (!computer.enabled()) return acts::switched_off();
    const auto request = asked(act);
    if (!request) return acts::fail(request.error());
    const std::string& address = request->server.address;
    if (!allowed(computer.snapshot().servers, address)) {
        const auto yes = base::blocking().run([&] { return allow(app, computer, address, clock); });
        if (!yes || !*yes) {
            Json answer = acts::fail(acts::why("declined", filled(kDeclined, address)));
            answer["record"]["subject"] = address;
            return answer;
        }
    }
    return send(*request);
}

Json send(const Asked& asked, std::chrono::milliseconds limit) {
    const std::string& address = asked.server.address;
    // What the transfer's callbacks fill.
    std::optional<base::http::Response> head;
    bool stream = false;
    std::string buffer;
    Scan scanned;
    bool answered = false;
    bool too_large = false;

    base::http::Request request{
        .method = asked.method, .url = asked.server.url.text, .headers = asked.headers};
    // Sent as the agent gave it: no content type of the client's own.
    if (asked.method == "POST") request.body = asked.body;
    request.on_head = [&](const base::http::Response& got) {
        head = got;
        stream = base::text::ascii_lower(shown(got, "content-type")).starts_with(kEventStream);
        return true;
    };
    request.reader = [&](std::string_view piece) {
        if (piece.size() > kMostAnswer - buffer.size()) {
            too_large = true;
            return false;
        }
        buffer.append(piece);
        // Every separator ends in a line feed, so only a piece holding one can complete an event.
        if (!stream || piece.find('\n') == std::string_view::npos) return true;
        scanned = answer_in(buffer, scanned);
        answered = scanned.found;
        return !answered;
    };
    request.loopback_only = true;

    const base::http::Client client{limit};
    const auto response = client.send(request);
    if (too_large) return answer_of(kTooLarge, address);
    // An event stream that gave its answer was ended here on purpose; every other end before the body's is a
    // failure, told apart by when it came.
    if (!response && !answered) {
        using Kind = base::http::Failure::Kind;
        const Kind kind = response.error().kind;
        if (kind == Kind::invalid) return answer_of(kClient, address);
        if (kind == Kind::timed_out) return answer_of(kTimeout, address);
        return answer_of(head ? kCutOff : kNoServer, address);
    }

    const base::http::Response& got = response ? *response : *head;
    Json answer = acts::ok(filled(kRelayed, address));
    answer["status"] = got.status;
    answer["content_type"] = shown(got, "content-type");
    answer["mcp_session_id"] = shown(got, "mcp-session-id");
    answer["body"] = base::text::lossy(buffer);
    return answer;
}

Scan answer_in(std::string_view buffer, Scan from) {
    std::size_t start = from.next;
    std::size_t searched = std::max(from.searched, start);
    while (start + 2 <= buffer.size()) {
        const auto end = end_of_event(buffer, start, searched);
        if (!end) break;
        if (is_answer(buffer.substr(start, end->at - start)))
            return {.next = end->after, .searched = end->after, .found = true};
        start = searched = end->after;
    }
    // A separator's first byte or two may be the last bytes come: they are looked at again with the next.
    return {.next = start, .searched = std::max(start, buffer.size() >= 2 ? buffer.size() - 2 : 0)};
}

bool is_answer(std::string_view event) {
    const std::string text = base::text::lossy(event);
    std::string data;
    bool any = false;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t feed = std::min(text.find('\n', at), text.size());
        std::string_view line = std::string_view{text}.substr(at, feed - at);
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        at = feed + 1;
        if (!line.starts_with(kData)) continue;
        line.remove_prefix(kData.size());
        if (line.starts_with(' ')) line.remove_prefix(1);
        if (any) data += '\n';
        data.append(line);
        any = true;
    }
    if (!any) return false;
    const auto value = base::json::parse(data);
    if (!value || !value->is_object()) return false;
    const auto id = value->find("id");
    return id != value->end() && !id->is_null() && (value->contains("result") || value->contains("error"));
}

Json failed(std::string_view text, std::string_view code) {
    Json answer = acts::fail(text);
    answer["error"] = code;
    return answer;
}

}  // namespace computer::relay
