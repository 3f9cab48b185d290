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
        (void)post_json(client, pairing, version, kStopPath, stop_request(pairing.api, nonce).body);
    });
}

}  // namespace computer
