#include "commands/decode.hpp"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "shell/app.hpp"

namespace commands {
namespace {

using base::Json;

// A text written as the reader quotes it: in double quotes, with quotes, backslashes and control characters
// escaped.
std::string written(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", byte);
                else
                    out += c;
        }
    }
    return out + "\"";
}

// A floating-point number as the reader writes it: always with a decimal point or an exponent.
std::string decimal(double number) {
    std::string out = fmt::format("{}", number);
    if (out.find_first_of(".eEni") == std::string::npos) out += ".0";
    return out;
}

std::string invalid_type(const Json& value, std::string_view want) {
    return fmt::format(fmt::runtime(kInvalidType), found(value), want);
}

std::string framed(std::string_view key, std::string_view command, std::string_view what) {
    return fmt::format(fmt::runtime(kInvalidArgs), key, command, what);
}

std::expected<std::uint32_t, std::string> read_count(const Json& value) {
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= most) return static_cast<std::uint32_t>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= std::int64_t{most}) return static_cast<std::uint32_t>(number);
    } else {
        return std::unexpected(invalid_type(value, wanted(Kind::count)));
    }
    return std::unexpected(fmt::format(fmt::runtime(kInvalidValue), found(value), wanted(Kind::count)));
}

}  // namespace

std::string found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", decimal(value.get<double>()));
        case Json::value_t::string:
            return "string " + written(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
        case Json::value_t::discarded:
            break;
    }
    return "unit value";
}

std::string_view wanted(Kind kind) {
    switch (kind) {
        case Kind::text:
            return "a string";
        case Kind::boolean:
            return "a boolean";
        case Kind::count:
            return "u32";
        case Kind::texts:
            return "a sequence";
        case Kind::map:
            return "a map";
    }
    return "a value";
}

std::expected<Value, std::string> read(Kind kind, const Json& value) {
    switch (kind) {
        case Kind::text:
            if (!value.is_string()) return std::unexpected(invalid_type(value, wanted(kind)));
            return Value{value.get<std::string>()};
        case Kind::boolean:
            if (!value.is_boolean()) return std::unexpected(invalid_type(value, wanted(kind)));
            return Value{value.get<bool>()};
        case Kind::count: {
            auto number = read_count(value);
            if (!number) return std::unexpected(std::move(number.error()));
            return Value{*number};
        }
        case Kind::texts: {
            if (!value.is_array()) return std::unexpected(invalid_type(value, wanted(kind)));
            std::vector<std::string> list;
            for (const Json& item : value) {
                if (!item.is_string()) return std::unexpected(invalid_type(item, wanted(Kind::text)));
                list.push_back(item.get<std::string>());
            }
            return Value{std::move(list)};
        }
        case Kind::map: {
            if (!value.is_object()) return std::unexpected(invalid_type(value, wanted(kind)));
            Pairs pairs;
            for (const auto& [key, item] : value.items()) {
                if (!item.is_string()) return std::unexpected(invalid_type(item, wanted(Kind::text)));
                pairs.emplace_back(key, item.get<std::string>());
            }
            return Value{std::move(pairs)};
        }
    }
    return std::unexpected(invalid_type(value, "a value"));
}

Given::Given(shell::App& app, std::string window, const Row& row)
    : app_(app), window_(std::move(window)), row_(row) {}

std::optional<std::string> Given::decode(const std::variant<Json, shell::Bytes>& arguments) {
    states_.clear();
    values_.clear();
    for (const StateArgument& state : row_.states) {
        auto value = app_.states().find(*state.type);
        if (!value) return fmt::format(fmt::runtime(shell::kStateMissing), row_.name, state.name);
        states_.push_back(std::move(value));
    }
    const Json* object = std::get_if<Json>(&arguments);
    for (const Argument& argument : row_.arguments) {
        if (!object)
            return framed(argument.key, row_.name,
                          fmt::format(fmt::runtime(kBytesPayload), row_.name, argument.key));
        const auto member = object->is_object() ? object->find(argument.key) : object->end();
        if (member == object->end() || (argument.optional && member->is_null())) {
            if (!argument.optional)
                return framed(argument.key, row_.name,
                              fmt::format(fmt::runtime(kMissingKey), row_.name, argument.key));
            values_.emplace_back();
            continue;
        }
        auto value = read(argument.kind, *member);
        if (!value) return framed(argument.key, row_.name, value.error());
        values_.push_back(std::move(*value));
    }
    return std::nullopt;
}

const Value& Given::value(std::string_view key, Kind kind) const {
    for (std::size_t i = 0; i < row_.arguments.size() && i < values_.size(); ++i)
        if (row_.arguments[i].key == key && row_.arguments[i].kind == kind) return values_[i];
    throw std::logic_error(fmt::format("command {} has no argument {} of that kind", row_.name, key));
}

const std::shared_ptr<void>& Given::state_of(std::string_view name, const std::type_info& type) const {
    for (std::size_t i = 0; i < row_.states.size() && i < states_.size(); ++i)
        if (row_.states[i].name == name && row_.states[i].type && *row_.states[i].type == type)
            return states_[i];
    throw std::logic_error(fmt::format("command {} has no state {} of that type", row_.name, name));
}

const std::string& Given::text(std::string_view key) const {
    const auto* text = std::get_if<std::string>(&value(key, Kind::text));
    if (!text) throw std::logic_error(fmt::format("command {} was not given {}", row_.name, key));
    return *text;
}

std::optional<std::string_view> Given::maybe_text(std::string_view key) const {
    const auto* text = std::get_if<std::string>(&value(key, Kind::text));
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

bool Given::boolean(std::string_view key) const {
    const auto on = maybe_boolean(key);
    if (!on) throw std::logic_error(fmt::format("command {} was not given {}", row_.name, key));
    return *on;
}

std::optional<bool> Given::maybe_boolean(std::string_view key) const {
    const auto* on = std::get_if<bool>(&value(key, Kind::boolean));
    if (!on) return std::nullopt;
    return *on;
}

std::uint32_t Given::count(std::string_view key) const {
    const auto* number = std::get_if<std::uint32_t>(&value(key, Kind::count));
    if (!number) throw std::logic_error(fmt::format("command {} was not given {}", row_.name, key));
    return *number;
}

const std::vector<std::string>& Given::texts(std::string_view key) const {
    const auto* list = std::get_if<std::vector<std::string>>(&value(key, Kind::texts));
    if (!list) throw std::logic_error(fmt::format("command {} was not given {}", row_.name, key));
    return *list;
}

std::optional<std::vector<std::string>> Given::maybe_texts(std::string_view key) const {
    const auto* list = std::get_if<std::vector<std::string>>(&value(key, Kind::texts));
    if (!list) return std::nullopt;
    return *list;
}

std::optional<Pairs> Given::maybe_map(std::string_view key) const {
    const auto* pairs = std::get_if<Pairs>(&value(key, Kind::map));
    if (!pairs) return std::nullopt;
    return *pairs;
}

}  // namespace commands
