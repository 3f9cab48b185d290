// Other apps' element trees from the desktop's accessibility bus (AT-SPI2, mac/linux/a11y.hpp), given the
// Mac's shape so that the engine above reads them as it reads a Mac's:
// - an app is the application on the bus whose connection the process holds; a process that is not on the
//   bus still has an element, which gives nothing, as an app that keeps its tree to itself does on a Mac;
// - an app's windows are its visible top-level frames, dialogs and pop-ups, the active one first, and its
//   menu bar is the one in its front window, led by an item standing for the system's menu the Mac puts
//   first; a window's own tree leaves its menu bar out, as the Mac's windows hold none;
// - a menu opens a menu of its items, as the Mac's menu items do;
// - roles come from the one table (mac/linux/roles.hpp); titles are names, values are a text's characters,
//   a check box's state or a range's value; places are extents on the screen;
// - a control (a button, a check box, a link) holds nothing, as the Mac's do: its title and picture, which
//   GTK 4 puts below it on the bus, are not listed apart; and a name that is only a GTK widget's type
//   ("GtkImage", "GtkButton"), which GTK 4 gives where the widget has no name of its own, is no name;
// - a press is the element's "click", "press", "activate" or "toggle" action, a value is set as an editable
//   text's contents or a range's value.
// Every call waits at most the element's limit, else the one for all; an app that does not answer is the
// Mac's "cannot complete".
#include <atspi/atspi-constants.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <tuple>

#include "base/text.hpp"
#include "mac/accessibility.hpp"
#include "mac/linux/a11y.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/roles.hpp"
#include "mac/linux/x11.hpp"

namespace mac {
namespace {

using a11y::MacRole;
using a11y::Millis;
using a11y::Ref;
using namespace std::chrono_literals;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";

// The actions a press is, by their names as toolkits give them, lower-cased; and those a cancel is.
constexpr std::string_view kPressActions[] = {"click", "press", "activate", "toggle", "jump"};
constexpr std::string_view kCancelActions[] = {"cancel", "close", "dismiss"};
// Controls, which on the Mac hold nothing of their own, and what toolkits put inside one: its title, its
// picture and the boxes that hold them. A control inside another (GTK 4's menu button holds a button) is
// kept.
constexpr std::uint32_t kControls[] = {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_BOX,
                                       ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_LINK};
constexpr std::uint32_t kInsides[] = {ATSPI_ROLE_LABEL, ATSPI_ROLE_STATIC, ATSPI_ROLE_IMAGE,
                                      ATSPI_ROLE_ICON,  ATSPI_ROLE_FILLER, ATSPI_ROLE_PANEL};
// The most characters of a text read for its value: the engine shows far fewer.
constexpr std::int32_t kMostText = 1024;
// How far into the front window its menu bar is looked for.
constexpr std::size_t kMostLookedForBar = 120;

std::atomic<Millis::rep> g_limit{5000};

Code code_of(a11y::Fault fault) {
    switch (fault) {
        case a11y::Fault::timed_out:
            return kCannotComplete;
        case a11y::Fault::no_bus:
            return kCannotComplete;
        case a11y::Fault::failed:
            return kFailure;
    }
    return kFailure;
}

std::string string_of(GVariant* value) {
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(value, nullptr);
}

// A reply of one truth value.
bool said_yes(const gio::Variant& reply) {
    gboolean yes = FALSE;
    if (reply && g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(b)")))
        g_variant_get(reply.get(), "(b)", &yes);
    return yes;
}

// Whether a name is only a GTK widget's type ("GtkImage", "GtkBuiltinIcon"): what GTK 4 gives an element that
// has no name of its own.
bool a_type_name(std::string_view name) {
    if (!name.starts_with("Gtk") || name.size() < 4 || name[3] < 'A' || name[3] > 'Z') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

class Base : public Element {
public:
    void limit(std::chrono::duration<double> most) override {
        limit_ = std::chrono::duration_cast<Millis>(most);
    }

protected:
    Millis wait() const { return limit_.value_or(Millis{g_limit.load()}); }
    std::optional<Millis> limit_;
};

Held node(const Ref& ref);

// An element of AT-SPI.
class Node final : public Base {
public:
    explicit Node(Ref ref) : ref_(std::move(ref)) {}

    const Ref& ref() const { return ref_; }

    // AT-SPI's role; nothing when the app does not answer.
    std::optional<std::uint32_t> role() {
        std::lock_guard hold{mutex_};
        if (!role_) {
            const auto reply = a11y::call(ref_, kAccessible, "GetRole", nullptr, "(u)", wait());
            if (!reply) return std::nullopt;
            guint32 number = 0;
            g_variant_get(reply->get(), "(u)", &number);
            role_ = number;
        }
        return role_;
    }

    std::optional<std::bitset<64>> states() {
        const auto reply = a11y::call(ref_, kAccessible, "GetState", nullptr, "(au)", wait());
        if (!reply) return std::nullopt;
        const gio::Variant list{g_variant_get_child_value(reply->get(), 0)};
        std::uint64_t bits = 0;
        for (gsize i = 0; i < g_variant_n_children(list.get()) && i < 2; ++i) {
            guint32 word = 0;
            g_variant_get_child(list.get(), i, "u", &word);
            bits |= std::uint64_t{word} << (32 * i);
        }
        return std::bitset<64>{bits};
    }

    bool has(const char* interface) {
        std::lock_guard hold{mutex_};
        if (!interfaces_) {
            const auto reply = a11y::call(ref_, kAccessible, "GetInterfaces", nullptr, "(as)", wait());
            if (!reply) return false;
            std::vector<std::string> names;
            const gio::Variant list{g_variant_get_child_value(reply->get(), 0)};
            for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
                const gio::Variant one{g_variant_get_child_value(list.get(), i)};
                names.push_back(string_of(one.get()));
            }
            interfaces_ = std::move(names);
        }
        return std::ranges::find(*interfaces_, interface) != interfaces_->end();
    }

    std::optional<std::string> text_property(const char* name) {
        const auto value = a11y::property(ref_, kAccessible, name, wait());
        if (!value) return std::nullopt;
        return string_of(value->get());
    }

    // The raw children, as the app lists them.
    std::optional<std::vector<Ref>> kids() {
        const auto reply = a11y::call(ref_, kAccessible, "GetChildren", nullptr, "(a(so))", wait());
        if (!reply) return std::nullopt;
        const gio::Variant list{g_variant_get_child_value(reply->get(), 0)};
        return a11y::refs(list.get());
    }

    MacRole translated() {
        const auto number = role();
        if (!number) return MacRole{a11y::kUnknown, ""};
        // Toolkits give a one-line field the role of text (GTK 4 without saying it is one line, only a text
        // of many lines saying so); the Mac's is a text field.
        if (*number == ATSPI_ROLE_TEXT) {
            const auto now = states();
            if (now && ((*now)[ATSPI_STATE_SINGLE_LINE] || !(*now)[ATSPI_STATE_MULTI_LINE]))
                return MacRole{"AXTextField", ""};
        }
        return a11y::mac_role(*number);
    }

    std::optional<Value> attribute(std::string_view name) override;
    Code set(std::string_view name, const Value& value) override;
    Code perform(std::string_view action) override;

    // The children as the Mac shows them: a menu opens a menu of its items; a menu bar lies outside.
    std::optional<Value> children();

private:
    std::optional<Value> value();
    std::optional<Value> text_value();
    std::optional<Value> place(bool size);
    Code act(std::span<const std::string_view> names);

    Ref ref_;
    std::mutex mutex_;
    std::optional<std::uint32_t> role_;                   // under mutex_
    std::optional<std::vector<std::string>> interfaces_;  // under mutex_
};

// An element of the Mac's shape that the bus has no object for: the menu a menu item opens (listing the
// item's own children on the bus), an app's menu bar (listing its bar's menus after the item standing for
// the system's own menu, which the Mac puts first in every menu bar), and that item (listing nothing).
class Shaped final : public Base {
public:
    Shaped(std::string_view role, std::shared_ptr<Node> over = nullptr, bool led = false)
        : role_(role), over_(std::move(over)), led_(led) {}
    std::optional<Value> attribute(std::string_view name) override {
        if (name == "AXRole") return Value{std::string{role_}};
        if (name != "AXChildren" || !over_) return std::nullopt;
        const auto kids = over_->kids();
        if (!kids) return std::nullopt;
        Elements items;
        if (led_) items.push_back(std::make_shared<Shaped>("AXMenuBarItem"));
        for (const auto& kid : *kids)
            items.push_back(node(kid));
        return Value{std::move(items)};
    }
    Code set(std::string_view, const Value&) override { return kAttributeUnsupported; }
    Code perform(std::string_view) override { return kActionUnsupported; }

private:
    const std::string_view role_;
    const std::shared_ptr<Node> over_;
    const bool led_;
};

Held node(const Ref& ref) {
    return std::make_shared<Node>(ref);
}

std::optional<Value> Node::children() {
    const auto refs = kids();
    if (!refs) return std::nullopt;
    const auto own = role();
    Elements out;
    if (own == ATSPI_ROLE_MENU) {
        out.push_back(std::make_shared<Shaped>("AXMenu", std::make_shared<Node>(ref_)));
        return Value{std::move(out)};
    }
    const bool control = own && std::ranges::find(kControls, *own) != std::end(kControls);
    for (const auto& kid : *refs) {
        auto child = std::make_shared<Node>(kid);
        const auto kind = child->role();
        if (kind == ATSPI_ROLE_MENU_BAR) continue;
        // A control's own insides: its title and its picture, with the boxes that hold them.
        if (control && kind && std::ranges::find(kInsides, *kind) != std::end(kInsides)) continue;
        out.push_back(std::move(child));
    }
    return Value{std::move(out)};
}

std::optional<Value> Node::text_value() {
    if (!has(kText)) return std::nullopt;
    const auto count = a11y::property(ref_, kText, "CharacterCount", wait());
    if (!count || !g_variant_is_of_type(count->get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const std::int32_t end = std::min(g_variant_get_int32(count->get()), kMostText);
    if (end <= 0) return Value{std::string{}};
    const auto reply = a11y::call(ref_, kText, "GetText", g_variant_new("(ii)", 0, end), "(s)", wait());
    if (!reply) return std::nullopt;
    const char* text = nullptr;
    g_variant_get(reply->get(), "(&s)", &text);
    return Value{std::string{text ? text : ""}};
}

std::optional<Value> Node::value() {
    if (!role()) return std::nullopt;
    const MacRole seen = translated();
    if (seen.role == "AXCheckBox" || seen.role == "AXRadioButton") {
        const auto now = states();
        if (!now) return std::nullopt;
        if ((*now)[ATSPI_STATE_INDETERMINATE]) return Value{2.0};
        return Value{(*now)[ATSPI_STATE_CHECKED] || (*now)[ATSPI_STATE_PRESSED] ? 1.0 : 0.0};
    }
    // A password is never read out.
    if (seen.subrole == "AXSecureTextField") return std::nullopt;
    if (seen.role == "AXTextField" || seen.role == "AXTextArea" || seen.role == "AXStaticText" ||
        seen.role == "AXComboBox") {
        if (auto text = text_value()) return text;
        if (seen.role == "AXComboBox") {
            if (auto name = text_property("Name")) return Value{std::move(*name)};
        }
        return std::nullopt;
    }
    if (has(kValue)) {
        const auto current = a11y::property(ref_, kValue, "CurrentValue", wait());
        if (current && g_variant_is_of_type(current->get(), G_VARIANT_TYPE_DOUBLE))
            return Value{g_variant_get_double(current->get())};
    }
    return std::nullopt;
}

std::optional<Value> Node::place(bool size) {
    const auto reply = a11y::call(ref_, kComponent, "GetExtents",
                                  g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN), "((iiii))", wait());
    if (!reply) return std::nullopt;
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(reply->get(), "((iiii))", &x, &y, &width, &height);
    if (size) return Value{Size{static_cast<double>(width), static_cast<double>(height)}};
    return Value{Point{static_cast<double>(x), static_cast<double>(y)}};
}

std::optional<Value> Node::attribute(std::string_view name) {
    if (name == "AXRole") {
        if (!role()) return std::nullopt;
        return Value{std::string{translated().role}};
    }
    if (name == "AXSubrole") {
        if (!role()) return std::nullopt;
        const auto subrole = translated().subrole;
        if (subrole.empty()) return std::nullopt;
        return Value{std::string{subrole}};
    }
    if (name == "AXTitle") {
        auto title = text_property("Name");
        if (!title) return std::nullopt;
        if (a_type_name(*title)) title->clear();
        return Value{std::move(*title)};
    }
    if (name == "AXDescription") {
        auto description = text_property("Description");
        if (!description || description->empty()) return std::nullopt;
        return Value{std::move(*description)};
    }
    if (name == "AXRoleDescription") {
        const auto reply = a11y::call(ref_, kAccessible, "GetLocalizedRoleName", nullptr, "(s)", wait());
        if (!reply) return std::nullopt;
        const char* text = nullptr;
        g_variant_get(reply->get(), "(&s)", &text);
        return Value{std::string{text ? text : ""}};
    }
    if (name == "AXValue") return value();
    if (name == "AXChildren") return children();
    if (name == "AXEnabled" || name == "AXFocused" || name == "AXSelected") {
        const auto now = states();
        if (!now) return std::nullopt;
        if (name == "AXEnabled") return Value{(*now)[ATSPI_STATE_ENABLED] || (*now)[ATSPI_STATE_SENSITIVE]};
        if (name == "AXFocused") return Value{static_cast<bool>((*now)[ATSPI_STATE_FOCUSED])};
        return Value{static_cast<bool>((*now)[ATSPI_STATE_SELECTED])};
    }
    if (name == "AXPosition") return place(false);
    if (name == "AXSize") return place(true);
    return std::nullopt;
}

Code Node::set(std::string_view name, const Value& value) {
    if (name == "AXValue") {
        if (const auto* text = std::get_if<std::string>(&value)) {
            if (!has(kEditableText)) return has(kValue) ? kIllegalArgument : kAttributeUnsupported;
            const auto reply = a11y::call(ref_, kEditableText, "SetTextContents",
                                          g_variant_new("(s)", text->c_str()), "(b)", wait());
            if (!reply) return code_of(reply.error());
            return said_yes(*reply) ? kDone : kFailure;
        }
        if (const auto* number = std::get_if<double>(&value)) {
            if (!has(kValue)) return kAttributeUnsupported;
            const auto done =
                a11y::set_property(ref_, kValue, "CurrentValue", g_variant_new_double(*number), wait());
            return done ? kDone : code_of(done.error());
        }
        return kIllegalArgument;
    }
    if (name == "AXFocused") {
        const auto* on = std::get_if<bool>(&value);
        if (!on || !*on) return kIllegalArgument;
        const auto reply = a11y::call(ref_, kComponent, "GrabFocus", nullptr, "(b)", wait());
        if (!reply) return code_of(reply.error());
        return said_yes(*reply) ? kDone : kFailure;
    }
    return kAttributeUnsupported;
}

Code Node::act(std::span<const std::string_view> names) {
    const auto actions = a11y::call(ref_, kAction, "GetActions", nullptr, "(a(sss))", wait());
    if (!actions)
        return actions.error() == a11y::Fault::failed ? kActionUnsupported : code_of(actions.error());
    const gio::Variant list{g_variant_get_child_value(actions->get(), 0)};
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        const char* named = nullptr;
        g_variant_get_child(list.get(), i, "(&s&s&s)", &named, nullptr, nullptr);
        const std::string lowered = base::text::lower(named ? named : "");
        if (std::ranges::find(names, lowered) == names.end()) continue;
        const auto done = a11y::call(ref_, kAction, "DoAction", g_variant_new("(i)", static_cast<gint32>(i)),
                                     "(b)", wait());
        if (!done) return code_of(done.error());
        return said_yes(*done) ? kDone : kFailure;
    }
    return kActionUnsupported;
}

Code Node::perform(std::string_view action) {
    if (action == "AXPress") return act(kPressActions);
    if (action == "AXCancel") return act(kCancelActions);
    return kActionUnsupported;
}

// The roles of an app's windows.
bool a_window(std::uint32_t role) {
    return a11y::mac_role(role).role == "AXWindow";
}

// A running process's application element.
class App final : public Base {
public:
    App(std::int64_t pid, std::optional<Ref> root) : pid_(pid), root_(std::move(root)) {}

    std::optional<Value> attribute(std::string_view name) override {
        if (name == "AXRole") return Value{std::string{"AXApplication"}};
        if (!root_) return std::nullopt;
        if (name == "AXTitle") {
            Node root{*root_};
            root.limit(wait());
            auto title = root.text_property("Name");
            if (!title) return std::nullopt;
            return Value{std::move(*title)};
        }
        if (name == "AXWindows" || name == "AXChildren") {
            auto all = windows();
            if (!all) return std::nullopt;
            Elements out(all->begin(), all->end());
            return Value{std::move(out)};
        }
        if (name == "AXFocusedWindow" || name == "AXMainWindow") {
            auto all = windows();
            if (!all || all->empty() || !active_.contains(all->front().get())) return std::nullopt;
            return Value{Held{all->front()}};
        }
        if (name == "AXFrontmost") {
            auto all = windows();
            if (!all) return std::nullopt;
            return Value{!all->empty() && active_.contains(all->front().get())};
        }
        if (name == "AXMenuBar") {
            auto bar = menu_bar();
            if (!bar) return std::nullopt;
            return Value{Held{std::make_shared<Shaped>("AXMenuBar", std::move(bar), true)}};
        }
        return std::nullopt;
    }

    Code set(std::string_view name, const Value& value) override {
        if (name != "AXFrontmost") return kAttributeUnsupported;
        const auto* on = std::get_if<bool>(&value);
        if (!on) return kIllegalArgument;
        if (!*on) return kDone;
        for (const auto& client : x11::clients()) {
            if (client.pid == pid_ && client.taskbar) return x11::activate(client.id) ? kDone : kFailure;
        }
        return kFailure;
    }

    Code perform(std::string_view) override { return kActionUnsupported; }

private:
    void limit_node(Node& node) const {
        if (limit_) node.limit(*limit_);
    }

    // The visible top-level windows front to back, as the Mac lists them: a modal dialog first (it holds
    // the app until it is answered), then the active window, then the rest as the display stacks them;
    // nothing when the app does not answer.
    std::optional<std::vector<std::shared_ptr<Node>>> windows() {
        Node root{*root_};
        limit_node(root);
        const auto kids = root.kids();
        if (!kids) return std::nullopt;
        struct Shown {
            std::shared_ptr<Node> window;
            bool modal = false;
            bool active = false;
            std::size_t stacked = 0;  // from the front; past every stacked window when it is not found there
        };
        std::vector<Shown> shown;
        active_.clear();
        // The app's windows on the display, front to back, by their titles.
        std::vector<std::string> stacking;
        for (const auto& client : x11::clients())
            if (client.pid == pid_) stacking.push_back(client.title);
        for (const auto& kid : *kids) {
            auto window = std::make_shared<Node>(kid);
            limit_node(*window);
            const auto role = window->role();
            if (!role || !a_window(*role)) continue;
            const auto states = window->states();
            if (!states || !(*states)[ATSPI_STATE_VISIBLE]) continue;
            // A pop-up counts only while it shows.
            if (*role == ATSPI_ROLE_WINDOW && !(*states)[ATSPI_STATE_SHOWING]) continue;
            const auto title = window->text_property("Name");
            const auto found = title ? std::ranges::find(stacking, *title) : stacking.end();
            const bool active = (*states)[ATSPI_STATE_ACTIVE];
            if (active) active_.insert(window.get());
            shown.push_back({.window = std::move(window),
                             .modal = (*states)[ATSPI_STATE_MODAL],
                             .active = active,
                             .stacked = static_cast<std::size_t>(found - stacking.begin())});
        }
        std::ranges::stable_sort(shown, [](const Shown& a, const Shown& b) {
            return std::tuple(!a.modal, !a.active, a.stacked) < std::tuple(!b.modal, !b.active, b.stacked);
        });
        std::vector<std::shared_ptr<Node>> out;
        for (auto& one : shown)
            out.push_back(std::move(one.window));
        return out;
    }

    // The menu bar of the front window, looked for level by level.
    std::shared_ptr<Node> menu_bar() {
        const auto all = windows();
        if (!all || all->empty()) return nullptr;
        std::vector<Ref> level{all->front()->ref()};
        std::size_t looked = 0;
        while (!level.empty() && looked < kMostLookedForBar) {
            std::vector<Ref> next;
            for (const auto& ref : level) {
                auto one = std::make_shared<Node>(ref);
                limit_node(*one);
                if (++looked > 1 && one->role() == ATSPI_ROLE_MENU_BAR) return one;
                if (auto kids = one->kids()) next.insert(next.end(), kids->begin(), kids->end());
                if (looked >= kMostLookedForBar) break;
            }
            level = std::move(next);
        }
        return nullptr;
    }

    const std::int64_t pid_;
    const std::optional<Ref> root_;
    std::set<const Node*> active_;
};

bool process_runs(std::int64_t pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct LinuxAccessibility final : Accessibility {
    void limit_all(std::chrono::duration<double> most) override {
        g_limit.store(std::chrono::duration_cast<Millis>(most).count());
    }

    Held application(std::int64_t pid) override {
        if (pid < 1) return nullptr;
        auto root = a11y::application_of(pid, Millis{g_limit.load()});
        if (!root && !process_runs(pid)) return nullptr;
        return std::make_shared<App>(pid, std::move(root));
    }

    void click(Point at) override { x11::click(at.x, at.y); }
};

}  // namespace

}  // namespace mac

extern "C" mac::Accessibility* wenlox_desktop_accessibility() {
    return new mac::LinuxAccessibility();
}
