#include "commands/table.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "commands/decode.hpp"
#include "commands/openings.hpp"
#include "commands/this_computer.hpp"
#include "computer/code/commands.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/member.hpp"
#include "computer/files/member_actions.hpp"
#include "computer/finder.hpp"
#include "computer/workspace/edit_file.hpp"
#include "computer/workspace/finder_commands.hpp"
#include "desktop/approval_key.hpp"
#include "desktop/closing.hpp"
#include "desktop/downloads.hpp"
#include "desktop/links.hpp"
#include "desktop/login.hpp"
#include "desktop/notify.hpp"
#include "desktop/resident.hpp"
#include "desktop/update.hpp"
#include "desktop/window.hpp"

namespace commands {
namespace {

using base::Json;

// What a row hands its body, part by part, in the row's order. Each part writes into the row what it asks of
// the call, and reads what was decoded for it: so a key or a state is named once, and a body that does not
// take the row's parts in their order does not compile.

// The application; and the label of the window the call came from.
struct TheApp {
    void into(Row&) const {}
    shell::App& of(const Given& given) const { return given.app(); }
};
struct TheWindow {
    void into(Row&) const {}
    const std::string& of(const Given& given) const { return given.window(); }
};
constexpr TheApp app;
constexpr TheWindow window;

// Managed state, under the name the command gives it.
template <class T>
struct State {
    std::string_view name;
    void into(Row& row) const { row.states.push_back({name, &typeid(T)}); }
    T& of(const Given& given) const { return given.state<T>(name); }
};

State<computer::Computer> computer(std::string_view name = "state") {
    return {name};
}
State<computer::finder::Finder> finder(std::string_view name = "state") {
    return {name};
}
State<desktop::downloads::Saved> saved(std::string_view name) {
    return {name};
}
State<desktop::update::Pending> pending(std::string_view name) {
    return {name};
}
State<desktop::notify::Notify> notify(std::string_view name) {
    return {name};
}
State<desktop::resident::Resident> resident(std::string_view name) {
    return {name};
}

// One of the page's arguments, by its key: a body gets a required one as itself, an optional one as an
// optional.
template <Kind kind, bool optional>
struct Key {
    std::string_view key;
    void into(Row& row) const { row.arguments.push_back({key, kind, optional}); }
    decltype(auto) of(const Given& given) const {
        if constexpr (kind == Kind::text && optional)
            return given.maybe_text(key);
        else if constexpr (kind == Kind::text)
            return given.text(key);
        else if constexpr (kind == Kind::boolean && optional)
            return given.maybe_boolean(key);
        else if constexpr (kind == Kind::boolean)
            return given.boolean(key);
        else if constexpr (kind == Kind::count && !optional)
            return given.count(key);
        else if constexpr (kind == Kind::texts && optional)
            return given.maybe_texts(key);
        else if constexpr (kind == Kind::texts)
            return given.texts(key);
        else if constexpr (kind == Kind::map && optional)
            return given.maybe_map(key);
        else
            static_assert(kind != kind, "no body is given such an argument");
    }
};

// The arguments as the rows name them: `text("user")`, `maybe_text("key")` and so on.
template <Kind kind, bool optional>
struct KeyNamed {
    Key<kind, optional> operator()(std::string_view key) const { return {key}; }
};
constexpr KeyNamed<Kind::text, false> text;
constexpr KeyNamed<Kind::text, true> maybe_text;
constexpr KeyNamed<Kind::boolean, false> boolean;
constexpr KeyNamed<Kind::boolean, true> maybe_boolean;
constexpr KeyNamed<Kind::count, false> count;
constexpr KeyNamed<Kind::texts, false> texts;
constexpr KeyNamed<Kind::texts, true> maybe_texts;
constexpr KeyNamed<Kind::map, true> maybe_map;

template <class... Part>
std::tuple<Part...> with(Part... parts) {
    return {parts...};
}

// A row: its name, how it runs, whether it may fail with a text of its own, its parts, and its body, which
// is called with the parts' values in order.
template <class... Part, class Call>
Row command(std::string_view name, Runs runs, bool may_fail, std::tuple<Part...> parts, Call call) {
    Row row{name, runs, {}, {}, may_fail, nullptr};
    std::apply([&row](const Part&... part) { (part.into(row), ...); }, parts);
    row.body = std::make_shared<base::Hook<Body>>([parts, call](Given& given) -> Outcome {
        return std::apply([&given, &call](const Part&... part) -> Outcome { return call(part.of(given)...); },
                          parts);
    });
    return row;
}

// Nothing on success, or the failure text.
Outcome nothing(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return Json(nullptr);
}

std::vector<Row> rows() {
    constexpr Runs inline_ = Runs::inline_;
    constexpr Runs task = Runs::task;
    constexpr bool fails = true;     // may fail with a text of its own
    constexpr bool answers = false;  // reports every outcome in its answer
    // clang-format off
    return {
        command("approval_key_keep", task, fails, with(text("user"), maybe_text("key")),
            [](auto&&... given) { return desktop::approval_key::approval_key_keep(given...); }),
        command("approval_key_make", task, fails, with(text("user"), text("nonce")),
            [](auto&&... given) {
                return desktop::approval_key::approval_key_make(desktop::approval_key::keys(), given...);
            }),
        command("approval_key_remove", task, fails, with(text("user"), text("target"), text("nonce")),
            [](auto&&... given) {
                return desktop::approval_key::approval_key_remove(desktop::approval_key::keys(), given...);
            }),
        command("approval_key_sign", task, fails, with(text("user"), text("act")),
            [](auto&&... given) {
                return desktop::approval_key::approval_key_sign(desktop::approval_key::keys(), given...);
            }),
        command("approval_key_status", task, fails, with(text("user")),
            [](auto&&... given) {
                return desktop::approval_key::approval_key_status(desktop::approval_key::keys(), given...);
            }),
        command("computer_add_folder", task, answers, with(app, computer()),
            [](auto&&... given) { return computer_add_folder(given...); }),
        command("computer_coding", task, answers, with(computer()),
            [](auto&&... given) { return computer::code::computer_coding(given...); }),
        command("computer_coding_full", task, fails, with(app, computer(), text("folder"), boolean("on")),
            [](auto&&... given) { return computer::code::computer_coding_full(given...); }),
        command("computer_edit_file", task, answers,
            with(app, computer(), finder("place"), text("path"), maybe_text("workspaceId"),
                 maybe_boolean("asked"), maybe_text("app")),
            [](auto&&... given) { return computer::workspace::computer_edit_file(given...); }),
        command("computer_forget_coding", inline_, answers, with(computer(), text("folder")),
            [](auto&&... given) { return computer_forget_coding(given...); }),
        command("computer_full_disk_access", inline_, answers, with(computer()),
            [](auto&&... given) { return computer_full_disk_access(given...); }),
        command("computer_list", inline_, answers, with(computer(), text("path")),
            [](auto&&... given) { return computer::files::computer_list(given...); }),
        command("computer_move", task, answers,
            with(app, computer(), texts("paths"), maybe_text("to"), maybe_text("workspaceId")),
            [](auto&&... given) { return computer::files::computer_move(given...); }),
        command("computer_never_app", task, answers, with(app, computer(), text("appName"), boolean("never")),
            [](auto&&... given) { return computer_never_app(given...); }),
        command("computer_new_folder", inline_, answers, with(computer(), text("parent"), text("name")),
            [](auto&&... given) { return computer::files::computer_new_folder(given...); }),
        command("computer_open_app", task, answers, with(computer(), text("name")),
            [](auto&&... given) { return computer_open_app(given...); }),
        command("computer_open_file", task, answers, with(app, computer(), text("path"), maybe_text("app")),
            [](auto&&... given) { return computer_open_file(given...); }),
        command("computer_open_privacy", inline_, answers, with(computer(), text("pane")),
            [](auto&&... given) { return computer_open_privacy(given...); }),
        command("computer_openers", inline_, answers, with(text("path")),
            [](auto&&... given) { return computer_openers(given...); }),
        command("computer_pair", inline_, answers, with(computer(), text("token"), text("api"), text("user")),
            [](auto&&... given) { return computer_pair(given...); }),
        command("computer_remove_folder", inline_, answers, with(computer(), text("folder")),
            [](auto&&... given) { return computer_remove_folder(given...); }),
        command("computer_remove_server", inline_, answers, with(computer(), text("address")),
            [](auto&&... given) { return computer_remove_server(given...); }),
        command("computer_rename", inline_, answers,
            with(computer(), text("path"), text("name"), maybe_text("workspaceId")),
            [](auto&&... given) { return computer::files::computer_rename(given...); }),
        command("computer_reveal", inline_, answers, with(computer(), text("path")),
            [](auto&&... given) { return computer_reveal(given...); }),
        command("computer_servers", inline_, answers, with(computer()),
            [](auto&&... given) { return computer_servers(given...); }),
        command("computer_set_enabled", task, answers, with(app, computer(), boolean("enabled")),
            [](auto&&... given) { return computer_set_enabled(given...); }),
        command("computer_status", inline_, answers, with(computer()),
            [](auto&&... given) { return computer_status(given...); }),
        command("computer_trash", task, answers,
            with(app, computer(), texts("paths"), maybe_text("workspaceId")),
            [](auto&&... given) { return computer::files::computer_trash(given...); }),
        command("download_reveal", inline_, fails, with(saved("saved"), text("id")),
            [](auto&&... given) { return desktop::downloads::download_reveal(given...); }),
        command("finder_drag", task, answers, with(app, window, finder(), text("workspace"), texts("places")),
            [](auto&&... given) { return computer::workspace::finder_drag(given...); }),
        command("finder_open", task, answers,
            with(computer("computer"), finder(), text("workspace"), maybe_text("path")),
            [](auto&&... given) { return computer::workspace::finder_open(given...); }),
        command("finder_set_enabled", inline_, answers,
            with(computer("computer"), finder(), boolean("enabled")),
            [](auto&&... given) { return computer::finder::finder_set_enabled(given...); }),
        command("finder_status", task, answers, with(computer("computer"), finder()),
            [](auto&&... given) { return computer::workspace::finder_status(given...); }),
        command("links_open", inline_, fails, with(text("url")),
            [](auto&&... given) { return nothing(desktop::links::links_open(given...)); }),
        command("notify", task, answers,
            with(app, notify("me"), text("title"), text("body"), text("tag"), maybe_map("open"),
                 maybe_text("level")),
            [](auto&&... given) { return desktop::notify::notify(given...); }),
        command("notify_status", task, answers, with(),
            [] { return desktop::notify::notify_status(); }),
        command("notify_withdraw", inline_, answers, with(texts("tags")),
            [](auto&&... given) { return desktop::notify::notify_withdraw(given...); }),
        command("resident_attention", inline_, answers,
            with(resident("me"), count("needs"), count("running"), maybe_texts("lines")),
            [](auto&&... given) {
                desktop::resident::resident_attention(given...);
                return Json(nullptr);
            }),
        command("resident_open", inline_, answers, with(app, text("surface"), maybe_map("params")),
            [](auto&&... given) { return desktop::resident::resident_open(given...); }),
        command("resident_set_login", task, answers, with(app, boolean("enabled")),
            [](auto&&... given) { return desktop::resident::resident_set_login(given...); }),
        command("resident_status", inline_, answers, with(app, resident("me")),
            [](auto&&... given) { return desktop::resident::resident_status(given...); }),
        command("update_check", task, fails, with(app),
            [](auto&&... given) { return desktop::update::update_check(given...); }),
        command("update_ready", inline_, answers, with(pending("pending")),
            [](auto&&... given) { return desktop::update::update_ready_answer(given...); }),
        command("update_restart", inline_, fails, with(app),
            [](auto&&... given) { return desktop::update::update_restart(given...); }),
        command("window_compact", inline_, answers, with(app),
            [](auto&&... given) { return desktop::window::window_compact(given...); }),
        command("window_full", inline_, answers, with(app),
            [](auto&&... given) { return desktop::window::window_full(given...); }),
        command("window_pin", inline_, answers, with(app, boolean("on")),
            [](auto&&... given) { return desktop::window::window_pin(given...); }),
        command("window_status", inline_, answers, with(app),
            [](auto&&... given) { return desktop::window::window_status(given...); }),
    };
    // clang-format on
}

// The rows grouped by the length of their names, for finding one with a length test and a few comparisons.
struct Index {
    std::vector<Row> rows = commands::rows();
    std::array<std::vector<const Row*>, kLongestName + 1> by_length;
    Index() {
        for (const Row& row : rows)
            by_length[row.name.size()].push_back(&row);
    }
};

const Index& index() {
    static const Index built;
    return built;
}

}  // namespace

std::span<const Row> table() {
    return index().rows;
}

const Row* find(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const Row* row : index().by_length[name.size()])
        if (row->name == name) return row;
    return nullptr;
}

}  // namespace commands
