#include "support/status_icon.hpp"

#include <poll.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "support/stand_ins.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The text between the first `open` after `from` and the next `close`; empty when there is none.
std::string between(const std::string& text, std::string_view open, std::string_view close,
                    std::size_t from = 0) {
    const auto start = text.find(open, from);
    if (start == std::string::npos) return {};
    const auto end = text.find(close, start + open.size());
    if (end == std::string::npos) return {};
    return text.substr(start + open.size(), end - start - open.size());
}

}  // namespace

std::string session_call(std::vector<std::string> args) {
    args.insert(args.begin(), {"call", "--session"});
    const auto ran = base::proc::run({.program = "/usr/bin/gdbus", .args = std::move(args), .limit = 30s});
    return ran.ok() ? ran.out : std::string();
}

bool labelled(const std::string& row, std::string_view label) {
    return row.contains(fmt::format("'label': <'{}'>", label));
}

// The item the watcher holds now, as "owner/path": the last it was given, as a program that made its icon
// again (its connection to the bar lost) registers the new one after the old; empty when it holds none.
std::string newest_item() {
    // "(<[':1.4/org/ayatana/…', …]>,)": each the item's owner, its path perhaps left out.
    const std::string items =
        session_call({"--dest", kWatcher, "--object-path", "/StatusNotifierWatcher", "--method",
                      "org.freedesktop.DBus.Properties.Get", kWatcher, "RegisteredStatusNotifierItems"});
    std::string newest;
    for (std::size_t at = 0; at < items.size();) {
        const auto open = items.find('\'', at);
        if (open == std::string::npos) break;
        const auto close = items.find('\'', open + 1);
        if (close == std::string::npos) break;
        newest = items.substr(open + 1, close - open - 1);
        at = close + 1;
    }
    return newest;
}

bool StatusIcon::resolve() const {
    const std::string held = newest_item();
    if (held.empty()) return false;
    const auto slash = held.find('/');
    const std::string name = held.substr(0, slash);
    // Without a path, the item is where Ayatana puts its items: under its id.
    const std::string path =
        slash == std::string::npos ? "/org/ayatana/NotificationItem/wenlox" : held.substr(slash);
    if (name == name_ && path == path_ && !menu_.empty()) return true;
    const std::string menu =
        between(session_call({"--dest", name, "--object-path", path, "--method",
                              "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"}),
                "objectpath '", "'");
    if (menu.empty()) return false;
    name_ = name;
    path_ = path;
    menu_ = menu;
    return true;
}

std::optional<StatusIcon> StatusIcon::held(std::chrono::seconds within) {
    StatusIcon icon;
    for (const auto until = std::chrono::steady_clock::now() + within; !icon.resolve();) {
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
    return icon;
}

std::vector<std::string> StatusIcon::rows() const {
    if (!resolve()) return {};
    const std::string layout = session_call({"--dest", name_, "--object-path", menu_, "--method",
                                             "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]"});
    std::vector<std::string> rows;
    for (std::size_t at = 0; (at = layout.find("<(", at)) != std::string::npos; ++at)
        rows.push_back(layout.substr(at, layout.find(")>", at) - at));
    return rows;
}

std::string StatusIcon::row(std::string_view label, std::chrono::seconds within) const {
    for (const auto until = std::chrono::steady_clock::now() + within;;) {
        for (const auto& each : rows())
            if (labelled(each, label)) return each;
        if (std::chrono::steady_clock::now() >= until) return {};
        std::this_thread::sleep_for(100ms);
    }
}

bool StatusIcon::choose(std::string_view label) const {
    const std::string found = row(label, 0s);
    if (found.empty()) return false;
    return !session_call({"--dest", name_, "--object-path", menu_, "--method", "com.canonical.dbusmenu.Event",
                          between(found, "<(", ","), "clicked", "<''>", "0"})
                .empty();
}

std::optional<base::proc::Started> StatusIcon::drawn() const {
    if (!resolve()) return std::nullopt;
    auto started = base::proc::start({.program = stand_in("bar-menu"), .args = {name_, menu_}});
    if (!started) return std::nullopt;
    // It says "shown" once the menu is mapped.
    std::string said;
    pollfd out{started->output.get(), POLLIN, 0};
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !said.contains("shown\n") && std::chrono::steady_clock::now() < until;) {
        if (::poll(&out, 1, 100) <= 0) continue;
        char bytes[256];
        const ssize_t got = ::read(out.fd, bytes, sizeof bytes);
        if (got <= 0) break;
        said.append(bytes, static_cast<std::size_t>(got));
    }
    if (!said.contains("shown\n")) return std::nullopt;
    return std::move(*started);
}

}  // namespace test_support
