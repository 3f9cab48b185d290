// The temporary home of a desktop test (tests/support/desktop-session made it and set HOME and the XDG
// folders): desktop entries laid there as the test's own apps, each a stand-in script that writes down how it
// was started, and the member's default apps (mimeapps.list). Lay them before the first GIO call of the test
// program: GIO reads them once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proc.hpp"

namespace test_support {

class DesktopHome {
public:
    // Fails the test when it does not run under desktop-session.
    DesktopHome();

    const std::filesystem::path& home() const { return home_; }

    // Lays the desktop entry `id`.desktop named `name`, which opens `types` (MIME types joined by ";") and,
    // started, writes a line: `role` and the arguments GIO gave it for `field` (%u, %f, %U, %F, or empty). A
    // role ending in "-headless" then says on standard error that it cannot open the display and ends with
    // status 1, as a desktop's program does without one; a role ending in "-fails" ends with status 3 saying
    // nothing. One ending in "-fds" first writes down the descriptors it was started with (`given`).
    // The folder's mimeinfo.cache is written anew, as the system's packaging does, for GIO finds the apps of
    // a type there. Its path.
    std::filesystem::path entry(const std::string& id, const std::string& name, const std::string& role,
                                const std::string& field, const std::string& types);
    // Writes the member's default apps: MIME type to desktop entry id ("x.desktop").
    void defaults(const std::map<std::string, std::string>& by_type);

    // The lines the stand-ins wrote, once there are `count` of them (or ten seconds of real time passed: GIO
    // starts them detached, after the call that started them returned).
    std::vector<std::string> started(std::size_t count) const;
    // What a stand-in of the role ending in "-fds" was given beyond its three standard streams, one a line:
    // the number and what it leads to (empty when nothing); written before its line.
    std::string given(const std::string& role) const;

private:
    std::filesystem::path home_;
    std::filesystem::path stand_in_;
    std::filesystem::path log_;
    std::map<std::string, std::vector<std::string>> by_type_;  // the entries' ids, by the types they open
};

// Runs one of the desktop's own programs from /usr/bin (xdotool, xwininfo, xprop, gdbus, gio, import).
base::proc::Result desktop_tool(std::string_view program, std::vector<std::string> args,
                                std::chrono::seconds limit = std::chrono::seconds(30));

// The windows xdotool's `search --sync` finds with `args` ({"--onlyvisible", "--name", "^wenlox$"}), once it
// finds one. While windows come and go, such a search can end at once naming none (or with the X server's
// error), instead of waiting on, so it is made again, for a bounded while of real time. The last search's
// result, its error output kept for a failure's message.
base::proc::Result found_windows(std::vector<std::string> args);

// A picture as the window system keeps a window's icon: its pixels row by row, each 0xAARRGGBB.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    bool operator==(const Icon&) const = default;
};

// The icons a window carries (_NET_WM_ICON), read with xprop; none when it carries none.
std::vector<Icon> window_icons(const std::string& window);

// A PNG file's pixels in the same form, read with ImageMagick; nothing when it does not read.
std::optional<Icon> picture_icon(const std::filesystem::path& png);

// A path under the folder the variable names (desktop-session sets HOME and the XDG folders).
std::filesystem::path under(const char* variable, std::string_view rest);

}  // namespace test_support
