#include "shell/display.hpp"

#include <utility>

namespace shell {

namespace {

// Bytes come as an array of whole numbers 0 to 255.
std::optional<Bytes> bytes_of(const base::Json& value) {
    if (!value.is_array()) return std::nullopt;
    Bytes bytes;
    bytes.data.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_number_unsigned()) return std::nullopt;
        const auto byte = item.get<std::uint64_t>();
        if (byte > 255) return std::nullopt;
        bytes.data.push_back(static_cast<char>(byte));
    }
    return bytes;
}

}  // namespace

std::expected<Call, std::string> page_call(std::string_view text, std::string window, std::string page,
                                           Answer::Deliver deliver) {
    if (text.size() > kMessageBound) return std::unexpected(std::string(kMessageTooLong));
    auto parsed = base::json::parse(text);
    if (!parsed || !parsed->is_object()) return std::unexpected(std::string(kMessageGarbled));
    const auto command = parsed->find("cmd");
    if (command == parsed->end() || !command->is_string() || command->get<std::string>().empty())
        return std::unexpected(std::string(kMessageGarbled));
    std::variant<base::Json, Bytes> arguments = base::Json::object();
    if (const auto given = parsed->find("args"); given != parsed->end()) {
        if (given->is_object())
            arguments = *given;
        else if (auto bytes = bytes_of(*given))
            arguments = std::move(*bytes);
        else
            return std::unexpected(std::string(kMessageGarbled));
    }
    std::string name = command->get<std::string>();
    return Call{.command = name,
                .arguments = std::move(arguments),
                .window = window,
                .answer = Answer(name, std::move(deliver)),
                .webview = std::move(window),
                .page = std::move(page)};
}

std::string event_script(std::string_view event, const base::Json& payload) {
    base::Json sent = base::Json::object();
    sent["event"] = std::string(event);
    sent["payload"] = payload;
    const auto text = base::json::compact(sent).value_or("{}");
    return "window.__wenloxEmit && window.__wenloxEmit(" +
           base::json::compact(base::Json(text)).value_or("\"\"") + ");";
}

}  // namespace shell
