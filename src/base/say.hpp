// Lines the programs say on standard error. Saying never ends the program and never throws into the code
// that had something to say: a line that cannot be written (standard error a pipe nobody reads any more, a
// full disk, a closed descriptor) is dropped. The programs ignore SIGPIPE, so such a write fails with EPIPE
// rather than killing them.
#pragma once

#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

// Writes the text as it stands.
inline void say_text(std::string_view text) noexcept {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) std::clearerr(stderr);
}

// Formats the line and writes it; a text that cannot be formatted is dropped with it.
template <typename... Args>
void say(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        say_text(fmt::vformat(format, fmt::make_format_args(args...)));
    } catch (...) {
    }
}

}  // namespace base
