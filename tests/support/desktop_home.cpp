#include "support/desktop_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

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
    write_file(stand_in_,
               "#!/bin/sh\nrole=$1\nshift\nprintf '%s %s\\n' \"$role\" \"$*\" >> '" + log_.string() + "'\n");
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

std::filesystem::path under(const char* variable, std::string_view rest) {
    const char* value = std::getenv(variable);
    return std::filesystem::path(value ? value : "") / rest;
}

}  // namespace test_support
