#include "commands/dispatch.hpp"

#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "base/threads.hpp"
#include "commands/this_computer.hpp"
#include "computer/apps/for_member.hpp"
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
#include "shell/app.hpp"

namespace commands {
namespace {

using base::Json;
using computer::Computer;
using computer::finder::Finder;

// Nothing on success, or the failure text.
Outcome nothing(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return Json(nullptr);
}

// The bodies the program has, by command. A module built later adds its own here.
std::map<std::string_view, std::function<Body>> built_in() {
    return {
        {"approval_key_keep",
         [](Given& given) -> Outcome {
             return approval_key::approval_key_keep(given.text("user"), given.maybe_text("key"));
         }},
        {"approval_key_make",
         [](Given& given) -> Outcome {
             return approval_key::approval_key_make(approval_key::keys(), given.text("user"),
                                                    given.text("nonce"));
         }},
        {"approval_key_remove",
         [](Given& given) -> Outcome {
             return approval_key::approval_key_remove(approval_key::keys(), given.text("user"),
                                                      given.text("target"), given.text("nonce"));
         }},
        {"approval_key_sign",
         [](Given& given) -> Outcome {
             return approval_key::approval_key_sign(approval_key::keys(), given.text("user"),
                                                    given.text("act"));
         }},
        {"approval_key_status",
         [](Given& given) -> Outcome {
             return approval_key::approval_key_status(approval_key::keys(), given.text("user"));
         }},
        {"download_reveal",
         [](Given& given) -> Outcome {
             return downloads::download_reveal(given.state<downloads::Saved>("saved"), given.text("id"));
         }},
        {"links_open", [](Given& given) -> Outcome { return nothing(links::links_open(given.text("url"))); }},
        {"update_check", [](Given& given) -> Outcome { return update::update_check(given.app()); }},
        {"update_ready",
         [](Given& given) -> Outcome {
             return update::update_ready_answer(given.state<update::Pending>("pending"));
         }},
        {"update_restart", [](Given& given) -> Outcome { return update::update_restart(given.app()); }},
        {"computer_coding",
         [](Given& given) -> Outcome {
             return computer::code::computer_coding(given.state<Computer>("state"));
         }},
        {"computer_coding_full",
         [](Given& given) -> Outcome {
             return computer::code::computer_coding_full(given.app(), given.state<Computer>("state"),
                                                         given.text("folder"), given.boolean("on"));
         }},
        {"computer_edit_file",
         [](Given& given) -> Outcome {
             return computer::computer_edit_file(given.app(), given.state<Computer>("state"),
                                                 given.state<Finder>("place"), given.text("path"),
                                                 given.maybe_text("workspaceId"),
                                                 given.maybe_boolean("asked"), given.maybe_text("app"));
         }},
        {"computer_list",
         [](Given& given) -> Outcome {
             return computer::computer_list(given.state<Computer>("state"), given.text("path"));
         }},
        {"computer_new_folder",
         [](Given& given) -> Outcome {
             return computer::computer_new_folder(given.state<Computer>("state"), given.text("parent"),
                                                  given.text("name"));
         }},
        {"computer_rename",
         [](Given& given) -> Outcome {
             return computer::computer_rename(given.state<Computer>("state"), given.text("path"),
                                              given.text("name"), given.maybe_text("workspaceId"));
         }},
        {"computer_move",
         [](Given& given) -> Outcome {
             return computer::computer_move(given.app(), given.state<Computer>("state"), given.texts("paths"),
                                            given.maybe_text("to"), given.maybe_text("workspaceId"));
         }},
        {"computer_trash",
         [](Given& given) -> Outcome {
             return computer::computer_trash(given.app(), given.state<Computer>("state"),
                                             given.texts("paths"), given.maybe_text("workspaceId"));
         }},
        {"computer_pair",
         [](Given& given) -> Outcome {
             return computer::computer_pair(given.state<Computer>("state"), given.text("token"),
                                            given.text("api"), given.text("user"));
         }},
        {"computer_status",
         [](Given& given) -> Outcome { return computer::computer_status(given.state<Computer>("state")); }},
        {"computer_servers",
         [](Given& given) -> Outcome { return computer::computer_servers(given.state<Computer>("state")); }},
        {"computer_remove_server",
         [](Given& given) -> Outcome {
             return computer::computer_remove_server(given.state<Computer>("state"), given.text("address"));
         }},
        {"computer_forget_coding",
         [](Given& given) -> Outcome {
             return computer::computer_forget_coding(given.state<Computer>("state"), given.text("folder"));
         }},
        {"computer_remove_folder",
         [](Given& given) -> Outcome {
             return computer::computer_remove_folder(given.state<Computer>("state"), given.text("folder"));
         }},
        {"computer_open_privacy",
         [](Given& given) -> Outcome {
             return computer::computer_open_privacy(given.state<Computer>("state"), given.text("pane"));
         }},
        {"computer_full_disk_access",
         [](Given& given) -> Outcome {
             return computer::computer_full_disk_access(given.state<Computer>("state"));
         }},
        {"computer_set_enabled",
         [](Given& given) -> Outcome {
             return computer::computer_set_enabled(given.app(), given.state<Computer>("state"),
                                                   given.boolean("enabled"));
         }},
        {"computer_add_folder",
         [](Given& given) -> Outcome {
             return computer::computer_add_folder(given.app(), given.state<Computer>("state"));
         }},
        {"computer_never_app",
         [](Given& given) -> Outcome {
             return computer::computer_never_app(given.app(), given.state<Computer>("state"),
                                                 given.text("appName"), given.boolean("never"));
         }},
        {"computer_open_app",
         [](Given& given) -> Outcome {
             return computer::computer_open_app(given.state<Computer>("state"), given.text("name"));
         }},
        {"computer_open_file",
         [](Given& given) -> Outcome {
             return computer::computer_open_file(given.app(), given.state<Computer>("state"),
                                                 given.text("path"), given.maybe_text("app"));
         }},
        {"computer_openers",
         [](Given& given) -> Outcome { return computer::computer_openers(given.text("path")); }},
        {"computer_reveal",
         [](Given& given) -> Outcome {
             return computer::computer_reveal(given.state<Computer>("state"), given.text("path"));
         }},
        {"finder_drag",
         [](Given& given) -> Outcome {
             return computer::finder::finder_drag(given.app(), given.window(), given.state<Finder>("state"),
                                                  given.text("workspace"), given.texts("places"));
         }},
        {"finder_open",
         [](Given& given) -> Outcome {
             return computer::finder::finder_open(given.state<Computer>("computer"),
                                                  given.state<Finder>("state"), given.text("workspace"),
                                                  given.maybe_text("path"));
         }},
        {"finder_set_enabled",
         [](Given& given) -> Outcome {
             return computer::finder::finder_set_enabled(
                 given.state<Computer>("computer"), given.state<Finder>("state"), given.boolean("enabled"));
         }},
        {"finder_status",
         [](Given& given) -> Outcome {
             return computer::finder::finder_status(given.state<Computer>("computer"),
                                                    given.state<Finder>("state"));
         }},
        {"notify",
         [](Given& given) -> Outcome {
             return notify::notify(given.app(), given.state<notify::Notify>("me"), given.text("title"),
                                   given.text("body"), given.text("tag"), given.maybe_map("open"),
                                   given.maybe_text("level"));
         }},
        {"notify_status", [](Given&) -> Outcome { return notify::notify_status(); }},
        {"notify_withdraw",
         [](Given& given) -> Outcome { return notify::notify_withdraw(given.texts("tags")); }},
        {"resident_attention",
         [](Given& given) -> Outcome {
             resident::resident_attention(given.state<resident::Resident>("me"), given.count("needs"),
                                          given.count("running"), given.maybe_texts("lines"));
             return Json(nullptr);
         }},
        {"resident_open",
         [](Given& given) -> Outcome {
             return resident::resident_open(given.app(), given.text("surface"), given.maybe_map("params"));
         }},
        {"resident_set_login",
         [](Given& given) -> Outcome {
             return resident::resident_set_login(given.app(), given.boolean("enabled"));
         }},
        {"resident_status",
         [](Given& given) -> Outcome {
             return resident::resident_status(given.app(), given.state<resident::Resident>("me"));
         }},
        {"window_compact", [](Given& given) -> Outcome { return window::window_compact(given.app()); }},
        {"window_full", [](Given& given) -> Outcome { return window::window_full(given.app()); }},
        {"window_pin",
         [](Given& given) -> Outcome { return window::window_pin(given.app(), given.boolean("on")); }},
        {"window_status", [](Given& given) -> Outcome { return window::window_status(given.app()); }},
    };
}

// One hook for every row of the table, made once.
const std::map<std::string_view, std::unique_ptr<base::Hook<Body>>>& hooks() {
    static const auto made = [] {
        auto bodies = built_in();
        std::map<std::string_view, std::unique_ptr<base::Hook<Body>>> all;
        for (const Row& row : table()) {
            const auto found = bodies.find(row.name);
            all.emplace(row.name, found == bodies.end() ? std::make_unique<base::Hook<Body>>()
                                                        : std::make_unique<base::Hook<Body>>(found->second));
        }
        return all;
    }();
    return made;
}

// Decodes, runs and answers one call.
void run(shell::App& app, const Row& row, const shell::Call& call) {
    Given given{app, call.window, row};
    if (auto failed = given.decode(call.arguments)) {
        call.answer.fail(std::move(*failed));
        return;
    }
    Outcome outcome;
    try {
        outcome = body(row.name)(given);
    } catch (const std::exception& error) {
        outcome = std::unexpected(fmt::format(fmt::runtime(kBodyThrew), row.name, error.what()));
    } catch (...) {
        outcome = std::unexpected(fmt::format(fmt::runtime(kBodyThrew), row.name, "an unknown error"));
    }
    if (outcome)
        call.answer.ok(std::move(*outcome));
    else
        call.answer.fail(std::move(outcome.error()));
}

}  // namespace

base::Hook<Body>& body(std::string_view name) {
    const auto& all = hooks();
    const auto found = all.find(name);
    if (found == all.end()) throw std::out_of_range(fmt::format("no command {} in the table", name));
    return *found->second;
}

bool handle(shell::App& app, shell::Call& call) {
    const Row* row = find(call.command);
    if (!row || !body(row->name).filled()) return false;
    if (row->runs == Runs::inline_) {
        run(app, *row, call);
        return true;
    }
    // Nothing keeps the job: it answers when it ends, whatever the page did meanwhile.
    (void)base::blocking().spawn([&app, row, call = std::move(call)] { run(app, *row, call); });
    return true;
}

shell::Handler handler(shell::App& app) {
    return [&app](shell::Call& call) { return handle(app, call); };
}

}  // namespace commands
