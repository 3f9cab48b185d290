// The login item: whether the program starts when the member logs in, and switching that on and off. On
// this build it is a freedesktop autostart entry, `{identifier}.desktop` in the autostart folder of the
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), whose Exec line starts this executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"

namespace shell {

// The argument the login item starts the program with: a start with no window shown.
inline constexpr std::string_view kStartHidden = "--hidden";

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> enabled() const = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

// The framework's words.
inline constexpr std::string_view kNoConfigFolder = "there is no configuration folder to put a login item in";
inline constexpr std::string_view kNoExecutable = "the program cannot tell where it lies";
inline constexpr std::string_view kEntryNotWritten = "the login item could not be written: {}";
inline constexpr std::string_view kEntryNotRemoved = "the login item could not be removed: {}";

// The login item as a desktop entry. Enabled means the entry is there, not hidden, and its Exec line starts
// this very executable (`base::executable`): an entry another program left under the name does not count.
class DesktopAutostart final : public Autostart {
public:
    DesktopAutostart(std::string identifier, std::vector<std::string> arguments);

    Result<bool> enabled() const override;
    Result<void> enable() override;
    Result<void> disable() override;

    // Where the entry lies; nothing without a configuration folder.
    std::optional<std::filesystem::path> entry() const;
    // An enabled entry that says anything else than this build writes (one an earlier build wrote, without
    // the icon) is written anew; nothing is written otherwise.
    Result<void> refresh();

private:
    // The entry this build writes; nothing when the program cannot tell where it lies.
    std::optional<std::string> text() const;

    const std::string identifier_;
    const std::vector<std::string> arguments_;
};

// One argument of an Exec line, as desktop entries have it written: in double quotes, with
// '"', '`', '$' and '\' escaped by a backslash and '%' doubled, then with the escapes of a string value
// applied over it (a backslash doubled again; a line break, tab or carriage return as \n, \t, \r), so that
// any path reads back whole.
std::string exec_argument(std::string_view argument);

// The arguments of an Exec value as written in the file: string escapes undone, split at unquoted spaces,
// quotes and their escapes undone, "%%" read as "%". Nothing when the quoting is broken.
std::optional<std::vector<std::string>> exec_arguments(std::string_view value);

}  // namespace shell
