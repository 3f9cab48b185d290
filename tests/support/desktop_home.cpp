#include "support/desktop_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path from_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? fs::path{value} : fs::path{};
}

}  // namespace

DesktopHome::DesktopHome()
    : home_(from_env("HOME")), stand_in_(home_ / "stand-in"), log_(home_ / "started.log") {
    EXPECT_FALSE(from_env("DBUS_SESSION_BUS_ADDRESS").empty()) << "run under tests/support/desktop-session";
    EXPECT_FALSE(from_env("XDG_DATA_HOME").empty()) << "run under tests/support/desktop-session";
    // A role ending in "-headless" plays a program that needs a display it cannot open, and one ending in
    // "-fails" a program that ends in failure saying nothing. One ending in "-fds" lists its descriptors by
    // another program (whose own are not the script's) that writes the list itself (the shell would move its
    // own output aside to a descriptor of its own), leaving out the script, which the shell holds open.
    write_file(stand_in_,
               "#!/bin/sh\nrole=$1\nshift\ncase $role in\n*-fds)\n"
               "  /usr/bin/find /proc/$$/fd -mindepth 1 -fprintf \"$0.all\" '%f %l\\n'\n"
               "  while read -r fd target; do\n"
               "    case $fd in 0|1|2) ;; *) [ \"$target\" = \"$0\" ] || printf '%s %s\\n' \"$fd\" "
               "\"$target\";; esac\n"
               "  done < \"$0.all\" > \"$0.given-$role\";;\nesac\n"
               "printf '%s %s\\n' \"$role\" \"$*\" >> '" +
                   log_.string() +
                   "'\ncase $role in\n*-headless) echo 'Gtk-WARNING: cannot open display' >&2; exit 1;;\n"
                   "*-fails) exit 3;;\nesac\n");
    fs::permissions(stand_in_, fs::perms::owner_all);
}

fs::path DesktopHome::entry(const std::string& id, const std::string& name, const std::string& role,
                            const std::string& field, const std::string& types) {
    const fs::path folder = from_env("XDG_DATA_HOME") / "applications";
    for (std::size_t at = 0; at < types.size();) {
        const std::size_t end = std::min(types.find(';', at), types.size());
        if (end > at) by_type_[types.substr(at, end - at)].push_back(id + ".desktop");
        at = end + 1;
    }
    std::string cache = "[MIME Cache]\n";
    for (const auto& [type, ids] : by_type_) {
        cache += type + "=";
        for (const auto& one : ids)
            cache += one + ";";
        cache += "\n";
    }
    write_file(folder / "mimeinfo.cache", cache);
    const std::string exec = stand_in_.string() + " " + role + (field.empty() ? "" : " " + field);
    return write_file(folder / (id + ".desktop"), "[Desktop Entry]\nType=Application\nName=" + name +
                                                      "\nExec=" + exec + "\nMimeType=" + types + "\n");
}

void DesktopHome::defaults(const std::map<std::string, std::string>& by_type) {
    std::string text = "[Default Applications]\n";
    for (const auto& [type, id] : by_type)
        text += type + "=" + id + "\n";
    write_file(from_env("XDG_CONFIG_HOME") / "mimeapps.list", text);
}

std::string DesktopHome::given(const std::string& role) const {
    return read_file(stand_in_.string() + ".given-" + role);
}

std::vector<std::string> DesktopHome::started(std::size_t count) const {
    std::vector<std::string> lines;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (true) {
        lines.clear();
        const std::string text = read_file(log_);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        if (lines.size() >= count || std::chrono::steady_clock::now() > give_up) return lines;
        std::this_thread::sleep_for(10ms);
    }
}

base::proc::Result desktop_tool(std::string_view program, std::vector<std::string> args,
                                std::chrono::seconds limit) {
    return base::proc::run(
        {.program = std::filesystem::path("/usr/bin") / program, .args = std::move(args), .limit = limit});
}

base::proc::Result found_windows(std::vector<std::string> args) {
    args.insert(args.begin(), {"search", "--sync"});
    base::proc::Result found;
    eventually([&] {
        found = desktop_tool("xdotool", args);
        return found.ok() && !found.out.empty();
    });
    return found;
}

std::vector<Icon> window_icons(const std::string& window) {
    // Every number of the property, comma-separated, after the " = " the format puts first.
    const auto said = desktop_tool("xprop", {"-len", "16777216", "-id", window, "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"});
    std::vector<Icon> icons;
    const auto equals = said.out.find(" = ");
    if (!said.ok() || equals == std::string::npos) return icons;
    std::vector<std::uint64_t> numbers;
    std::istringstream in(said.out.substr(equals + 3));
    for (std::string number; std::getline(in, number, ',');)
        numbers.push_back(std::stoull(number));
    for (std::size_t at = 0; at + 2 <= numbers.size();) {
        Icon icon{.width = static_cast<int>(numbers[at]), .height = static_cast<int>(numbers[at + 1]), .argb = {}};
        const std::size_t pixels = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
        at += 2;
        if (at + pixels > numbers.size()) break;
        for (std::size_t i = 0; i < pixels; ++i)
            icon.argb.push_back(static_cast<std::uint32_t>(numbers[at + i]));
        at += pixels;
        icons.push_back(std::move(icon));
    }
    return icons;
}

std::optional<Icon> picture_icon(const fs::path& png) {
    const auto size = base::proc::run({.program = "/usr/bin/identify",
                                       .args = {"-format", "%w %h", png.string()},
                                       .limit = std::chrono::seconds(30)});
    const auto rgba = base::proc::run({.program = "/usr/bin/convert",
                                       .args = {png.string(), "-depth", "8", "rgba:-"},
                                       .limit = std::chrono::seconds(30)});
    Icon icon;
    std::istringstream sides(size.out);
    if (!size.ok() || !rgba.ok() || !(sides >> icon.width >> icon.height)) return std::nullopt;
    if (rgba.out.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
        return std::nullopt;
    for (std::size_t at = 0; at < rgba.out.size(); at += 4) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(rgba.out[at + i])); };
        icon.argb.push_back(byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2));
    }
    return icon;
}

std::filesystem::path under(const char* variable, std::string_view rest) {
    const char* value = std::getenv(variable);
    return std::filesystem::path(value ? value : "") / rest;
}

}  // namespace test_support
