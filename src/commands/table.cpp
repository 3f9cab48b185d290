#include "commands/table.hpp"

#include <algorithm>
#include <array>

#include "computer/core/computer.hpp"
#include "computer/finder.hpp"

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
StateArgument later(std::string_view name, std::string_view type) {
    return {name, type};
}

std::vector<Row> rows() {
    return {
        {"approval_key_keep", task, Handle::app, {}, {{"user", text}, maybe("key", text)}, true},
        {"approval_key_make", task, Handle::app, {}, {{"user", text}, {"nonce", text}}, true},
        {"approval_key_remove",
         task,
         Handle::app,
         {},
         {{"user", text}, {"target", text}, {"nonce", text}},
         true},
        {"approval_key_sign", task, Handle::app, {}, {{"user", text}, {"act", text}}, true},
        {"approval_key_status", task, Handle::app, {}, {{"user", text}}, true},
        {"computer_add_folder", task, Handle::app, {computer()}, {}, false},
        {"computer_coding", task, Handle::none, {computer()}, {}, false},
        {"computer_coding_full", task, Handle::app, {computer()}, {{"folder", text}, {"on", boolean}}, true},
        {"computer_edit_file",
         task,
         Handle::app,
         {computer(), finder("place")},
         {{"path", text}, maybe("workspaceId", text), maybe("asked", boolean), maybe("app", text)},
         false},
        {"computer_forget_coding", inline_, Handle::none, {computer()}, {{"folder", text}}, false},
        {"computer_full_disk_access", inline_, Handle::none, {computer()}, {}, false},
        {"computer_list", inline_, Handle::none, {computer()}, {{"path", text}}, false},
        {"computer_move",
         task,
         Handle::app,
         {computer()},
         {{"paths", texts}, maybe("to", text), maybe("workspaceId", text)},
         false},
        {"computer_never_app",
         task,
         Handle::app,
         {computer()},
         {{"appName", text}, {"never", boolean}},
         false},
        {"computer_new_folder",
         inline_,
         Handle::none,
         {computer()},
         {{"parent", text}, {"name", text}},
         false},
        {"computer_open_app", task, Handle::none, {computer()}, {{"name", text}}, false},
        {"computer_open_file", task, Handle::app, {computer()}, {{"path", text}, maybe("app", text)}, false},
        {"computer_open_privacy", inline_, Handle::none, {computer()}, {{"pane", text}}, false},
        {"computer_openers", inline_, Handle::none, {}, {{"path", text}}, false},
        {"computer_pair",
         inline_,
         Handle::none,
         {computer()},
         {{"token", text}, {"api", text}, {"user", text}},
         false},
        {"computer_remove_folder", inline_, Handle::none, {computer()}, {{"folder", text}}, false},
        {"computer_remove_server", inline_, Handle::none, {computer()}, {{"address", text}}, false},
        {"computer_rename",
         inline_,
         Handle::none,
         {computer()},
         {{"path", text}, {"name", text}, maybe("workspaceId", text)},
         false},
        {"computer_reveal", inline_, Handle::none, {computer()}, {{"path", text}}, false},
        {"computer_servers", inline_, Handle::none, {computer()}, {}, false},
        {"computer_set_enabled", task, Handle::app, {computer()}, {{"enabled", boolean}}, false},
        {"computer_status", inline_, Handle::none, {computer()}, {}, false},
        {"computer_trash",
         task,
         Handle::app,
         {computer()},
         {{"paths", texts}, maybe("workspaceId", text)},
         false},
        {"download_reveal",
         inline_,
         Handle::none,
         {later("saved", "downloads::Saved")},
         {{"id", text}},
         true},
        {"finder_drag", task, Handle::window, {finder()}, {{"workspace", text}, {"places", texts}}, false},
        {"finder_open",
         task,
         Handle::none,
         {computer("computer"), finder()},
         {{"workspace", text}, maybe("path", text)},
         false},
        {"finder_set_enabled",
         inline_,
         Handle::none,
         {computer("computer"), finder()},
         {{"enabled", boolean}},
         false},
        {"finder_status", task, Handle::none, {computer("computer"), finder()}, {}, false},
        {"links_open", inline_, Handle::none, {}, {{"url", text}}, true},
        {"notify",
         task,
         Handle::app,
         {later("me", "notify::Notify")},
         {{"title", text}, {"body", text}, {"tag", text}, maybe("open", map), maybe("level", text)},
         false},
        {"notify_status", task, Handle::none, {}, {}, false},
        {"notify_withdraw", inline_, Handle::none, {}, {{"tags", texts}}, false},
        {"resident_attention",
         inline_,
         Handle::none,
         {later("me", "resident::Resident")},
         {{"needs", count}, {"running", count}, maybe("lines", texts)},
         false},
        {"resident_open", inline_, Handle::app, {}, {{"surface", text}, maybe("params", map)}, false},
        {"resident_set_login", task, Handle::app, {}, {{"enabled", boolean}}, false},
        {"resident_status", inline_, Handle::app, {later("me", "resident::Resident")}, {}, false},
        {"update_check", task, Handle::app, {}, {}, true},
        {"update_ready", inline_, Handle::none, {later("pending", "update::Pending")}, {}, false},
        {"update_restart", inline_, Handle::app, {}, {}, true},
        {"window_compact", inline_, Handle::app, {}, {}, false},
        {"window_full", inline_, Handle::app, {}, {}, false},
        {"window_pin", inline_, Handle::app, {}, {{"on", boolean}}, false},
        {"window_status", inline_, Handle::app, {}, {}, false},
    };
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
