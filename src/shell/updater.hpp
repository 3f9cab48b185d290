// The signed self-updater, as the framework offers it: built from the feed settings of the application
// context, it asks the feed for a newer release, downloads its package (accepted only with a good signature),
// installs it, and restarts the program into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "shell/window.hpp"

namespace shell {

// A release the feed announced as newer than the running version.
struct Release {
    std::string version;  // as the feed writes it
    base::Json record;    // the rest of what the feed said of it, in the updater's own form
};

class Updater {
public:
    virtual ~Updater() = default;

    // The newer release, or nothing when the feed announces none newer than the running version.
    virtual Result<std::optional<Release>> check() = 0;
    // The release's package, its signature verified.
    virtual Result<std::string> download(const Release& release) = 0;
    // Puts the downloaded package in place of the running program, which goes on running as it was.
    virtual Result<void> install(const Release& release, std::string_view package) = 0;
    // Starts the program again and ends this process; returns only when it could not.
    virtual Result<void> restart() = 0;
};

// The framework's words when an application has no updater.
inline constexpr std::string_view kNoUpdater = "this build of the program has no updater";

}  // namespace shell
