#include "computer/agent/routes.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "computer/apps/app_act.hpp"
#include "computer/apps/app_read.hpp"
#include "computer/apps/open_apps.hpp"
#include "computer/apps/opening.hpp"
#include "computer/apps/quit.hpp"
#include "computer/details.hpp"
#include "computer/files/archive/read.hpp"
#include "computer/files/erase.hpp"
#include "computer/files/find.hpp"
#include "computer/files/read.hpp"
#include "computer/files/trash.hpp"
#include "computer/files/write.hpp"
#include "computer/finder.hpp"
#include "computer/kept.hpp"
#include "computer/native.hpp"
#include "computer/pdf.hpp"
#include "computer/pdf/edit.hpp"
#include "computer/recognise.hpp"
#include "computer/recognise/recording.hpp"
#include "computer/see.hpp"
#include "computer/see/mac.hpp"
#include "computer/versions.hpp"
#include "computer/workspace/open_documents.hpp"

namespace computer::acts {
namespace {

using base::Json;

constexpr std::size_t kRoutes = static_cast<std::size_t>(Route::unknown) + 1;

bool has(const Json& arguments, std::string_view key) {
    return arguments.is_object() && arguments.contains(key);
}

template <std::size_t N>
bool among(const std::string_view (&kinds)[N], std::string_view kind) {
    return std::ranges::find(kinds, kind) != std::end(kinds);
}

Route reading(const Json& arguments, std::string_view kind, const std::vector<std::string>& folders) {
    if (base::text::trim(argument_text(arguments, "part")) == "history") return Route::read_history;
    if (kept::takes(folders, arguments)) return Route::read_kept;
    if (native::takes(kind)) return Route::read_native;
    if (kind == "pdf") return Route::read_pdf;
    if (among(kPictureKinds, kind)) return Route::read_picture;
    if (among(kRecordingKinds, kind)) return Route::read_recording;
    return Route::read_text;
}

Route editing(const Json& arguments, std::string_view kind) {
    if (has(arguments, "set")) return Route::edit_details;
    if (native::takes(kind)) return Route::edit_native;
    if (kind == "pdf") return Route::edit_pdf;
    return Route::edit_none;
}

// Each operation's body as this build has it. A module that lands fills its routes here with a call to its
// own operation; until then the body is empty.
Operation::Function built(Route route) {
    switch (route) {
        case Route::quit:
            return [](const Call& call) -> Outcome {
                quit::ThisMac mac;
                return quit::quit(mac, call.config.never_apps, argument_text(call.arguments, "app"),
                                  quit::kWait);
            };
        case Route::app_read:
            return [](const Call& call) {
                return app_read(call.computer, argument_text(call.arguments, "app"),
                                argument_text(call.arguments, "menu"));
            };
        case Route::app_act:
            return [](const Call& call) {
                ThisAppMac mac;
                return app_act(call.computer, mac, call.act,
                               Press{.app = argument_text(call.arguments, "app"),
                                     .ref = argument_text(call.arguments, "ref"),
                                     .name = argument_text(call.arguments, "name"),
                                     .action = argument_text(call.arguments, "action"),
                                     .value = argument_text(call.arguments, "value")});
            };
        case Route::app_see:
            return [](const Call& call) { return see::mac::window(call.app->name, call.app->pid); };
        case Route::apps:
            return [](const Call& call) -> Outcome { return apps(call.computer); };
        case Route::list_folder:
            return [](const Call& call) { return files(call.checked->path(), call.checked->at()); };
        case Route::read_text:
            return [](const Call& call) { return read_file(call.computer, call.config.folders, call.path); };
        case Route::edit_details:
            return [](const Call& call) {
                return details::set(call.config.folders, call.path, argument(call.arguments, "set"));
            };
        case Route::read_native:
            return
                [](const Call& call) { return native::read(call.computer, call.config.folders, call.path); };
        case Route::edit_native:
            return [](const Call& call) {
                return native::edit(call.computer, call.config.folders, call.path, call.arguments);
            };
        case Route::find:
            return [](const Call& call) {
                return find(call.config.folders, call.path, argument_text(call.arguments, "query"),
                            argument_text(call.arguments, "by"));
            };
        case Route::show_in_folder:
            return [](const Call& call) { return shown_in_folder(call.config.folders, call.path); };
        case Route::open:
            return [](const Call& call) {
                start::ThisMac mac;
                return open(call.computer, call.config.folders, opening_of(call.path, call.arguments), mac);
            };
        case Route::write_text:
            return [](const Call& call) {
                return write_file(call.computer, call.config.folders, call.path,
                                  argument_text(call.arguments, "text"));
            };
        case Route::move:
            return [](const Call& call) {
                return move_file(call.computer, call.config.folders, argument_text(call.arguments, "from"),
                                 argument_text(call.arguments, "to"));
            };
        case Route::copy:
            return [](const Call& call) {
                return copy_file(call.computer, call.config.folders, argument_text(call.arguments, "from"),
                                 argument_text(call.arguments, "to"));
            };
        case Route::trash:
            return [](const Call& call) {
                return files_for_good::trash(call.computer, call.config.folders, call.path);
            };
        case Route::erase:
            return [](const Call& call) {
                return files_for_good::erase(call.computer, call.act, call.config.folders, call.path);
            };
        case Route::restore_trashed:
            return [](const Call& call) {
                return files_for_good::restore(call.computer, call.config.folders, call.path);
            };
        case Route::read_history:
            return [](const Call& call) { return versions::history(call.config.folders, call.path); };
        case Route::read_kept:
            return [](const Call& call) {
                return kept::read(call.computer, call.config.folders, call.arguments);
            };
        case Route::restore_version:
            return [](const Call& call) {
                return versions::restore(call.computer, call.config.folders, call.path,
                                         argument_text(call.arguments, "part"));
            };
        case Route::save_open:
            return [](const Call& call) { return save_open(call.computer, call.config.folders, call.path); };
        case Route::reload:
            return [](const Call& call) {
                InItsApp in_its_app;
                const auto finder = finder::registered();
                return reload_open(call.computer, call.config.folders, call.path,
                                   argument_text(call.arguments, "bytes"),
                                   argument_text(call.arguments, "workspace"), in_its_app,
                                   finder ? finder->tool() : std::optional<std::filesystem::path>{});
            };
        case Route::read_pdf:
            return [](const Call& call) {
                return pdf::read(call.computer, call.config.folders, call.path,
                                 argument_offset(call.arguments));
            };
        case Route::read_picture:
            return [](const Call& call) {
                return recognise::picture(call.computer, call.config.folders, call.path);
            };
        case Route::read_recording:
            return [](const Call& call) {
                return recognise::recording(call.computer, call.config.folders, call.path,
                                            argument_offset(call.arguments));
            };
        case Route::edit_pdf:
            return [](const Call& call) {
                return pdf::edit(call.computer, call.config.folders, call.path, call.arguments);
            };
        case Route::see_whole:
            return [](const Call& call) { return see::whole(call.computer, call.config, call.path); };
        case Route::see_page:
            return [](const Call& call) {
                return see::page_at(call.computer, *call.checked, argument_slide(call.arguments));
            };
        case Route::list_archive:
            return [](const Call& call) {
                return archive::list(call.split->archive, call.split->inner, call.split->read_at());
            };
        case Route::edit_none:
        case Route::unknown:
            return nullptr;
    }
    return nullptr;
}

template <std::size_t... I>
std::array<Operation, kRoutes> table(std::index_sequence<I...>) {
    return {Operation{built(static_cast<Route>(I))}...};
}

}  // namespace

Route route(std::string_view name, const Json& arguments, const std::vector<std::string>& folders) {
    const std::string kind = kind_of_text(argument_text(arguments, "path"));
    if (name == "ComputerFiles") return Route::list_folder;
    if (name == "ComputerReadFile") return reading(arguments, kind, folders);
    if (name == "ComputerWriteFile") return Route::write_text;
    if (name == "ComputerEditFile") return editing(arguments, kind);
    if (name == "ComputerFind") return Route::find;
    if (name == "ComputerMove") return Route::move;
    if (name == "ComputerCopy") return Route::copy;
    if (name == "ComputerOpen")
        return argument_flag(arguments, "in_folder") ? Route::show_in_folder : Route::open;
    if (name == "ComputerApps") return Route::apps;
    if (name == "ComputerSave") return Route::save_open;
    if (name == "ComputerQuit") return Route::quit;
    if (name == "ComputerTrash") return Route::trash;
    if (name == "ComputerErase") return Route::erase;
    if (name == "ComputerRestore")
        return base::text::trim(argument_text(arguments, "part")).empty() ? Route::restore_trashed
                                                                          : Route::restore_version;
    if (name == "ComputerReload") return Route::reload;
    if (name == "ComputerSee") return argument_flag(arguments, "whole") ? Route::see_whole : Route::see_page;
    if (name == "AppRead") return Route::app_read;
    if (name == "AppAct") return Route::app_act;
    if (name == "AppSee") return Route::app_see;
    return Route::unknown;
}

Operation& operation(Route route) {
    static std::array<Operation, kRoutes> operations = table(std::make_index_sequence<kRoutes>{});
    return operations[static_cast<std::size_t>(route)];
}

}  // namespace computer::acts
