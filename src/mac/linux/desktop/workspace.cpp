// The workspace over GIO and the desktop. The running apps are the programs with windows on the X display
// (mac/linux/x11.hpp): each window names its process, and an app is the process, in the order its front
// window stands. An app is named by the desktop entry it was started from (GIO writes it into the process's
// environment) or whose StartupWMClass, or id, is its windows' class; else by the name it gives on the
// accessibility bus, else by its windows' class. Its windows in the taskbar make it a regular app, and the
// active window's app is the frontmost. The apps that run elsewhere (in a Wayland session, whose X display,
// XWayland, knows only the apps that use it) are those on the accessibility bus: one that shows a window is
// regular, one whose window is active is in front. An app is asked to quit by asking each of its windows on
// the X display to close, as its close button would; one with no window there (drawn on Wayland itself) is
// asked the way the desktop's own menus ask it, by the "quit" action its application exports on the session
// bus under an application id the very process owns. Either way it asks the member about unsaved work
// itself, and nothing is ever killed.
// What opens what comes from the desktop's own records: a file's type from its name and contents
// (the shared MIME database), the types it belongs to (the database's sub-class rules), and the installed
// desktop entries with the member's defaults (mimeapps.list). An app is its desktop entry's file, which
// stands where the Mac has a bundle. The Mac's identifiers of the kinds that run or install are read as the
// MIME types of the same families, so asking whether a type conforms to one of them means the same here.
#include <atspi/atspi-constants.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "mac/linux/a11y.hpp"
#include "mac/linux/desktop/bus.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/gio.hpp"
#include "mac/linux/x11.hpp"
#include "mac/workspace.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

// The Mac's type identifiers asked about, the MIME types they stand for here, and whether a type the
// database derives from one of them (its sub-classes) stands for it too.
struct MacType {
    std::vector<std::string_view> types;
    // Programs and scripts: a script of any language is a sub-class of the executables. Packages, disk
    // images and archives are taken by the file's own type alone, as the database makes every document kept
    // in a container (a Word, OpenDocument or iWork document, an EPUB book) a sub-class of zip; the archives
    // derived from theirs (a compressed tar, an Android package) are listed by their own types.
    bool with_sub_classes = false;
};

const std::map<std::string_view, MacType>& mac_types() {
    static const std::map<std::string_view, MacType> table{
        {"public.executable",
         {{"application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
           "application/x-ms-dos-executable", "application/x-msdownload", "application/x-desktop",
           "application/x-shellscript"},
          true}},
        {"com.apple.terminal.shell-script", {{"application/x-shellscript"}, true}},
        {"com.apple.installer-package-archive",
         {{"application/vnd.debian.binary-package", "application/x-rpm", "application/x-source-rpm",
           "application/vnd.flatpak", "application/vnd.flatpak.ref", "application/vnd.snap",
           "application/x-msi", "application/vnd.android.package-archive", "application/x-xpinstall",
           "application/vnd.openofficeorg.extension"}}},
        {"public.disk-image",
         {{"application/x-cd-image", "application/x-raw-disk-image", "application/x-raw-floppy-disk-image",
           "application/x-raw-disk-image-xz-compressed", "application/x-apple-diskimage"}}},
        {"public.archive",
         {{"application/zip",
           "application/x-tar",
           "application/gzip",
           "application/x-bzip",
           "application/x-xz",
           "application/x-7z-compressed",
           "application/vnd.rar",
           "application/x-rar",
           "application/zstd",
           "application/x-archive",
           "application/x-cpio",
           "application/x-lzma",
           "application/x-compress",
           "application/x-lha",
           "application/x-arj",
           "application/x-java-archive",
           "application/x-lzip",
           "application/x-compressed-tar",
           "application/x-bzip-compressed-tar",
           "application/x-xz-compressed-tar",
           "application/x-zstd-compressed-tar",
           "application/x-lzma-compressed-tar",
           "application/x-lzip-compressed-tar",
           "application/x-tarz",
           "application/x-cpio-compressed",
           "application/ovf"}}},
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

// How long the accessibility bus is given to name the apps while they are listed: an app that does not
// answer keeps only its name from it.
constexpr std::chrono::milliseconds kNamesLimit{500};
constexpr std::string_view kLaunchedFile = "GIO_LAUNCHED_DESKTOP_FILE=";
constexpr std::string_view kLaunchedPid = "GIO_LAUNCHED_DESKTOP_FILE_PID=";

// The desktop's categories and the Mac's app categories they read as.
constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
    {"Development", "public.app-category.developer-tools"},
    {"TerminalEmulator", "public.app-category.developer-tools"},
    {"Office", "public.app-category.productivity"},
    {"Graphics", "public.app-category.graphics-design"},
    {"Game", "public.app-category.games"},
    {"Education", "public.app-category.education"},
    {"Finance", "public.app-category.finance"},
};

// The parts of a text between its separators.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find(separator);
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string category_of(GDesktopAppInfo* app) {
    const char* listed = g_desktop_app_info_get_categories(app);
    if (!listed) return {};
    for (const auto part : pieces(listed, ';')) {
        const auto found =
            std::ranges::find(kCategories, part, &std::pair<std::string_view, std::string_view>::first);
        if (found != std::end(kCategories)) return std::string{found->second};
    }
    return {};
}

// A file of the process's in /proc, whole; nothing when it cannot be read. Opened close-on-exec, as a
// stream's file would not be: a program started meanwhile keeps nothing of this one's.
std::optional<std::string> process_file(std::int64_t pid, std::string_view name) {
    const std::string path = fmt::format("/proc/{}/{}", pid, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string all;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) all.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    if (got < 0) return std::nullopt;
    return all;
}

// The desktop entry GIO started the process from, as it wrote into the process's environment.
std::optional<fs::path> launched_from(std::int64_t pid) {
    const auto variables = process_file(pid, "environ");
    if (!variables) return std::nullopt;
    const std::string& all = *variables;
    std::optional<fs::path> file;
    bool ours = false;
    for (const auto entry : pieces(all, '\0')) {
        if (entry.starts_with(kLaunchedFile))
            file = fs::path{std::string{entry.substr(kLaunchedFile.size())}};
        if (entry.starts_with(kLaunchedPid)) ours = entry.substr(kLaunchedPid.size()) == std::to_string(pid);
    }
    if (!ours) return std::nullopt;
    return file;
}

// The installed desktop entries by the window class each names (StartupWMClass) and by their ids,
// lower-cased; read anew when older than `kEntriesKept`, since reading them all parses every entry's file.
struct Entries {
    std::map<std::string, std::string> by_class;
    std::map<std::string, std::string> by_id;
};
constexpr auto kEntriesKept = std::chrono::seconds{10};

std::shared_ptr<const Entries> entries() {
    static std::mutex mutex;
    static std::shared_ptr<const Entries> kept;
    static base::Instant read_at;
    std::lock_guard hold{mutex};
    const base::Instant now = base::system_clock().now();
    if (kept && now - read_at < kEntriesKept) return kept;
    auto made = std::make_shared<Entries>();
    GList* all = g_app_info_get_all();
    for (GList* at = all; at; at = at->next) {
        if (!G_IS_DESKTOP_APP_INFO(at->data)) continue;
        auto* info = G_DESKTOP_APP_INFO(at->data);
        const char* file = g_desktop_app_info_get_filename(info);
        if (!file) continue;
        if (const char* wm_class = g_desktop_app_info_get_startup_wm_class(info))
            made->by_class.emplace(wm_class, file);
        std::string id = g_app_info_get_id(G_APP_INFO(info)) ? g_app_info_get_id(G_APP_INFO(info)) : "";
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        if (!id.empty()) made->by_id.emplace(base::text::ascii_lower(id), file);
    }
    g_list_free_full(all, g_object_unref);
    kept = std::move(made);
    read_at = now;
    return kept;
}

// The installed desktop entry whose StartupWMClass is the windows' class, else whose id is.
gio::Object<GDesktopAppInfo> entry_of_class(const std::string& app_class, const std::string& instance) {
    if (app_class.empty() && instance.empty()) return nullptr;
    const auto known = entries();
    std::optional<std::string> file;
    for (const auto* name : {&app_class, &instance}) {
        if (file || name->empty()) continue;
        if (const auto found = known->by_class.find(*name); found != known->by_class.end())
            file = found->second;
    }
    for (const auto* name : {&app_class, &instance}) {
        if (file || name->empty()) continue;
        if (const auto found = known->by_id.find(base::text::ascii_lower(*name)); found != known->by_id.end())
            file = found->second;
    }
    if (!file) return nullptr;
    return gio::Object<GDesktopAppInfo>{g_desktop_app_info_new_from_filename(file->c_str())};
}

bool ended(std::int64_t pid) {
    const auto stat = process_file(pid, "stat");
    if (!stat) return true;
    const std::string& line = *stat;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

std::optional<fs::path> executable_of(std::int64_t pid) {
    std::error_code error;
    fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), error);
    if (error || exe.empty()) return std::nullopt;
    return exe;
}

// The name an app gives on the bus; empty when it gives none.
std::string bus_name(std::int64_t pid, const std::map<std::int64_t, a11y::Ref>& on_bus) {
    const auto root = on_bus.find(pid);
    if (root == on_bus.end()) return {};
    const auto named = a11y::property(root->second, "org.a11y.atspi.Accessible", "Name", kNamesLimit);
    if (!named || !g_variant_is_of_type(named->get(), G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(named->get(), nullptr);
}

// The app's names: its desktop entry's, else the one it gives on the bus, else its windows' class. Without
// a window on the X display, the entry is the one whose StartupWMClass, or id, is its name on the bus: the
// toolkit's program name, which it gives a Wayland compositor as its app id too.
void name(RunningApp& app, const x11::Client* window, const std::map<std::int64_t, a11y::Ref>& on_bus) {
    gio::Object<GDesktopAppInfo> entry;
    if (const auto file = launched_from(app.pid))
        entry.reset(g_desktop_app_info_new_from_filename(file->c_str()));
    if (!entry && window) entry = entry_of_class(window->app_class, window->instance);
    // Asked of the bus only where it is needed: each app may keep the listing waiting up to the limit.
    std::optional<std::string> given;
    if (!entry && !window) {
        given = bus_name(app.pid, on_bus);
        entry = entry_of_class(*given, {});
    }
    if (entry) {
        if (const char* file = g_desktop_app_info_get_filename(entry.get())) app.bundle = fs::path{file};
        std::string id =
            g_app_info_get_id(G_APP_INFO(entry.get())) ? g_app_info_get_id(G_APP_INFO(entry.get())) : "";
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        app.bundle_id = std::move(id);
        if (const char* shown = g_app_info_get_name(G_APP_INFO(entry.get()))) app.shown = shown;
        app.category = category_of(entry.get());
    }
    if (app.shown.empty()) app.shown = given ? *given : bus_name(app.pid, on_bus);
    if (app.shown.empty() && window) app.shown = window->app_class;
    app.executable = executable_of(app.pid);
}

// The apps on the bus, those that show a window regular and the one whose window is active in front.
std::vector<RunningApp> apps_on_the_bus() {
    std::vector<RunningApp> apps;
    for (const auto& app : a11y::applications(kNamesLimit)) {
        if (app.pid < 1) continue;
        const auto kids =
            a11y::call(app.root, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))", kNamesLimit);
        if (!kids) continue;
        const gio::Variant list{g_variant_get_child_value(kids->get(), 0)};
        RunningApp running{.pid = app.pid, .terminated = ended(app.pid)};
        for (const auto& window : a11y::refs(list.get())) {
            const auto states =
                a11y::call(window, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)", kNamesLimit);
            if (!states) continue;
            const gio::Variant words{g_variant_get_child_value(states->get(), 0)};
            guint32 low = 0;
            if (g_variant_n_children(words.get()) > 0) g_variant_get_child(words.get(), 0, "u", &low);
            running.regular = running.regular || (low & (1u << ATSPI_STATE_SHOWING));
            running.active = running.active || (low & (1u << ATSPI_STATE_ACTIVE));
        }
        name(running, nullptr, {{app.pid, app.root}});
        apps.push_back(std::move(running));
    }
    return apps;
}

std::vector<RunningApp> apps_on_the_display() {
    if (!x11::reachable()) return {};
    const auto clients = x11::clients();
    const auto active = x11::active();
    std::map<std::int64_t, a11y::Ref> on_bus;
    if (a11y::connection()) {
        for (auto& app : a11y::applications(kNamesLimit))
            on_bus.emplace(app.pid, std::move(app.root));
    }
    std::vector<RunningApp> apps;
    std::map<std::int64_t, std::size_t> at;
    for (const auto& client : clients) {
        if (!client.pid || *client.pid < 1) continue;
        const auto [where, added] = at.emplace(*client.pid, apps.size());
        if (added) {
            RunningApp app{.pid = *client.pid, .terminated = ended(*client.pid)};
            name(app, &client, on_bus);
            apps.push_back(std::move(app));
        }
        RunningApp& app = apps[where->second];
        app.regular = app.regular || client.taskbar;
        app.active = app.active || (active && *active == client.id);
    }
    return apps;
}

// Asks every window of the app the member sees to close; true when at least one was asked.
bool close_windows(std::int64_t pid) {
    bool asked = false;
    for (const auto& client : x11::clients()) {
        if (client.pid == pid && client.layer == x11::kNormalLayer && !client.desktop)
            asked = x11::close(client.id) || asked;
    }
    return asked;
}

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kActions = "org.gtk.Actions";
constexpr const char* kApplication = "org.freedesktop.Application";
constexpr const char* kQuit = "quit";

// The process of the connection that owns a name on the session bus (or whose unique name it is); nothing
// when none does.
std::optional<std::int64_t> owner_pid(desktop::Bus& bus, const char* name) {
    const auto reply = desktop::call(bus, kBusName, kBusPath, kBusName, "GetConnectionUnixProcessID",
                                     g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"));
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return pid;
}

// The connection that owns a name now (its unique name); nothing when none does.
std::optional<std::string> owner(desktop::Bus& bus, const char* name) {
    const auto reply = desktop::call(bus, kBusName, kBusPath, kBusName, "GetNameOwner",
                                     g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"));
    if (!reply) return std::nullopt;
    const char* unique = nullptr;
    g_variant_get(reply.get(), "(&s)", &unique);
    return std::string{unique};
}

// Where an application exports itself: its id with the dots as slashes (and dashes, which a path cannot
// hold, as underscores).
std::string application_path(std::string_view id) {
    std::string path = "/";
    for (const char c : id)
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

// Whether the application exports a "quit" action that is enabled and takes nothing.
bool quits(desktop::Bus& bus, const char* owner, const std::string& path) {
    const auto reply = desktop::call(bus, owner, path.c_str(), kActions, "DescribeAll", nullptr,
                                     G_VARIANT_TYPE("(a{s(bgav)})"));
    if (!reply) return false;
    const gio::Variant all{g_variant_get_child_value(reply.get(), 0)};
    const gio::Variant described{g_variant_lookup_value(all.get(), kQuit, G_VARIANT_TYPE("(bgav)"))};
    if (!described) return false;
    gboolean enabled = FALSE;
    const char* parameter = nullptr;
    g_variant_get_child(described.get(), 0, "b", &enabled);
    g_variant_get_child(described.get(), 1, "&g", &parameter);
    return enabled && parameter && !*parameter;
}

// Asks the app through the "quit" action of an application its process owns on the session bus, as the
// desktop's own menus do. The names are looked up by their owner's process, and the action is sent to that
// owner's own connection, so no other process that owns (or comes to own) the name is ever asked. Its answer
// is not waited for: the app may give it only once the member has answered its question about unsaved work.
bool quit_by_action(desktop::Bus& bus, std::int64_t pid) {
    const auto listed =
        desktop::call(bus, kBusName, kBusPath, kBusName, "ListNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!listed) return false;
    const gio::Variant names{g_variant_get_child_value(listed.get(), 0)};
    GVariantIter each;
    g_variant_iter_init(&each, names.get());
    const char* name = nullptr;
    while (g_variant_iter_next(&each, "&s", &name)) {
        // A unique name is no application id.
        if (!g_application_id_is_valid(name) || owner_pid(bus, name) != pid) continue;
        const auto unique = owner(bus, name);
        if (!unique || owner_pid(bus, unique->c_str()) != pid) continue;
        const std::string path = application_path(name);
        if (!quits(bus, unique->c_str(), path)) continue;
        return desktop::send(
            bus, unique->c_str(), path.c_str(), kApplication, "ActivateAction",
            g_variant_new("(s@av@a{sv})", kQuit, g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                          g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
    }
    return false;
}

class LinuxWorkspace final : public Workspace {
public:
    std::vector<RunningApp> running() override { return apps_on_the_display(); }
    // Asked only in a Wayland session or without an X display (mac/linux/desktop.cpp).
    std::vector<RunningApp> running_elsewhere() override { return apps_on_the_bus(); }
    bool terminate(std::int64_t pid) override { return close_windows(pid) || quit_by_action(session_, pid); }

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
            return std::ranges::any_of(mapped->second.types, [&](std::string_view one) {
                const std::string listed{one};
                return mapped->second.with_sub_classes ? g_content_type_is_a(own.c_str(), listed.c_str())
                                                       : g_content_type_equals(own.c_str(), listed.c_str());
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

    std::optional<std::string> app_name(const fs::path& app) override {
        const gio::Object<GDesktopAppInfo> info{g_desktop_app_info_new_from_filename(app.c_str())};
        const char* name = info ? g_app_info_get_name(G_APP_INFO(info.get())) : nullptr;
        if (!name || !*name) return std::nullopt;
        return std::string{name};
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

private:
    desktop::Bus session_{G_BUS_TYPE_SESSION};
};

}  // namespace

}  // namespace mac

extern "C" mac::Workspace* wenlox_desktop_workspace() {
    return new mac::LinuxWorkspace();
}
