#include "support/file_actions.hpp"

#include <libfm/fm-action.h>
#include <libfm/fm.h>

#include <mutex>

namespace test_support {
namespace {

namespace fs = std::filesystem;

void ready() {
    static std::once_flag once;
    std::call_once(once, [] { fm_init(nullptr); });
}

FmFileInfo* info_of(const fs::path& path) {
    FmPath* named = fm_path_new_for_str(path.c_str());
    GFile* file = fm_path_to_gfile(named);
    GFileInfo* facts = g_file_query_info(file, "standard::*,unix::*,access::*", G_FILE_QUERY_INFO_NONE, nullptr,
                                         nullptr);
    FmFileInfo* info = facts ? fm_file_info_new_from_g_file_data(file, facts, named) : nullptr;
    if (facts) g_object_unref(facts);
    g_object_unref(file);
    fm_path_unref(named);
    return info;
}

// The menu the file manager builds for the file in its folder, with each action in turn; false to stop.
template <class Each>
void each_action(const fs::path& path, Each&& each) {
    ready();
    FmFileInfo* file = info_of(path);
    FmFileInfo* folder = info_of(path.parent_path());
    if (!file || !folder) {
        if (file) fm_file_info_unref(file);
        if (folder) fm_file_info_unref(folder);
        return;
    }
    FmActionCache* cache = fm_action_cache_new();
    FmFileInfoList* files = fm_file_info_list_new();
    fm_file_info_list_push_tail(files, file);
    if (FmActionMenu* menu = fm_action_get_for_context(cache, folder, files)) {
        for (const GList* at = fm_action_menu_get_children(menu); at; at = at->next)
            if (G_IS_APP_INFO(at->data) && !each(G_APP_INFO(at->data))) break;
        g_object_unref(menu);
    }
    fm_file_info_list_unref(files);
    fm_file_info_unref(file);
    fm_file_info_unref(folder);
    g_object_unref(cache);
}

}  // namespace

std::vector<FileAction> file_actions(const fs::path& file) {
    std::vector<FileAction> offered;
    each_action(file, [&](GAppInfo* action) {
        const char* name = g_app_info_get_name(action);
        const char* command = g_app_info_get_commandline(action);
        offered.push_back({name ? name : "", command ? command : ""});
        return true;
    });
    return offered;
}

std::optional<std::string> choose_action(const fs::path& file, const std::string& name) {
    std::optional<std::string> why = "no action of that name is offered";
    each_action(file, [&](GAppInfo* action) {
        const char* shown = g_app_info_get_name(action);
        if (!shown || name != shown) return true;
        GFile* chosen = g_file_new_for_path(file.c_str());
        GList one{chosen, nullptr, nullptr};
        GError* error = nullptr;
        if (g_app_info_launch(action, &one, nullptr, &error)) {
            why.reset();
        } else {
            why = error ? error->message : "it did not start";
            if (error) g_error_free(error);
        }
        g_object_unref(chosen);
        return false;
    });
    return why;
}

}  // namespace test_support
