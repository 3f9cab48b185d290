// The page commands of the member's own openings from the page's file browser: an item shown selected in the
// file manager, the apps that open a file's kind, a file opened in its default app, an app the page names or
// one the member picks, and an app opened by its name. They keep to the agent's limits through the openings
// themselves (`apps::open_for_member`, `apps::open_app_for_member`, apps/for_member.hpp). Nothing here
// changes a file. Every outcome is an answer object for the page.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}  // namespace computer

namespace commands {

// `computer_reveal` and `computer_openers` answer at once; `computer_open_file` may wait for the member at
// the app chooser; `computer_open_app` does its work on the blocking pool, failing only when that job does.
base::Json computer_reveal(computer::Computer& state, std::string_view path);
base::Json computer_openers(std::string_view path);
base::Json computer_open_file(shell::App& handle, computer::Computer& state, std::string_view path,
                              std::optional<std::string_view> app);
std::expected<base::Json, std::string> computer_open_app(computer::Computer& state, std::string_view name);

// The answer of `computer_open_app`: {ok: true, name} with the name of the app opened, or a refusal.
base::Json open_app(computer::Computer& computer, std::string_view name);

}  // namespace commands
