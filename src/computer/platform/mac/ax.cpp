#include "computer/platform/mac/ax.hpp"

#include <deque>
#include <variant>

#include <fmt/format.h>

#include "base/text.hpp"

namespace computer::platform::mac {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMostValueChars = 80;
constexpr std::size_t kMostTested = 3000;
constexpr auto kMostSearching = 6s;
constexpr std::string_view kMenuSeparator = " > ";

// A number as the system writes one: a truth value as "1" or "0", a whole number without a fraction.
std::string number_text(const Value& number) {
    if (const auto* truth = std::get_if<bool>(&number)) return *truth ? "1" : "0";
    return fmt::format("{}", std::get<double>(number));
}

Held titled(const Elements& candidates, std::string_view title) {
    for (const auto& candidate : candidates) {
        if (said(candidate, "AXTitle") == title) return candidate;
    }
    return nullptr;
}

}  // namespace

std::optional<Value> attr(const Held& element, std::string_view name) {
    if (!element) return std::nullopt;
    return element->attribute(name);
}

std::optional<std::string> text(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    const auto* text = std::get_if<std::string>(&*value);
    if (!text) return std::nullopt;
    return base::text::lossy(*text);
}

std::string said(const Held& element, std::string_view name) {
    return text(attr(element, name)).value_or("");
}

Elements items(const std::optional<Value>& value) {
    Elements out;
    if (!value) return out;
    if (const auto* list = std::get_if<Elements>(&*value)) {
        for (const auto& element : *list) {
            if (element) out.push_back(element);
        }
    }
    return out;
}

Elements children(const Held& element) {
    return items(attr(element, "AXChildren"));
}

std::optional<bool> truth(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    if (const auto* truth = std::get_if<bool>(&*value)) return *truth;
    if (const auto* number = std::get_if<double>(&*value)) return *number != 0;
    return std::nullopt;
}

bool is_true(const Held& element, std::string_view name) {
    return truth(attr(element, name)).value_or(false);
}

std::string label(const Held& element, std::string_view role) {
    for (const std::string_view name : {"AXTitle", "AXValue", "AXDescription", "AXRoleDescription"}) {
        if (name == "AXValue" && role != "AXStaticText") continue;
        std::string said_here = said(element, name);
        if (!said_here.empty()) return said_here;
    }
    return {};
}

std::string value(const Held& element) {
    const auto raw = attr(element, "AXValue");
    if (!raw) return {};
    std::string whole;
    if (std::holds_alternative<bool>(*raw) || std::holds_alternative<double>(*raw)) {
        whole = number_text(*raw);
    } else if (auto written = text(raw)) {
        whole = std::move(*written);
    }
    return std::string(base::text::cut(whole, kMostValueChars));
}

Held front_of(const Held& app) {
    const auto windows = items(attr(app, "AXWindows"));
    return windows.empty() ? nullptr : windows.front();
}

Elements tops(const Held& app) {
    Held bar;
    if (const auto found = attr(app, "AXMenuBar")) {
        if (const auto* element = std::get_if<Held>(&*found)) bar = *element;
    }
    Elements all = children(bar);
    if (!all.empty()) all.erase(all.begin());
    return all;
}

std::vector<std::string> menu_names(const Elements& tops) {
    std::vector<std::string> names;
    for (const auto& top : tops) {
        std::string title = said(top, "AXTitle");
        if (!title.empty()) names.push_back(std::move(title));
    }
    return names;
}

Elements within(const Held& item) {
    const Elements opens = children(item);
    return opens.empty() ? Elements{} : children(opens.front());
}

Held walk(const Held& app, std::string_view path) {
    Held current;
    bool at_top = true;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = path.find(kMenuSeparator, at);
        const std::string_view title = path.substr(at, end == std::string_view::npos ? path.npos : end - at);
        current = titled(at_top ? tops(app) : within(current), title);
        if (!current) return nullptr;
        at_top = false;
        if (end == std::string_view::npos) return current;
        at = end + kMenuSeparator.size();
    }
}

std::size_t gives(const Held& element) {
    if (!element) return 0;
    std::size_t count = 0;
    std::deque<Held> level{element};
    while (!level.empty()) {
        const Held next = level.front();
        level.pop_front();
        for (const auto& child : children(next)) {
            if (++count >= kThin) return kThin;
            level.push_back(child);
        }
    }
    return count;
}

Held search(const Held& root, const Looking& look, base::Clock& clock) {
    const base::Instant began = clock.now();
    std::size_t passed = 0;
    std::deque<Held> queue;
    for (auto& child : children(root))
        queue.push_back(std::move(child));
    while (!queue.empty()) {
        const Held element = queue.front();
        queue.pop_front();
        const Look seen = look(element, said(element, "AXRole"));
        if (seen == Look::found) return element;
        if (++passed >= kMostTested || clock.now() - began > kMostSearching) return nullptr;
        if (seen == Look::not_below) continue;
        for (auto& child : children(element))
            queue.push_back(std::move(child));
    }
    return nullptr;
}

Held first(const Held& root, const Test& test, base::Clock& clock) {
    return search(
        root,
        [&](const Held& element, std::string_view role) {
            return test(element, role) ? Look::found : Look::go_on;
        },
        clock);
}

base::Json not_open(std::string_view name) {
    return base::Json{{"error", fmt::format(kNotOpen, name)}};
}

}  // namespace computer::platform::mac
