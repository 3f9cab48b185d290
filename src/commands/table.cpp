#include "commands/table.hpp"

#include <algorithm>
#include <array>

#include "computer/core/computer.hpp"
#include "computer/finder.hpp"
#include "desktop/downloads.hpp"
#include "desktop/notify.hpp"
#include "desktop/resident.hpp"
#include "desktop/update.hpp"

namespace commands {
namespace {

constexpr Kind text = Kind::text;
constexpr Kind boolean = Kind::boolean;
constexpr Kind count = Kind::count;
constexpr Kind texts = Kind::texts;
constexpr Kind map = Kind::map;
constexpr Runs inline_ = Runs::inline_;
constexpr Runs task = Runs::task;

Argument maybe(std::string_view key, Kind kind) {
    return {key, kind, true};
}

// The states, each under the name the command gives it. The types of modules not built yet are unknown.
StateArgument computer(std::string_view name = "state") {
    return {name, "computer::Computer", &typeid(computer::Computer)};
}
StateArgument finder(std::string_view name = "state") {
    return {name, "computer::finder::Finder", &typeid(computer::finder::Finder)};
}
StateArgument saved(std::string_view name) {
    return {name, "downloads::Saved", &typeid(downloads::Saved)};
}
StateArgument pending(std::string_view name) {
    return {name, "update::Pending", &typeid(update::Pending)};
}
StateArgument notify(std::string_view name) {
    return {name, "notify::Notify", &typeid(notify::Notify)};
}
StateArgument resident(std::string_view name) {
    return {name, "resident::Resident", &typeid(resident::Resident)};
}

std::vector<Row> rows() {
    constexpr Handle none = Handle::none;
    constexpr Handle app = Handle::app;
    constexpr Handle window = Handle::window;
    constexpr bool fails = true;     // may fail with a text of its own
    constexpr bool answers = false;  // reports every outcome in its answer
    // clang-format off
    return {
        {"approval_key_keep", task, app, {}, {{"user", text}, maybe("key", text)}, fails},
        {"approval_key_make", task, app, {}, {{"user", text}, {"nonce", text}}, fails},
        {"approval_key_remove", task, app, {}, {{"user", text}, {"target", text}, {"nonce", text}}, fails},
        {"approval_key_sign", task, app, {}, {{"user", text}, {"act", text}}, fails},
        {"approval_key_status", task, app, {}, {{"user", text}}, fails},
        {"computer_add_folder", task, app, {computer()}, {}, answers},
        {"computer_coding", task, none, {computer()}, {}, answers},
        {"computer_coding_full", task, app, {computer()}, {{"folder", text}, {"on", boolean}}, fails},
        {"computer_edit_file", task, app, {computer(), finder("place")},
            {{"path", text}, maybe("workspaceId", text), maybe("asked", boolean), maybe("app", text)},
            answers},
        {"computer_forget_coding", inline_, none, {computer()}, {{"folder", text}}, answers},
        {"computer_full_disk_access", inline_, none, {computer()}, {}, answers},
        {"computer_list", inline_, none, {computer()}, {{"path", text}}, answers},
        {"computer_move", task, app, {computer()},
            {{"paths", texts}, maybe("to", text), maybe("workspaceId", text)}, answers},
        {"computer_never_app", task, app, {computer()}, {{"appName", text}, {"never", boolean}}, answers},
        {"computer_new_folder", inline_, none, {computer()}, {{"parent", text}, {"name", text}}, answers},
        {"computer_open_app", task, none, {computer()}, {{"name", text}}, answers},
        {"computer_open_file", task, app, {computer()}, {{"path", text}, maybe("app", text)}, answers},
        {"computer_open_privacy", inline_, none, {computer()}, {{"pane", text}}, answers},
        {"computer_openers", inline_, none, {}, {{"path", text}}, answers},
        {"computer_pair", inline_, none, {computer()},
            {{"token", text}, {"api", text}, {"user", text}}, answers},
        {"computer_remove_folder", inline_, none, {computer()}, {{"folder", text}}, answers},
        {"computer_remove_server", inline_, none, {computer()}, {{"address", text}}, answers},
        {"computer_rename", inline_, none, {computer()},
            {{"path", text}, {"name", text}, maybe("workspaceId", text)}, answers},
        {"computer_reveal", inline_, none, {computer()}, {{"path", text}}, answers},
        {"computer_servers", inline_, none, {computer()}, {}, answers},
        {"computer_set_enabled", task, app, {computer()}, {{"enabled", boolean}}, answers},
        {"computer_status", inline_, none, {computer()}, {}, answers},
        {"computer_trash", task, app, {computer()}, {{"paths", texts}, maybe("workspaceId", text)}, answers},
        {"download_reveal", inline_, none, {saved("saved")}, {{"id", text}}, fails},
        {"finder_drag", task, window, {finder()}, {{"workspace", text}, {"places", texts}}, answers},
        {"finder_open", task, none, {computer("computer"), finder()},
            {{"workspace", text}, maybe("path", text)}, answers},
        {"finder_set_enabled", inline_, none, {computer("computer"), finder()},
            {{"enabled", boolean}}, answers},
        {"finder_status", task, none, {computer("computer"), finder()}, {}, answers},
        {"links_open", inline_, none, {}, {{"url", text}}, fails},
        {"notify", task, app, {notify("me")},
            {{"title", text}, {"body", text}, {"tag", text}, maybe("open", map), maybe("level", text)},
            answers},
        {"notify_status", task, none, {}, {}, answers},
        {"notify_withdraw", inline_, none, {}, {{"tags", texts}}, answers},
        {"resident_attention", inline_, none, {resident("me")},
            {{"needs", count}, {"running", count}, maybe("lines", texts)}, answers},
        {"resident_open", inline_, app, {}, {{"surface", text}, maybe("params", map)}, answers},
        {"resident_set_login", task, app, {}, {{"enabled", boolean}}, answers},
        {"resident_status", inline_, app, {resident("me")}, {}, answers},
        {"update_check", task, app, {}, {}, fails},
        {"update_ready", inline_, none, {pending("pending")}, {}, answers},
        {"update_restart", inline_, app, {}, {}, fails},
        {"window_compact", inline_, app, {}, {}, answers},
        {"window_full", inline_, app, {}, {}, answers},
        {"window_pin", inline_, app, {}, {{"on", boolean}}, answers},
        {"window_status", inline_, app, {}, {}, answers},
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
