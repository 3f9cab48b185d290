// The member's own openings from the page's file browser: an item shown selected in the file manager, the
// apps that open a file's kind, a file opened in its default app, an app the page names or one the member
// picks, and an app opened by its name. They keep to the agent's limits: only what lies in the granted
// folders is shown or opened, and a file whose opening would run, install or unpack something never is.
// Nothing here changes a file. Every outcome is an answer object for the page.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/apps/not_opened.hpp"
#include "computer/core/computer.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer {

inline constexpr std::string_view kNotAFile = "That is a folder, not a file.";

// The page commands. `computer_reveal` and `computer_openers` answer at once; `computer_open_file` may wait
// for the member at the app chooser; `computer_open_app` does its work on the blocking pool, failing only
// when that job does.
base::Json computer_reveal(Computer& state, std::string_view path);
base::Json computer_openers(std::string_view path);
base::Json computer_open_file(shell::App& handle, Computer& state, std::string_view path,
                              std::optional<std::string_view> app);
std::expected<base::Json, std::string> computer_open_app(Computer& state, std::string_view name);

// The answer of `computer_open_app`: {ok: true, name} with the name of the app opened, or a refusal.
base::Json open_app(Computer& computer, std::string_view name);

}  // namespace computer

namespace computer::acts {

// A file opened for the member: its name, and the name of the app that opened it (empty when no default
// app is known).
struct ForMember {
    std::string name;
    std::string app;
    bool operator==(const ForMember&) const = default;
};

// Opens a file of the granted folders in front of the member, in `app` or its default app. A folder opens
// only when it is a Numbers, Pages or Keynote document.
std::expected<ForMember, edit_in_office::No> open_for_member(const std::vector<std::string>& folders,
                                                             std::string_view path,
                                                             std::optional<std::string_view> app);

// Opens an app by its name in front of the member, under the agent's rules for naming and reaching apps:
// the name it opened by, or the refusal (reason-framed where it has a code).
std::expected<std::string, std::string> open_app_for_member(Computer& computer, std::string_view name);

}  // namespace computer::acts
