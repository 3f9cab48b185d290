// Decoding a page call's arguments in the table's order: the managed state by its type, then the page's
// arguments by their keys, stopping at the first that fails with the framework's text. A command's body reads
// what was decoded from `Given`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "commands/table.hpp"
#include "shell/bridge.hpp"

namespace shell {
class App;
}

namespace commands {

// The frames of the decoding failures: the key, the command, then what went wrong.
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kMissingKey = "command {} missing required key {}";
inline constexpr std::string_view kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
// The JSON reader's words: what was found, then what was wanted.
inline constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
inline constexpr std::string_view kInvalidValue = "invalid value: {}, expected {}";

// A map of texts as the page sent it, in its order.
using Pairs = std::vector<std::pair<std::string, std::string>>;
// One decoded argument; nothing for an optional one not given.
using Value = std::variant<std::monostate, std::string, bool, std::uint32_t, std::vector<std::string>, Pairs>;

// How the JSON reader names a value it did not want: null, boolean `true`, integer `7`, floating point `1.5`,
// string "x", sequence, map.
std::string found(const base::Json& value);
// How it names a kind it wanted: a string, a boolean, u32, a sequence, a map.
std::string_view wanted(Kind kind);
// A value read as a kind; the reader's type or range error when it is not one.
std::expected<Value, std::string> read(Kind kind, const base::Json& value);

// What a command's body is given: the application, the calling window, and the decoded state and arguments.
// Asking for a key or state the row does not have, or as another kind, is a fault of the body's and throws
// std::logic_error, which the handler turns into the call's failure.
class Given {
public:
    Given(shell::App& app, std::string window, const Row& row);

    shell::App& app() const { return app_; }
    const std::string& window() const { return window_; }
    std::string_view command() const { return row_.name; }

    const std::string& text(std::string_view key) const;
    std::optional<std::string_view> maybe_text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> maybe_boolean(std::string_view key) const;
    std::uint32_t count(std::string_view key) const;
    const std::vector<std::string>& texts(std::string_view key) const;
    std::optional<std::vector<std::string>> maybe_texts(std::string_view key) const;
    std::optional<Pairs> maybe_map(std::string_view key) const;

    // The state decoded under the name, as its registered type.
    template <class T>
    T& state(std::string_view name) const {
        return *static_cast<T*>(state_of(name, typeid(T)).get());
    }
    // The shared value itself, for a body that keeps it beyond the call.
    template <class T>
    std::shared_ptr<T> shared_state(std::string_view name) const {
        return std::static_pointer_cast<T>(state_of(name, typeid(T)));
    }

    // Decodes the call into this: the states, then the page's arguments, in the row's order. The failure
    // text of the first that fails; the rest are not looked at.
    std::optional<std::string> decode(const std::variant<base::Json, shell::Bytes>& arguments);

private:
    const Value& value(std::string_view key, Kind kind) const;
    const std::shared_ptr<void>& state_of(std::string_view name, const std::type_info& type) const;

    shell::App& app_;
    const std::string window_;
    const Row& row_;
    std::vector<std::shared_ptr<void>> states_;  // the row's states, in order
    std::vector<Value> values_;                  // the row's arguments, in order
};

}  // namespace commands
