#include "base/json.hpp"

#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"

namespace base::json {
namespace {

constexpr std::string_view kEmpty = "The text is empty.";
constexpr std::string_view kNotJson = "The text is not JSON: {}.";
constexpr std::string_view kKeyTwice = "The key {} is given twice.";
constexpr std::string_view kTooDeep = "The text nests deeper than {} levels.";
constexpr std::string_view kByteOrderMark = "The text starts with a byte order mark.";
constexpr std::string_view kUnreadable = "The text could not be read: {}.";
constexpr std::string_view kNul = "a raw NUL byte at offset {}";
constexpr std::string_view kNoMemory = "Out of memory.";

// Writing and copying a value recurse once per level, so a hostile text could otherwise exhaust the stack
// long after it was read. Nothing we exchange comes near this.
constexpr std::size_t kMostDepth = 512;

constexpr std::string_view kWhiteSpace = " \t\n\r";

std::expected<std::string, std::string> write(const Json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        // With replacement on, only running out of memory is left to throw. The sentence fits inside a
        // std::string without asking for memory of its own.
        return std::unexpected(std::string(kNoMemory));
    }
}

// nlohmann's reader builds the value through these events; building it here lets us refuse what nlohmann
// lets through: a key given twice (it would silently keep the last value) and nesting past kMostDepth.
// Returning false from any event stops the reading at once.
class StrictReader {
public:
    explicit StrictReader(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        Json& object = *open_.back();
        const auto before = object.size();
        member_ = &object[name];
        if (object.size() == before) {
            error_ = fmt::format(kKeyTwice, write(Json(name), -1).value_or("?"));
            return false;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        // nlohmann's words follow a "[json.exception.…] " tag meant for programmers; the tail may quote the
        // offending bytes, which need not be UTF-8.
        std::string_view words = error.what();
        if (const auto tag_end = words.find("] ");
            words.starts_with('[') && tag_end != std::string_view::npos) {
            words.remove_prefix(tag_end + 2);
        }
        error_ = fmt::format(kNotJson, text::lossy(words));
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Where a value just read belongs: the whole result, the next element of the open array, or the member
    // whose key came last. Pointers into a container stay good while only its innermost open child grows.
    Json* place(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool put(Json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(Json&& container) {
        if (open_.size() == kMostDepth) {
            error_ = fmt::format(kTooDeep, kMostDepth);
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) {
    if (text.find_first_not_of(kWhiteSpace) == std::string_view::npos) {
        return std::unexpected(std::string(kEmpty));
    }
    // nlohmann skips a leading byte order mark; it is not JSON white space, so it is refused like any other
    // stray text.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string(kByteOrderMark));
    // nlohmann takes a NUL byte for the end of the input and would read `{}\0junk` as `{}`. A raw NUL is
    // never JSON (inside a string it must be escaped), so it is refused like any other stray text.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return std::unexpected(fmt::format(kNotJson, fmt::format(kNul, nul)));

    try {
        Json result;
        StrictReader reader(result);
        const bool read = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json,
                                          /*strict=*/true, /*ignore_comments=*/false);
        if (!read) return std::unexpected(reader.error());
        return result;
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format(kUnreadable, text::lossy(error.what())));
    }
}

std::expected<std::string, std::string> compact(const Json& value) {
    return write(value, -1);
}

std::expected<std::string, std::string> pretty(const Json& value) {
    return write(value, 2);
}

// A number written as `-0` is read by nlohmann as the signed integer 0, and a value built in code from an
// `int` is signed too; both are honest non-negative integers, so signed ones count when they are not
// negative. Fractions, exponents and integers too big for 64 bits are read as floating point and never count.
std::optional<std::uint64_t> as_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto signed_value = value.get<std::int64_t>();
        if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> as_u32(const Json& value) {
    const auto wide = as_u64(value);
    if (!wide || *wide > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*wide);
}

std::optional<bool> as_bool(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<std::string> as_text(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get_ref<const std::string&>();
}

std::optional<std::vector<std::string>> as_texts(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get_ref<const std::string&>());
    }
    return texts;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json& at(const Json& object, std::string_view key) {
    static const Json kNothing;
    const Json* found = member(object, key);
    return found ? *found : kNothing;
}

std::string text_at(const Json& object, std::string_view key) {
    const Json* found = member(object, key);
    if (!found || !found->is_string()) return {};
    return found->get_ref<const std::string&>();
}

}  // namespace base::json
