// The page-command bridge: how a page's call reaches the program's one command handler and how its answer
// goes back. The framework admits a call, hands it to the handler on the main thread, and fails it with
// `kNotFound` when the handler leaves it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"

namespace shell {

// The framework's words for a call that no handler took; {} is the command.
inline constexpr std::string_view kNotFound = "Command {} not found";
// What a caller hears when a call's answer channel ends without an answer (a handler that forgot it).
inline constexpr std::string_view kUnanswered = "Command {} ended without an answer";

// A call's body when the page sent raw bytes instead of an argument object.
struct Bytes {
    std::string data;
};

// An answer or the failure text the page's call fails with.
using Reply = std::expected<base::Json, std::string>;

// The channel a call is answered on, exactly once: the first answer goes to the page, later ones are dropped.
// Copies share the channel; when the last copy ends unanswered the call fails with `kUnanswered`.
class Answer {
public:
    using Deliver = std::function<void(Reply reply)>;

    Answer(std::string command, Deliver deliver);

    // False when the call was answered before.
    bool ok(base::Json value) const;
    bool fail(std::string text) const;
    bool answered() const;

private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

struct Call {
    std::string command;
    std::variant<base::Json, Bytes> arguments;  // the argument object as the page sent it, or bytes
    std::string window;                         // the calling window's label
    Answer answer;
};

// The program's command handler: whether it took the call, and so will answer it (perhaps later, from a task
// of its own).
using Handler = std::function<bool(Call& call)>;

// Hands a call to the handler, failing it with `kNotFound` when the handler does not take it (or there is
// none).
void deliver(const Handler& handler, Call call);

}  // namespace shell
