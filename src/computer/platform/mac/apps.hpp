// The running apps: which run, whether one has ended, asking one to quit, and which of them show a document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/platform/mac/ax.hpp"
#include "computer/platform/open.hpp"

namespace computer::platform::mac {

// Every running app, each once: those the window server shows, in its order, then those it does not see (a
// Wayland session's own apps beside its X display's), in theirs. An app known to both is the window
// server's, made regular or active by either; an app is known by its process id.
std::vector<::mac::RunningApp> running_apps();
// The running apps that have a Dock presence, in the system's order; accessory and background processes are
// never listed, even when in front.
std::vector<Open> open_apps();
// Whether at least one app with this bundle identifier runs.
bool running_id(std::string_view bundle_id);
// Whether no running app has this process id, or the one that has it has ended.
bool gone(std::int64_t pid);
// Asks the app to quit through its own Quit; true when the system took the request.
bool quit(std::int64_t pid);

// An app showing a document, and whether any of its windows showing it has unsaved changes.
struct Holder {
    std::string name;  // `Open::named`
    bool unsaved = false;
    bool operator==(const Holder&) const = default;
};
// The apps whose windows show the file, in the order of `open_apps`. Both sides are compared with their links
// resolved, component by component. Each app is given 1 second per message. The caller checks first that the
// program is trusted for Accessibility.
std::vector<Holder> holding(const std::filesystem::path& file);

// The document of the app's front window, a file URL; nothing when it shows none.
std::optional<std::string> front_document(std::int64_t pid);

// The documents of a list of windows, in their order: a file URL each, the empty text for a window without
// one.
std::vector<std::string> documents(const Elements& windows);

}  // namespace computer::platform::mac
