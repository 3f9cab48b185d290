#include "computer/core/executor.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/url.hpp"

namespace computer {
namespace {

using base::Json;

// A text with something in it other than white space, trimmed.
std::optional<std::string> words_in(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    const auto trimmed = base::text::trim(found->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The most of a refusal's body that is read for the service's words.
constexpr std::size_t kMostRefusal = 64 * 1024;

}  // namespace

const base::http::Client& executor_client() {
    static const base::http::Client client{kExecutorLimit};
    return client;
}

base::http::Request executor_request(const Pairing& pairing, std::string_view version, std::string method,
                                     std::string_view path) {
    return {.method = std::move(method),
            .url = pairing.api + std::string(path),
            .bearer = pairing.token,
            .headers = {{std::string(kExecutorHeader), fmt::format(fmt::runtime(kExecutorAgent), version)}}};
}

std::expected<base::http::Response, base::http::Failure> post_json(
    const base::http::Client& client, const Pairing& pairing, std::string_view version, std::string_view path,
    const Json& body, base::url::Pairs query, std::optional<std::chrono::milliseconds> limit) {
    auto text = base::json::compact(body);
    if (!text) return std::unexpected(base::http::Failure{base::http::Failure::Kind::invalid, text.error()});
    auto request = executor_request(pairing, version, "POST", path);
    request.query = std::move(query);
    request.body = std::move(*text);
    request.content_type = base::http::kJson;
    request.limit = limit;
    request.most = kMostReply;
    return client.send(request);
}

std::string urlencode(std::string_view text) {
    return base::url::percent(text);
}

std::optional<std::string> said(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    if (const auto error = body.find("error"); error != body.end())
        if (auto words = words_in(*error, "message")) return words;
    return words_in(body, "detail");
}

Refused refused(const base::http::Response& response) {
    auto body = base::json::parse(response.body);
    return {response.status, body ? said(*body) : std::nullopt};
}

std::optional<std::string> fetch_file(const base::http::Client& client, const Pairing& pairing,
                                      std::string_view version, std::string_view path,
                                      std::string_view workspace, base::http::Reader reader,
                                      const FetchWords& words) {
    auto request = executor_request(pairing, version, "GET", kFilePath);
    request.query = {{"path", std::string(path)}, {"reading", "true"}};
    request.headers.push_back({std::string(kWorkspaceHeader), std::string(workspace)});
    request.limit = kFileLimit;
    bool headed = false;
    bool whole = false;
    std::string refusal;
    request.on_head = [&](const base::http::Response& head) {
        headed = true;
        whole = head.success();
        return true;
    };
    request.reader = [&](std::string_view piece) {
        if (whole) return reader(piece);
        refusal.append(piece.substr(0, kMostRefusal - std::min(kMostRefusal, refusal.size())));
        return true;
    };

    auto response = client.send(request);
    // Once the head has come, a failure can only have cut the body short.
    if (!response) return std::string(headed ? words.not_whole : words.unreachable);
    if (!response->success()) {
        response->body = std::move(refusal);
        const Refused refusal_read = refused(*response);
        if (refusal_read.words) return fmt::format(fmt::runtime(words.refused_with), *refusal_read.words);
        return fmt::format(fmt::runtime(words.refused), refusal_read.status);
    }
    return std::nullopt;
}

void asked_there(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                 const Json& act, std::optional<std::string_view> asking) {
    const std::string call_id = base::json::text_at(act, "call_id");
    const std::string nonce = base::json::text_at(act, "nonce");
    if (call_id.empty() || nonce.empty()) return;

    Json body = Json::object();
    body["asking"] = asking ? Json(*asking) : Json(nullptr);
    (void)post_json(client, pairing, version, "/api/executor/acts/" + urlencode(call_id) + "/asking", body,
                    {{"nonce", nonce}}, kAskingLimit);
}

}  // namespace computer
