// The one JSON toolbox: every wire and file JSON goes through here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Json's own members are compiled once, in json_instance.cpp, rather than again in every file that uses a
// value: that repeated work was a large share of the build's time.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace base {

// Keys come out in the order they went in; the wire and the files depend on it.
using Json = nlohmann::ordered_json;

namespace json {

// Reads exactly one JSON value: white space may surround it, anything else after it is an error, and so is a
// key given twice in one object or a raw NUL byte anywhere. The error is a short English sentence.
std::expected<Json, std::string> parse(std::string_view text);

// Compact: no white space between tokens. Only `"`, `\` and control characters are escaped; `/` and
// non-ASCII stay as they are, so approval cards drawn twice from the same state have the same bytes.
// Invalid UTF-8 inside a string is written as U+FFFD rather than failing. The writers fail only when this
// process runs out of memory; the error is a short English sentence, never an empty text in the value's
// place.
std::expected<std::string, std::string> compact(const Json& value);

// The approval card writer is the compact writer; the name says where the bytes are hashed.
inline std::expected<std::string, std::string> card(const Json& value) {
    return compact(value);
}

// Two spaces per level, `": "` after a key, each member and element on its own line, `[]` and `{}` when
// empty, no newline at the end: the layout of computer.json.
std::expected<std::string, std::string> pretty(const Json& value);

// Typed reads. Each gives nothing when the value has another JSON type; the number reads tell a negative or
// fractional number (or one out of range) from an unsigned one.
std::optional<std::uint64_t> as_u64(const Json& value);
std::optional<std::uint32_t> as_u32(const Json& value);
std::optional<bool> as_bool(const Json& value);
std::optional<std::string> as_text(const Json& value);
// An array whose every element is a text.
std::optional<std::vector<std::string>> as_texts(const Json& value);

// The value at `key` of an object; nothing when the value is no object or has no such key.
const Json* member(const Json& object, std::string_view key);
// The same as a value: null when there is none.
const Json& at(const Json& object, std::string_view key);

// The text at `key` of an object, or the empty text when the value is no object, the key is missing or the
// value there is not a text: how acts read their arguments.
std::string text_at(const Json& object, std::string_view key);

}  // namespace json
}  // namespace base
