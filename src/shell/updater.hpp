// The signed self-updater, as the framework offers it: built from the feed settings of the application
// context, it asks the feed for a newer release, downloads its package (accepted only with a good signature
// naming a version newer than the running one), installs it, and restarts the program into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "base/json.hpp"
#include "shell/window.hpp"

namespace shell {

// A release the feed announced as newer than the running version.
struct Release {
    std::string version;  // as the feed writes it
    base::Json record;    // the rest of what the feed said of it, in the updater's own form
};

// A release's package as downloaded, its signature verified: the version its signature names (the one that
// counts, whatever the feed announced), and the file it came to, held open so that what is installed is what
// was verified. The file has no name: it goes when the last hold on it does.
struct Package {
    std::string version;
    base::Fd file;
    std::uint64_t size = 0;
};

class Updater {
public:
    virtual ~Updater() = default;

    // The newer release, or nothing when the feed announces none newer than the running version.
    virtual Result<std::optional<Release>> check() = 0;
    // The release's package, its signature verified.
    virtual Result<Package> download(const Release& release) = 0;
    // Whether this program can be replaced where it lies; the words for the member when it cannot (a copy the
    // system installed), and then the update keeps waiting.
    virtual Result<void> installable() = 0;
    // Puts the downloaded package in place of the program, which goes on running as it was.
    virtual Result<void> install(const Release& release, const Package& package) = 0;
    // Has the program end and start again, into what was installed; the reason when it cannot.
    virtual Result<void> restart() = 0;
    // Removes what an install cut short (the program killed as it installed) left where the program lies;
    // nothing where there is nothing of the kind.
    virtual void tidy() {}
};

// The framework's words when an application has no updater.
inline constexpr std::string_view kNoUpdater = "this build of the program has no updater";

}  // namespace shell
