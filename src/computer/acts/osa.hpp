// The one way scripts reach other apps: `osascript` with the script text and the act's values. Each caller
// owns its script and reads what it prints (most print one JSON line).
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace computer::acts {

// How long a script may run before it is stopped.
inline constexpr std::chrono::milliseconds kScriptLimit = std::chrono::seconds{90};

inline constexpr std::string_view kNoAnswerInTime = "The app did not answer in time.";
// {} is why osascript could not be started.
inline constexpr std::string_view kCouldNotReach = "Could not reach the app: {}";
// The most characters of a failed script's standard error that are kept.
inline constexpr std::size_t kMostErrorChars = 300;

// Runs the script (JavaScript for Automation when `javascript` is set, else AppleScript) with `arguments`
// after it, each as one argument. Gives its standard output trimmed; or, when it fails, its standard error
// trimmed and cut to `kMostErrorChars` characters (empty when it wrote nothing); `kNoAnswerInTime` when it
// ran past `limit` and was stopped; `kCouldNotReach` when osascript could not be started. Blocks until then,
// so it runs on the blocking pool or a thread that may wait.
std::expected<std::string, std::string> osa(std::string_view script, bool javascript,
                                            const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds limit = kScriptLimit);

}  // namespace computer::acts
