#include "computer/platform/mac/acting.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"

namespace computer::platform::mac {

namespace {

constexpr std::string_view kMenuPrefix = "menu:";

base::Json done(std::string value_after) {
    return base::Json{{"ok", true}, {"value_after", std::move(value_after)}};
}

base::Json error(std::string text) {
    return base::Json{{"error", std::move(text)}};
}

base::Json name_changed(std::string now) {
    return base::Json{{"error", kNameChanged}, {"now", std::move(now)}};
}

// The press, and the answer when it did not take: the app may have done it without answering in time.
std::optional<base::Json> press_failed(const Held& element, std::string_view app, std::string_view expected) {
    const ::mac::Code code = pressed(element);
    if (code == ::mac::kDone) return std::nullopt;
    if (code == ::mac::kCannotComplete) return error(fmt::format(kNoAnswerAfterPress, app));
    return error(fmt::format(kPressNotTaken, expected, code));
}

// One piece of an element ref: decimal digits, an optional "+" in front.
std::optional<std::size_t> index_of(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::size_t index = 0;
    const auto [end, failed] = std::from_chars(piece.data(), piece.data() + piece.size(), index);
    if (failed != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return index;
}

Held resolve(const Held& window, std::string_view ref) {
    Held current = window;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = ref.find('.', at);
        const auto index = index_of(ref.substr(at, end == std::string_view::npos ? ref.npos : end - at));
        const Elements kids = children(current);
        if (!index || *index >= kids.size()) return nullptr;
        current = kids[*index];
        if (end == std::string_view::npos) return current;
        at = end + 1;
    }
}

// The text as a floating-point number, as a slider or a stepper takes it.
std::optional<double> number_in(std::string_view text) {
    text = base::text::trim(text);
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    double number = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || failed != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

base::Json act_on_menu(const Held& app, std::string_view name, bool frontmost, std::string_view ref,
                       std::string_view expected, std::string_view action) {
    const Held item = walk(app, ref.substr(kMenuPrefix.size()));
    if (!item) return error(fmt::format(kNoMenuItem, ref));
    std::string title = said(item, "AXTitle");
    if (title != expected) return name_changed(std::move(title));
    if (action != "press") return error(std::string(kMenuItemNotSet));
    if (quits(title)) return error(std::string(kNoQuitting));
    if (!children(item).empty()) return error(fmt::format(kIsAMenu, title, ref.substr(kMenuPrefix.size())));
    if (is_true(item, "AXEnabled")) {
        if (auto failed = press_failed(item, name, expected)) return std::move(*failed);
        return done("");
    }
    return error(fmt::format(kGreyed, title, frontmost ? std::string() : fmt::format(kGreyedBehind, name)));
}

base::Json set_value(const Held& target, std::string_view expected, std::string_view setting) {
    if (said(target, "AXSubrole") == "AXSecureTextField") return error(std::string(kSignIn));
    ::mac::Code code = target->set("AXValue", Value{std::string(setting)});
    if (code != ::mac::kDone) {
        if (const auto number = number_in(setting)) code = target->set("AXValue", Value{*number});
    }
    if (code != ::mac::kDone) return error(fmt::format(kValueNotTaken, expected, code));
    return done(value(target));
}

// The first of the app's windows that passes the test.
Held chosen_window(const Held& app, const WindowTest& holds) {
    for (const auto& window : items(attr(app, "AXWindows"))) {
        if (holds(said(window, "AXTitle"), said(window, "AXDocument"))) return window;
    }
    return nullptr;
}

Control refused(std::string why) {
    return Control{Control::Is::refused, false, std::move(why)};
}

}  // namespace

::mac::Code pressed(const Held& element) {
    return element->perform("AXPress");
}

base::Json act(std::string_view name, std::int64_t pid, bool frontmost, std::string_view ref,
               std::string_view expected, std::string_view action, std::string_view setting,
               const Engine& at) {
    const Held app = application(pid);
    if (!app) return not_open(name);
    at.woken.touch(pid);

    if (ref.starts_with(kMenuPrefix)) return act_on_menu(app, name, frontmost, ref, expected, action);

    const Held window = front_of(app);
    if (!window) return error(fmt::format(kNoWindow, name));
    const Held target = resolve(window, ref);
    if (!target) return error(fmt::format(kNoControl, ref));
    std::string now = label(target, said(target, "AXRole"));
    if (now != expected) return name_changed(std::move(now));

    if (action == "set") return set_value(target, expected, setting);
    if (action == "press") {
        if (auto failed = press_failed(target, name, expected)) return std::move(*failed);
        return done(value(target));
    }
    return error(std::string(kUnknownAction));
}

Control control(std::int64_t pid, const WindowTest& holds, const std::vector<std::string>& roles,
                std::string_view wanted, bool press, const Engine& at) {
    const Held window = chosen_window(application(pid), holds);
    if (!window) return Control{Control::Is::no_app};

    const Held found = search(
        window,
        [&](const Held& element, std::string_view role) {
            // What a popover shows is not the window's own: it is never looked into.
            if (role == "AXPopover") return Look::not_below;
            const bool of_a_role = std::ranges::find(roles, role) != roles.end();
            return of_a_role && same_name(label(element, role), wanted) ? Look::found : Look::go_on;
        },
        at.clock);
    if (!found) return Control{Control::Is::not_found};
    const bool on = value(found) == "1";
    if (!press || on) return Control{Control::Is::already_so, on};
    const ::mac::Code code = pressed(found);
    if (code != ::mac::kDone) return refused(fmt::format(kSystemSaid, code));
    return Control{Control::Is::pressed};
}

Control from_list(std::int64_t pid, const WindowTest& holds, std::string_view button_label,
                  std::string_view entry_label, const Engine& at) {
    const Held window = chosen_window(application(pid), holds);
    if (!window) return Control{Control::Is::no_app};

    const Held button = first(
        window,
        [&](const Held& element, std::string_view role) {
            return (role == "AXButton" || role == "AXMenuButton") &&
                   same_name(label(element, role), button_label);
        },
        at.clock);
    if (!button) return Control{Control::Is::not_found};

    const auto popover = [&] {
        return first(
            button, [](const Held&, std::string_view role) { return role == "AXPopover"; }, at.clock);
    };
    const auto entry_in = [&](const Held& list) {
        return first(
            list,
            [&](const Held& element, std::string_view role) {
                return role == "AXButton" && same_name(label(element, role), entry_label);
            },
            at.clock);
    };

    if (!popover() && pressed(button) != ::mac::kDone)
        return refused(fmt::format(kButtonRefused, button_label));

    const base::Instant began = at.clock.now();
    bool pressed_again = false;
    Held entry;
    while (true) {
        const Held list = popover();
        if (list && (entry = entry_in(list))) break;
        const auto waited = at.clock.now() - began;
        if (waited > kMostListWait) break;
        if (!list && !pressed_again && waited > kPressAgainAfter) {
            pressed(button);
            pressed_again = true;
        }
        at.clock.sleep_for(kListPoll);
    }

    if (!entry) {
        if (const Held list = popover()) list->perform("AXCancel");
        return Control{Control::Is::not_found};
    }
    const auto place = attr(entry, "AXPosition");
    const auto size = attr(entry, "AXSize");
    const auto* point = place ? std::get_if<::mac::Point>(&*place) : nullptr;
    const auto* extent = size ? std::get_if<::mac::Size>(&*size) : nullptr;
    if (!point || !extent || extent->width <= 0 || extent->height <= 0) return refused(std::string(kNoPlace));
    ::mac::accessibility().click({point->x + extent->width / 2, point->y + extent->height / 2});
    return Control{Control::Is::pressed};
}

std::optional<bool> menu_item(std::int64_t pid, std::string_view path) {
    const Held item = walk(application(pid), path);
    if (!item) return std::nullopt;
    return is_true(item, "AXEnabled");
}

bool forward(std::int64_t pid, const Engine& at) {
    const Held app = application(pid);
    if (!app || app->set("AXFrontmost", Value{true}) != ::mac::kDone) return false;
    const base::Instant began = at.clock.now();
    while (true) {
        if (is_true(app, "AXFrontmost")) {
            at.clock.sleep_for(kSettle);
            return true;
        }
        if (at.clock.now() - began >= kMostForward) return false;
        at.clock.sleep_for(kForwardPoll);
    }
}

}  // namespace computer::platform::mac
