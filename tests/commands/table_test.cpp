#include "commands/table.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "support/fake_app.hpp"

namespace commands {
namespace {

// A row in one line: name, how it runs, what the framework fills in, the states (name: type), the page's
// arguments (key: kind, ? when optional), and "fails" when it may fail with a text of its own.
std::string line(const Row& row) {
    static constexpr std::string_view kinds[] = {"text", "boolean", "count", "texts", "map"};
    static constexpr std::string_view handles[] = {"-", "app", "window"};
    std::vector<std::string> states;
    for (const auto& state : row.states)
        states.push_back(fmt::format("{}: {}", state.name, state.type_name));
    std::vector<std::string> arguments;
    for (const auto& argument : row.arguments)
        arguments.push_back(fmt::format("{}{}: {}", argument.key, argument.optional ? "?" : "",
                                        kinds[static_cast<int>(argument.kind)]));
    return fmt::format("{} {} {} [{}] ({}){}", row.name, row.runs == Runs::inline_ ? "inline" : "task",
                       handles[static_cast<int>(row.handle)], fmt::join(states, ", "),
                       fmt::join(arguments, ", "), row.may_fail ? " fails" : "");
}

TEST(Table, HoldsTheFortyEightCommands) {
    const std::vector<std::string> expected = {
        "approval_key_keep task app [] (user: text, key?: text) fails",
        "approval_key_make task app [] (user: text, nonce: text) fails",
        "approval_key_remove task app [] (user: text, target: text, nonce: text) fails",
        "approval_key_sign task app [] (user: text, act: text) fails",
        "approval_key_status task app [] (user: text) fails",
        "computer_add_folder task app [state: computer::Computer] ()",
        "computer_coding task - [state: computer::Computer] ()",
        "computer_coding_full task app [state: computer::Computer] (folder: text, on: boolean) fails",
        "computer_edit_file task app [state: computer::Computer, place: computer::finder::Finder] "
        "(path: text, workspaceId?: text, asked?: boolean, app?: text)",
        "computer_forget_coding inline - [state: computer::Computer] (folder: text)",
        "computer_full_disk_access inline - [state: computer::Computer] ()",
        "computer_list inline - [state: computer::Computer] (path: text)",
        "computer_move task app [state: computer::Computer] (paths: texts, to?: text, workspaceId?: text)",
        "computer_never_app task app [state: computer::Computer] (appName: text, never: boolean)",
        "computer_new_folder inline - [state: computer::Computer] (parent: text, name: text)",
        "computer_open_app task - [state: computer::Computer] (name: text)",
        "computer_open_file task app [state: computer::Computer] (path: text, app?: text)",
        "computer_open_privacy inline - [state: computer::Computer] (pane: text)",
        "computer_openers inline - [] (path: text)",
        "computer_pair inline - [state: computer::Computer] (token: text, api: text, user: text)",
        "computer_remove_folder inline - [state: computer::Computer] (folder: text)",
        "computer_remove_server inline - [state: computer::Computer] (address: text)",
        "computer_rename inline - [state: computer::Computer] (path: text, name: text, workspaceId?: text)",
        "computer_reveal inline - [state: computer::Computer] (path: text)",
        "computer_servers inline - [state: computer::Computer] ()",
        "computer_set_enabled task app [state: computer::Computer] (enabled: boolean)",
        "computer_status inline - [state: computer::Computer] ()",
        "computer_trash task app [state: computer::Computer] (paths: texts, workspaceId?: text)",
        "download_reveal inline - [saved: downloads::Saved] (id: text) fails",
        "finder_drag task window [state: computer::finder::Finder] (workspace: text, places: texts)",
        "finder_open task - [computer: computer::Computer, state: computer::finder::Finder] "
        "(workspace: text, path?: text)",
        "finder_set_enabled inline - [computer: computer::Computer, state: computer::finder::Finder] "
        "(enabled: boolean)",
        "finder_status task - [computer: computer::Computer, state: computer::finder::Finder] ()",
        "links_open inline - [] (url: text) fails",
        "notify task app [me: notify::Notify] (title: text, body: text, tag: text, open?: map, level?: text)",
        "notify_status task - [] ()",
        "notify_withdraw inline - [] (tags: texts)",
        "resident_attention inline - [me: resident::Resident] (needs: count, running: count, lines?: texts)",
        "resident_open inline app [] (surface: text, params?: map)",
        "resident_set_login task app [] (enabled: boolean)",
        "resident_status inline app [me: resident::Resident] ()",
        "update_check task app [] () fails",
        "update_ready inline - [pending: update::Pending] ()",
        "update_restart inline app [] () fails",
        "window_compact inline app [] ()",
        "window_full inline app [] ()",
        "window_pin inline app [] (on: boolean)",
        "window_status inline app [] ()",
    };
    std::vector<std::string> rows;
    std::size_t inline_ = 0;
    for (const Row& row : table()) {
        rows.push_back(line(row));
        inline_ += row.runs == Runs::inline_ ? 1 : 0;
        EXPECT_EQ(find(row.name), &row);
        EXPECT_GE(row.name.size(), kShortestName);
        EXPECT_LE(row.name.size(), kLongestName);
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(inline_, 26u);
}

TEST(Table, OnlyExactNamesAreFound) {
    for (const std::string_view name : {"notif", "computer_full_disk_accesss", "Window_full", "window_Full",
                                        "window_ful", "window_full ", "", "update_readz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find(name), nullptr);
    }
    EXPECT_NE(find("notify"), nullptr);
    EXPECT_NE(find("computer_full_disk_access"), nullptr);
}

TEST(Table, ANameNotFoundIsLeftToTheFramework) {
    test_support::FakeApp app;
    app.handle_commands(handler(app));
    for (const std::string name : {"notif", "computer_full_disk_accesss", "Window_full"}) {
        shell::Call call{name, base::Json::object(), "main", shell::Answer{name, nullptr}};
        EXPECT_FALSE(handle(app, call)) << name;
        // A page never gets that far: no grant names it.
        EXPECT_EQ(app.call("main", name).error(), "Command " + name + " not allowed by ACL");
    }
    // A command without a body (its module not built yet) is not handled either.
    const base::Replaced none{body("notify_withdraw"), nullptr};
    EXPECT_EQ(app.call("main", "notify_withdraw", {{"tags", base::Json::array()}}).error(),
              "Command notify_withdraw not found");
}

}  // namespace
}  // namespace commands
