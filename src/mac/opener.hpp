// The program's one way to open and reveal: an address, a file or an app alone, with the default handler or
// an app named, and an item shown selected in the file manager. Success means the handler was started (and,
// on this build, did not end in failure at once), not that it opened anything; a failure carries the system's
// own words and says which of two ways it failed.
//
// On a Mac this is `/usr/bin/open` (`program_opener`): `[-g] [-a app] file`, `[-g] -a app`,
// `[-g] [-a app] -- address` and `-R item`, each run with a time limit; its start failing is
// `did_not_start`, a non-zero exit `ended_in_failure`.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "mac/installed.hpp"

namespace mac {

struct OpenFailure {
    enum class Kind {
        did_not_start,     // the launcher or the handler could not be started
        ended_in_failure,  // it ran, and said no: no handler, no such app, an error of its own
        no_such_app,       // the app named is not on this computer: nothing was started (this build's opener
                           // knows; the Mac's launcher says so as `ended_in_failure`)
    };
    Kind kind = Kind::ended_in_failure;
    std::string words;  // the system's; never empty
    bool operator==(const OpenFailure&) const = default;
};

using Opened = std::expected<void, OpenFailure>;

// What a reveal came to: the item shown selected in its folder, or, where the file manager did not answer,
// its folder opened with nothing selected.
enum class Revealed { selected, folder_opened };
using Shown = std::expected<Revealed, OpenFailure>;

// An address is opened as written (it may be any scheme's: https, mailto, a deep link); a file by its path.
struct Address {
    std::string text;
    bool operator==(const Address&) const = default;
};

struct Open {
    // What is opened: an address, a file, or nothing but the app.
    std::variant<std::monostate, Address, std::filesystem::path> what;
    // The app named (by the name the member sees, or its id); none: the default handler of what is opened.
    std::optional<std::string> app = std::nullopt;
    // Leaves the app behind the member's front window where the system can.
    bool background = false;
    bool operator==(const Open&) const = default;
};

struct Opener {
    virtual ~Opener() = default;
    virtual Opened open(const Open& what) = 0;
    // Shows the item selected in a window of the file manager, or at least its folder.
    virtual Shown reveal(const std::filesystem::path& item) = 0;
};

template <>
std::unique_ptr<Opener> built_in<Opener>();

inline Opener& opener() {
    return Slot<Opener>::get();
}

// The Mac's launcher: the program `base::tools::path("open")` (none on this build) with the argument lists
// above, each run given `limit`.
std::unique_ptr<Opener> program_opener(std::chrono::milliseconds limit = std::chrono::seconds{30});

// How long this build's opener watches a handler it started: one that ends in failure within it did not
// open anything (a program that cannot open the display it needs ends at once), and the open or the reveal
// fails with its words, as a handler that could not be started (`did_not_start`).
inline constexpr std::chrono::milliseconds kHandlerSettle{2000};

// This build's opener over GIO and D-Bus, with the longest a reveal waits for the file manager's answer
// before it opens the folder instead (the built-in one waits `kRevealLimit`).
inline constexpr std::chrono::milliseconds kRevealLimit{5000};
std::unique_ptr<Opener> desktop_opener(std::chrono::milliseconds reveal_limit = kRevealLimit);

}  // namespace mac
