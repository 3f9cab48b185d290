// The workspace over GIO. Linux has no window server of the Mac's kind, so no app runs in the Mac's sense:
// the list of running apps stays empty rather than naming the member's shells and daemons, which an act could
// then quit. What opens what comes from the desktop's own records: a file's type from its name and contents
// (the shared MIME database), the types it belongs to (the database's sub-class rules), and the installed
// desktop entries with the member's defaults (mimeapps.list). An app is its desktop entry's file, which
// stands where the Mac has a bundle. The Mac's identifiers of the kinds that run or install are read as the
// MIME types of the same families, so asking whether a type conforms to one of them means the same here.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mac/linux/gio.hpp"
#include "mac/workspace.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

// The Mac's type identifiers asked about, and the MIME types (with their sub-classes) they stand for here.
const std::map<std::string_view, std::vector<std::string_view>>& mac_types() {
    static const std::map<std::string_view, std::vector<std::string_view>> table{
        {"public.executable",
         {"application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
          "application/x-ms-dos-executable", "application/x-msdownload", "application/x-desktop",
          "application/x-shellscript"}},
        {"com.apple.terminal.shell-script", {"application/x-shellscript"}},
        {"com.apple.installer-package-archive",
         {"application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.flatpak",
          "application/vnd.flatpak.ref", "application/vnd.snap", "application/x-msi"}},
        {"public.disk-image",
         {"application/x-cd-image", "application/x-raw-disk-image", "application/x-apple-diskimage"}},
        {"public.archive",
         {"application/zip", "application/x-tar", "application/gzip", "application/x-bzip",
          "application/x-xz", "application/x-7z-compressed", "application/vnd.rar", "application/x-rar",
          "application/zstd", "application/x-archive", "application/x-cpio", "application/x-lzma",
          "application/x-compress", "application/x-lha", "application/x-arj", "application/x-java-archive"}},
    };
    return table;
}

// The desktop entry file of an app; empty when it has none (an app made up on the fly).
fs::path entry_of(GAppInfo* app) {
    if (!app || !G_IS_DESKTOP_APP_INFO(app)) return {};
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
    return file ? fs::path{file} : fs::path{};
}

std::vector<fs::path> entries_of(GList* apps) {
    std::vector<fs::path> paths;
    for (GList* at = apps; at; at = at->next) {
        fs::path entry = entry_of(static_cast<GAppInfo*>(at->data));
        if (!entry.empty() && std::ranges::find(paths, entry) == paths.end())
            paths.push_back(std::move(entry));
    }
    g_list_free_full(apps, g_object_unref);
    return paths;
}

std::optional<fs::path> default_of(const std::string& type) {
    const gio::Object<GAppInfo> app{g_app_info_get_default_for_type(type.c_str(), FALSE)};
    fs::path entry = entry_of(app.get());
    if (entry.empty()) return std::nullopt;
    return entry;
}

struct LinuxWorkspace final : Workspace {
    std::vector<RunningApp> running() override { return {}; }
    bool terminate(std::int64_t) override { return false; }

    std::optional<std::string> type_of_extension(std::string_view extension) override {
        if (extension.empty() || extension.find('/') != std::string_view::npos) return std::nullopt;
        const std::string name = "file." + std::string{extension};
        // Where two types claim an extension the database's first is taken, as file managers do.
        const gio::Text guessed{g_content_type_guess(name.c_str(), nullptr, 0, nullptr)};
        if (!guessed || g_content_type_is_unknown(guessed.get())) return std::nullopt;
        const gio::Text mime{g_content_type_get_mime_type(guessed.get())};
        return std::string{mime ? mime.get() : guessed.get()};
    }

    bool conforms(std::string_view type, std::string_view to) override {
        const std::string own{type};
        if (own.empty() || g_content_type_is_unknown(own.c_str())) return false;
        const auto& table = mac_types();
        if (const auto mapped = table.find(to); mapped != table.end())
            return std::ranges::any_of(mapped->second, [&](std::string_view one) {
                return g_content_type_is_a(own.c_str(), std::string{one}.c_str());
            });
        return g_content_type_is_a(own.c_str(), std::string{to}.c_str());
    }

    std::optional<fs::path> default_app_for_type(std::string_view type) override {
        return default_of(std::string{type});
    }

    std::vector<fs::path> apps_for_type(std::string_view type) override {
        return entries_of(g_app_info_get_all_for_type(std::string{type}.c_str()));
    }

    std::vector<DocumentType> document_types(const fs::path& app) override {
        const gio::Object<GDesktopAppInfo> info{g_desktop_app_info_new_from_filename(app.c_str())};
        if (!info) return {};
        std::vector<DocumentType> types;
        const char* const* supported = g_app_info_get_supported_types(G_APP_INFO(info.get()));
        for (; supported && *supported; ++supported)
            types.push_back({.content_types = {*supported}});
        return types;
    }

    std::optional<fs::path> default_app_for_file(const fs::path& file) override {
        const gio::Object<GFile> handle{g_file_new_for_path(file.c_str())};
        const gio::Object<GFileInfo> info{g_file_query_info(
            handle.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr)};
        const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
        if (!type) return std::nullopt;
        return default_of(type);
    }

    std::vector<fs::path> apps_for_url(std::string_view url) override {
        const std::size_t colon = url.find(':');
        if (colon == std::string_view::npos || colon == 0) return {};
        std::string scheme{url.substr(0, colon)};
        std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string type = "x-scheme-handler/" + scheme;
        std::vector<fs::path> apps;
        if (auto by_default = default_of(type)) apps.push_back(std::move(*by_default));
        for (auto& one : entries_of(g_app_info_get_all_for_type(type.c_str())))
            if (std::ranges::find(apps, one) == apps.end()) apps.push_back(std::move(one));
        return apps;
    }
};

}  // namespace

template <>
std::unique_ptr<Workspace> built_in<Workspace>() {
    return std::make_unique<LinuxWorkspace>();
}

}  // namespace mac
