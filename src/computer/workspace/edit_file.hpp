// The member's page command that opens a workspace file for editing on this Mac: the app is the member's
// choice or one that declares itself an editor of the kind, the file is opened where it lies in the
// workspace's Finder place (so the File Provider extension carries the changes back), and the page hears
// whether the app edits it in place. Every outcome is an answer object; the command never fails as a whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/json.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::finder {
class Finder;
}

namespace computer::workspace {

inline constexpr std::string_view kNoAppChosen = "No app was chosen.";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kNotConnected = "This computer is not connected to wenlox yet.";
inline constexpr std::string_view kNoEditor =
    "No app on this computer edits this kind of file in place, so wenlox shows it.";
// What the page writes before a workspace file's path.
inline constexpr std::string_view kWorkspaceRoot = "/workspace/";
// The page's `app` that asks the member to pick an app.
inline constexpr std::string_view kOtherApp = "other";
// The app chooser it shows: where it starts and what it offers.
inline constexpr std::string_view kAppsFolder = "/Applications";
inline constexpr std::string_view kAppsFilter = "Applications";
inline constexpr std::string_view kAppExtension = "app";

// The app a file is to be opened with, as the member's page asked for it.
struct Choice {
    enum class Kind {
        by_default,  // no app named: the file's default app
        app,         // an app's name or the path of an app bundle
        none,        // the member closed the app chooser
    };
    Kind kind = Kind::by_default;
    std::string app = {};
    bool operator==(const Choice&) const = default;
};

// Turns the page's `app` into a choice: absent or blank → the default app; exactly `kOtherApp` → the app the
// member picks in the system's file chooser (shown from the blocking pool, with no time limit), none when
// they close it; anything else → that app as written. Blocks while the chooser is up. Tests put their own in
// place.
extern base::Hook<Choice(shell::App& handle, std::optional<std::string_view> app)> chosen_app;

// The body of `computer_edit_file`: `path` is the page's path of the workspace file (beginning with
// `kWorkspaceRoot`), `workspace` the workspace it belongs to, `asked` whether the member already agreed to
// open it though no app edits its kind in place, `app` the page's choice of app. Answers {ok: true, app,
// in_place} (in_place null when no app opens the kind), {ok: false, why: "cancelled", reason} or {ok: false,
// reason, why}. Blocks; `clock` is what the wait for the file's local copy reads.
base::Json computer_edit_file(shell::App& handle, Computer& state, finder::Finder& place,
                              std::string_view path, std::optional<std::string_view> workspace,
                              std::optional<bool> asked, std::optional<std::string_view> app,
                              base::Clock& clock = base::system_clock());

}  // namespace computer::workspace
