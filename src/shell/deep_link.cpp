#include "shell/deep_link.hpp"

#include <atomic>
#include <utility>

#include "base/text.hpp"
#include "base/url.hpp"
#include "shell/builder.hpp"

namespace shell {

DeepLinks::DeepLinks(std::string scheme) : scheme_(base::text::ascii_lower(scheme)) {}

std::vector<std::string> DeepLinks::among(std::span<const std::string> arguments) const {
    std::vector<std::string> links;
    if (scheme_.empty()) return links;
    for (const auto& argument : arguments) {
        const auto read = base::url::parse(argument);
        if (read && read->scheme == scheme_) links.push_back(argument);
    }
    return links;
}

void DeepLinks::open(App& app, std::vector<std::string> links) {
    if (links.empty()) return;
    {
        std::lock_guard hold{mutex_};
        current_ = links;
    }
    std::string payload = base::Json(links).dump();
    app.run_on_main([&app, payload = std::move(payload)] { (void)app.raise(kNewUrlEvent, payload); });
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
    std::lock_guard hold{mutex_};
    return current_;
}

Module DeepLinks::module() {
    return [this](std::string_view command, Call& call) {
        if (command != "get_current") return false;
        const auto links = current();
        (void)call.answer.ok(links ? base::Json(*links) : base::Json(nullptr));
        return true;
    };
}

Module event_module(App& app) {
    return
        [&app, next = std::make_shared<std::atomic<std::uint64_t>>(0)](std::string_view command, Call& call) {
            const auto* arguments = std::get_if<base::Json>(&call.arguments);
            const auto event = [&]() -> std::optional<std::string> {
                if (!arguments || !arguments->is_object() || !arguments->contains("event") ||
                    !(*arguments)["event"].is_string())
                    return std::nullopt;
                return (*arguments)["event"].get<std::string>();
            };
            if (command == "listen") {
                // The pages' listeners live in the pages; the id lets them remove one again.
                (void)call.answer.ok(base::Json(++*next));
                return true;
            }
            if (command == "unlisten") {
                (void)call.answer.ok(base::Json(nullptr));
                return true;
            }
            if (command == "emit" || command == "emit_to") {
                const auto name = event();
                if (!name) {
                    (void)call.answer.fail("an event needs a name");
                    return true;
                }
                base::Json payload =
                    arguments->contains("payload") ? (*arguments)["payload"] : base::Json(nullptr);
                auto sent = app.emit(*name, std::move(payload));
                if (sent)
                    (void)call.answer.ok(base::Json(nullptr));
                else
                    (void)call.answer.fail(sent.error());
                return true;
            }
            return false;
        };
}

}  // namespace shell
