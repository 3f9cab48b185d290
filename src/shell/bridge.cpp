#include "shell/bridge.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace shell {

struct Answer::Channel {
    Channel(std::string command, Deliver deliver)
        : command(std::move(command)), deliver(std::move(deliver)) {}
    ~Channel() {
        if (!answered && deliver) deliver(std::unexpected(fmt::format(fmt::runtime(kUnanswered), command)));
    }

    // Whether this reply is the first; the reply itself is handed over outside the lock.
    bool take() {
        std::lock_guard hold{mutex};
        return !std::exchange(answered, true);
    }

    const std::string command;
    const Deliver deliver;
    mutable std::mutex mutex;
    bool answered = false;
};

Answer::Answer(std::string command, Deliver deliver)
    : channel_(std::make_shared<Channel>(std::move(command), std::move(deliver))) {}

bool Answer::ok(base::Json value) const {
    if (!channel_->take()) return false;
    if (channel_->deliver) channel_->deliver(std::move(value));
    return true;
}

bool Answer::fail(std::string text) const {
    if (!channel_->take()) return false;
    if (channel_->deliver) channel_->deliver(std::unexpected(std::move(text)));
    return true;
}

bool Answer::answered() const {
    std::lock_guard hold{channel_->mutex};
    return channel_->answered;
}

void deliver(const Handler& handler, Call call) {
    if (handler && handler(call)) return;
    call.answer.fail(fmt::format(fmt::runtime(kNotFound), call.command));
}

}  // namespace shell
