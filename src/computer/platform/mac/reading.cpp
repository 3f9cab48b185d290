#include "computer/platform/mac/reading.hpp"

#include <deque>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "computer/platform/controls.hpp"
#include "computer/platform/windows.hpp"

namespace computer::platform::mac {

namespace {

constexpr std::chrono::duration<double> kWindowsLimit = 1s;

// The role as the agent reads it: AXButton is Button.
std::string shown_role(std::string role) {
    if (const auto at = role.find("AX"); at != std::string::npos) role.erase(at, 2);
    return role;
}

// The woken window, polled until it fills or the wait is over.
Held filled(const Held& app, Held window, const Engine& at) {
    const base::Instant woke = at.clock.now();
    while (at.clock.now() - woke < kWakeWait) {
        at.clock.sleep_for(kWakePoll);
        if (Held again = front_of(app)) {
            window = std::move(again);
            if (gives(window) >= kThin) break;
        }
    }
    return window;
}

base::Json elements_of(const Held& window, base::Clock& clock) {
    base::Json elements = base::Json::array();
    const base::Instant began = clock.now();
    std::size_t visited = 0;
    std::deque<std::pair<Held, std::string>> queue{{window, ""}};
    while (!queue.empty()) {
        auto [parent, path] = std::move(queue.front());
        queue.pop_front();
        const Elements kids = children(parent);
        for (std::size_t i = 0; i < kids.size(); ++i) {
            std::string ref = path.empty() ? std::to_string(i) : fmt::format("{}.{}", path, i);
            std::string role = said(kids[i], "AXRole");
            std::string name = label(kids[i], role);
            std::string shown_value = value(kids[i]);
            if (kept(role, name, shown_value)) {
                elements.push_back(base::Json{{"ref", ref},
                                              {"role", shown_role(std::move(role))},
                                              {"name", std::move(name)},
                                              {"value", std::move(shown_value)}});
            }
            queue.emplace_back(kids[i], std::move(ref));
            ++visited;
            if (elements.size() >= kMostListed || visited >= kMostVisited ||
                clock.now() - began > kMostReading)
                return elements;
        }
    }
    return elements;
}

}  // namespace

// Whether the app gives no tree at all: neither windows nor a menu bar nor anything below it. Every app that
// puts its controls before assistive tools gives a menu bar or a list of its windows, if an empty one.
bool gives_no_tree(const Held& app) {
    return !attr(app, "AXWindows") && !attr(app, "AXMenuBar") && !attr(app, "AXChildren");
}

// The app's own windows the window list shows on screen, front to back, for an app that gives no tree.
base::Json shown_windows(std::int64_t pid) {
    base::Json windows = base::Json::array();
    for (const auto& window : platform::on_screen()) {
        if (window.pid != pid || window.layer != 0) continue;
        windows.push_back(base::Json{{"title", window.title},
                                     {"x", window.x},
                                     {"y", window.y},
                                     {"width", window.width},
                                     {"height", window.height}});
    }
    return windows;
}

base::Json read(std::string_view name, std::int64_t pid, const Engine& at) {
    const Held app = application(pid);
    if (!app) return not_open(name);
    const auto menus = menu_names(tops(app));

    Held window = front_of(app);
    if (!window && gives_no_tree(app)) {
        if (base::Json windows = shown_windows(pid); !windows.empty()) {
            const std::string front = windows.front()["title"].get<std::string>();
            return base::Json{{"window", front},
                              {"elements", base::Json::array()},
                              {"menus", menus},
                              {kUnreadKey, false},
                              {kWindowsKey, std::move(windows)}};
        }
    }
    if (!window) return base::Json{{"window", ""}, {"elements", base::Json::array()}, {"menus", menus}};

    bool woke = false;
    if (at.woken.touch(pid)) {
        woke = true;
    } else if (gives(window) < kThin && tell(app, true)) {
        at.woken.wake(pid);
        window = filled(app, std::move(window), at);
        woke = true;
    }

    base::Json answer{{"window", said(window, "AXTitle")}};
    answer["elements"] = elements_of(window, at.clock);
    answer["menus"] = menus;
    if (woke) {
        answer["note"] = gives(window) < kThin ? fmt::format(kStillThin, name, kWebsite)
                                               : fmt::format(kFilledIn, name, kWebsite);
    }
    return answer;
}

base::Json menu(std::string_view name, std::int64_t pid, bool frontmost, std::string_view path,
                const Engine& at) {
    const Held app = application(pid);
    if (!app) return not_open(name);
    at.woken.touch(pid);

    const Held found = walk(app, path);
    if (!found)
        return base::Json{{"error", fmt::format(kNoMenu, path, fmt::join(menu_names(tops(app)), ", "))}};

    base::Json items = base::Json::array();
    bool greyed = false;
    for (const auto& item : within(found)) {
        std::string title = said(item, "AXTitle");
        if (title.empty()) continue;
        const bool enabled = is_true(item, "AXEnabled");
        greyed = greyed || !enabled;
        items.push_back(base::Json{{"ref", fmt::format(kMenuRef, path, title)},
                                   {"name", title},
                                   {"enabled", enabled},
                                   {"submenu", !children(item).empty()}});
    }
    base::Json answer{{"menu", path}, {"items", std::move(items)}};
    if (greyed && !frontmost) answer["note"] = fmt::format(kNotInFront, name);
    return answer;
}

std::vector<Window> windows(std::int64_t pid) {
    std::vector<Window> out;
    const Held app = application(pid);
    if (!app) return out;
    app->limit(kWindowsLimit);
    for (const auto& window : items(attr(app, "AXWindows"))) {
        if (said(window, "AXSubrole") != "AXStandardWindow") continue;
        out.push_back({said(window, "AXTitle"), said(window, "AXDocument")});
    }
    return out;
}

}  // namespace computer::platform::mac
