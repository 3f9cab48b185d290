// Asking the service to stop a turn: what the working frame's Stop button sends once the frame has ended the
// turn on this side. Best effort: nothing is sent without a pairing, and the outcome is not looked at.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace computer {

class Computer;

inline constexpr std::string_view kStopPath = "/api/executor/stop";
// A stop request has its own client with this limit, apart from the long poll's.
inline constexpr std::chrono::seconds kStopLimit{15};

struct StopRequest {
    std::string url;  // the API base followed by kStopPath, nothing encoded
    base::Json body;  // {"nonce": …}
};
StopRequest stop_request(std::string_view api, std::string_view nonce);

// Sends the stop request for the turn `nonce` in a task of its own and returns at once; nothing when This
// computer is not paired.
void stop_turn(Computer& computer, std::string_view version, std::string_view nonce);

}  // namespace computer
