// What a coding session's output stream said so far, folded line by line into a report of bounded size
// however much the program prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace computer::code {

// The limits of a report. Characters are Unicode scalar values.
inline constexpr std::size_t kMostRan = 50;        // commands kept, the newest
inline constexpr std::size_t kMostFiles = 200;     // files changed
inline constexpr std::size_t kMostDenied = 50;     // denials
inline constexpr std::size_t kCommandChars = 300;  // of a command, and of what a denial asked for
inline constexpr std::size_t kOutputChars = 600;   // the end of a command's output
inline constexpr std::size_t kSaidChars = 4000;    // of the assistant's latest text

// A tool call waiting for its result: a command, or a change to the file at `path`.
struct Command {
    bool operator==(const Command&) const = default;
};
struct FileChange {
    std::string path;
    bool operator==(const FileChange&) const = default;
};
using Call = std::variant<Command, FileChange>;

// One command the program ran.
struct Ran {
    std::string id;       // the tool-use id
    std::string command;  // its first kCommandChars characters
    std::string output;   // empty until the result comes; then the end of what it printed
    std::optional<bool> ok;
    bool operator==(const Ran&) const = default;
};

// A tool call the program's settings refused.
struct Denied {
    std::string tool;  // empty when the denial did not name one
    std::string what;  // the first kCommandChars characters of what it asked for
    bool operator==(const Denied&) const = default;
};

// The program's closing record.
struct Finish {
    bool failed = false;
    std::string result;
    std::optional<std::uint64_t> turns;
    std::optional<double> cost_usd;
    bool operator==(const Finish&) const = default;
};

struct Report {
    std::optional<std::string> session_id;           // the program's own id for its session
    std::optional<std::string> cwd;                  // the folder it said it works in
    std::string last_said;                           // the assistant's latest non-empty text, trimmed
    std::map<std::string, Call, std::less<>> calls;  // by tool-use id, until the result comes
    std::deque<Ran> ran;                             // the newest commands, oldest first
    std::uint64_t commands = 0;                      // commands run, less those refused
    std::vector<std::string> files;  // files changed, each once, in the order the changes ended
    std::vector<Denied> denied;
    bool cut = false;  // something was left out for a limit
    std::optional<Finish> finish;

    // Folds one line of the program's output (bytes; invalid UTF-8 reads as U+FFFD). A line that is not a
    // JSON object with a text `type` changes nothing.
    void line(std::string_view bytes);

    bool operator==(const Report&) const = default;
};

}  // namespace computer::code
