// One run of a records script (Mail, Notes, Photos) through the script runner, and its answer read.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace computer::records::mac {

// What a script's answer that is not JSON gives; {} is the app.
inline constexpr std::string_view kUnreadable = "{} did not answer in a way wenlox could read.";
// A script's refusal, with the reason `no_means`; {} is the script's sentence.
inline constexpr std::string_view kNothingDone = "Nothing was done: {}";

// Runs `script` (JavaScript for Automation) with the arguments, each as one argument of its own. Gives its
// answer, one JSON value; the runner's error unchanged; `kUnreadable` for `app` when it printed no JSON; and
// `kNothingDone` framed with `no_means` when it answered {refused: text}.
std::expected<base::Json, std::string> scripted(std::string_view app, std::string_view script,
                                                const std::vector<std::string>& arguments);

// A script's arguments as the Mail and Notes scripts take them: the verb, "quit" (the app is quit again
// after the run when the run started it and the verb allows), then the verb's own.
std::vector<std::string> verb_and_quit(std::string_view verb, std::vector<std::string> arguments);

// What `read` makes of a run's answer, or the run's error as it stands.
template <class Read>
auto read_answer(std::expected<base::Json, std::string> answer, Read read)
    -> std::expected<std::invoke_result_t<Read, const base::Json&>, std::string> {
    if (!answer) return std::unexpected(std::move(answer.error()));
    if constexpr (std::is_void_v<std::invoke_result_t<Read, const base::Json&>>) {
        read(*answer);
        return {};
    } else {
        return read(*answer);
    }
}

}  // namespace computer::records::mac
