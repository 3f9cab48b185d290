// The program's one list of the page commands: for each, how it runs, the managed state it takes and the
// arguments the page sends, in the order they are decoded, whether it may fail with a text of its own, and
// its body. The permission table is made from these names.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"

namespace commands {

class Given;

// A command's answer: a JSON value, or the text its call fails with.
using Outcome = std::expected<base::Json, std::string>;
// A body reads what its row decoded from `Given`.
using Body = Outcome(Given& given);

// Inline commands run and answer on the main thread before the handler returns; task commands are decoded,
// run and answered by a job of the blocking pool.
enum class Runs { inline_, task };

// What the page must put under an argument's key.
enum class Kind {
    text,     // a string
    boolean,  // true or false
    count,    // a whole number from 0 to 4294967295
    texts,    // an array of strings
    map,      // an object whose values are strings
};

struct Argument {
    std::string_view key;  // as the page spells it
    Kind kind;
    bool optional = false;  // missing or null: not given
};

// Managed state a command takes, under the name the command gives it, as the type it was registered with.
struct StateArgument {
    std::string_view name;
    const std::type_info* type = nullptr;
};

struct Row {
    std::string_view name;
    Runs runs;
    std::vector<StateArgument> states;
    std::vector<Argument> arguments;
    bool may_fail;  // may fail with a text of its own, besides decoding
    // The body, filled from the start; a row whose body is emptied is left unhandled. Tests put recording
    // bodies in place (`base::Replaced`). Shared by the copies of the row.
    std::shared_ptr<base::Hook<Body>> body;
};

// Command names run from 6 to 25 bytes.
inline constexpr std::size_t kShortestName = 6;
inline constexpr std::size_t kLongestName = 25;

// The 48 rows, in the order of their names.
std::span<const Row> table();

// The row of a name: among the rows of its length, the one equal byte for byte; nothing for any other name.
const Row* find(std::string_view name);

}  // namespace commands
