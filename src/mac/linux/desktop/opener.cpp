// Opening and revealing over GIO and the session bus. An address or a file (as its file:// URI) goes to its
// default handler, or to the app named: the installed desktop entry of that Name (letter case ignored) or id.
// GIO starts the handler detached, which is what opening is; it is the one way around the process runner,
// and never through xdg-open, which blocks and wants a display. A reveal asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) with a call whose answer GDBus's own thread takes, so it may be
// made on the thread that runs the main loop; with no answer in time, the item's folder opens instead.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/gio.hpp"
#include "mac/opener.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoApp = "No installed application is named \u201c{}\u201d";
constexpr std::string_view kNothing = "Nothing to open";
constexpr std::string_view kNoUri = "{} cannot be written as a URI";
constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

using AppInfo = gio::Object<GAppInfo>;
using gio::Error;
using gio::Text;

OpenFailure failure(GError* raw) {
    const Error error{raw};
    // A handler that could not be started is a spawn error; everything else is GIO saying no.
    const bool spawn = error && error->domain == G_SPAWN_ERROR;
    std::string words = error && error->message ? error->message : "";
    if (words.empty()) words = "the system gave no reason";
    return {spawn ? OpenFailure::Kind::did_not_start : OpenFailure::Kind::ended_in_failure, std::move(words)};
}

std::string folded(std::string_view text) {
    const Text fold{g_utf8_casefold(text.data(), static_cast<gssize>(text.size()))};
    return fold ? std::string{fold.get()} : std::string{text};
}

// The installed desktop entry of that Name (letter case ignored) or id ("org.example.App" or with its
// ".desktop").
AppInfo named(std::string_view name) {
    const std::string wanted = folded(name);
    GList* all = g_app_info_get_all();
    AppInfo found;
    for (GList* at = all; at && !found; at = at->next) {
        auto* info = static_cast<GAppInfo*>(at->data);
        const char* shown = g_app_info_get_name(info);
        const char* id = g_app_info_get_id(info);
        std::string_view bare = id ? std::string_view{id} : std::string_view{};
        if (bare.ends_with(".desktop")) bare.remove_suffix(8);
        if ((shown && folded(shown) == wanted) || (id && (name == id || name == bare)))
            found.reset(static_cast<GAppInfo*>(g_object_ref(info)));
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

std::optional<std::string> uri_of(const fs::path& file) {
    GError* error = nullptr;
    const Text uri{g_filename_to_uri(fs::absolute(file).c_str(), nullptr, &error)};
    if (error) g_error_free(error);
    if (!uri) return std::nullopt;
    return std::string{uri.get()};
}

Opened launch(GAppInfo* app, const std::optional<std::string>& uri) {
    GError* error = nullptr;
    GList one{};
    if (uri) one.data = const_cast<char*>(uri->c_str());
    if (!g_app_info_launch_uris(app, uri ? &one : nullptr, nullptr, &error))
        return std::unexpected(failure(error));
    return {};
}

Opened open_uri(const std::string& uri, const std::optional<std::string>& app) {
    if (app) {
        const AppInfo info = named(*app);
        if (!info)
            return std::unexpected(
                OpenFailure{OpenFailure::Kind::ended_in_failure, fmt::format(fmt::runtime(kNoApp), *app)});
        return launch(info.get(), uri);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return std::unexpected(failure(error));
    return {};
}

class DesktopOpener final : public Opener {
public:
    explicit DesktopOpener(std::chrono::milliseconds reveal_limit) : reveal_limit_(reveal_limit) {}

    Opened open(const Open& what) override {
        if (const auto* address = std::get_if<Address>(&what.what)) return open_uri(address->text, what.app);
        if (const auto* file = std::get_if<fs::path>(&what.what)) {
            const auto uri = uri_of(*file);
            if (!uri)
                return std::unexpected(OpenFailure{OpenFailure::Kind::ended_in_failure,
                                                   fmt::format(fmt::runtime(kNoUri), file->native())});
            return open_uri(*uri, what.app);
        }
        if (!what.app)
            return std::unexpected(OpenFailure{OpenFailure::Kind::ended_in_failure, std::string{kNothing}});
        const AppInfo info = named(*what.app);
        if (!info)
            return std::unexpected(OpenFailure{OpenFailure::Kind::ended_in_failure,
                                               fmt::format(fmt::runtime(kNoApp), *what.app)});
        return launch(info.get(), std::nullopt);
    }

    Opened reveal(const fs::path& item) override {
        const auto uri = uri_of(item);
        if (!uri)
            return std::unexpected(OpenFailure{OpenFailure::Kind::ended_in_failure,
                                               fmt::format(fmt::runtime(kNoUri), item.native())});
        if (shown_by_file_manager(*uri)) return {};
        return open({.what = fs::absolute(item).parent_path()});
    }

private:
    // Whether the file manager answered ShowItems in time; no bus, no owner of the name, an error or silence
    // all count as no.
    bool shown_by_file_manager(const std::string& uri) const {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            if (error) g_error_free(error);
            return false;
        }
        const gio::Object<GDBusConnection> held{bus};
        const char* uris[] = {uri.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kFileManager, kFileManagerPath, kFileManager, "ShowItems", g_variant_new("(^ass)", uris, ""),
            nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(reveal_limit_.count()), nullptr, &error);
        if (!reply) {
            if (error) g_error_free(error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    const std::chrono::milliseconds reveal_limit_;
};

}  // namespace

}  // namespace mac

extern "C" mac::Opener* wenlox_desktop_opener(long long reveal_limit_ms) {
    return new mac::DesktopOpener(std::chrono::milliseconds{reveal_limit_ms});
}
