#include "shell/bridge.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "wenlox/build.hpp"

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

bool app_module(std::string_view command, Call& call) {
    if (command != "version") return false;
    call.answer.ok(base::Json(build::kVersion));
    return true;
}

Bridge::Bridge(std::shared_ptr<const acl::Table> table) : table_(std::move(table)) {
    modules_.emplace("app", app_module);
}

void Bridge::add_module(std::string name, Module module) {
    std::lock_guard hold{mutex_};
    modules_.insert_or_assign(std::move(name), std::move(module));
}

void Bridge::handle(Handler handler) {
    std::lock_guard hold{mutex_};
    handler_ = std::move(handler);
}

Handler Bridge::handler() const {
    std::lock_guard hold{mutex_};
    return handler_;
}

void Bridge::deliver(Call call) const {
    // Without a table nothing is allowed.
    static const acl::Table none{{}, {}, true};
    const acl::Caller caller{call.window, call.webview, call.page};
    if (auto refused = acl::decide(table_ ? *table_ : none, call.command, caller)) {
        call.answer.fail(std::move(*refused));
        return;
    }
    const std::string_view command = call.command;
    if (!command.starts_with(acl::kPluginPrefix)) {
        shell::deliver(handler(), std::move(call));
        return;
    }
    // `plugin:` the module's name, a bar, and the module's own command.
    const std::string_view rest = command.substr(acl::kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    const std::string name{bar == std::string_view::npos ? rest : rest.substr(0, bar)};
    const std::string own{bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1)};
    Module module;
    {
        std::lock_guard hold{mutex_};
        if (const auto found = modules_.find(name); found != modules_.end()) module = found->second;
    }
    if (bar != std::string_view::npos && module && module(own, call)) return;
    call.answer.fail(fmt::format(fmt::runtime(kNotFound), own));
}

}  // namespace shell
