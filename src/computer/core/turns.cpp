#include "computer/core/turns.hpp"

#include "base/http.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/tasks.hpp"

namespace computer {

StopRequest stop_request(std::string_view api, std::string_view nonce) {
    base::Json body = base::Json::object();
    body["nonce"] = nonce;
    return {std::string(api) + std::string(kStopPath), std::move(body)};
}

void stop_turn(Computer& computer, std::string_view version, std::string_view nonce) {
    auto pairing = computer.snapshot().pairing;
    if (!pairing) return;
    tasks::start([pairing = std::move(*pairing), version = std::string(version), nonce = std::string(nonce)] {
        const base::http::Client client{kStopLimit};
        auto [url, body] = stop_request(pairing.api, nonce);
        auto request = executor_request(pairing, version, "POST", kStopPath);
        request.url = std::move(url);
        auto text = base::json::compact(body);
        if (!text) return;
        request.body = std::move(*text);
        request.content_type = base::http::kJson;
        (void)client.send(request);
    });
}

}  // namespace computer
