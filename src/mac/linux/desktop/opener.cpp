// Opening and revealing over GIO and the session bus. An address or a file (as its file:// URI) goes to its
// default handler, or to the app named: the installed desktop entry of that Name (letter case ignored) or id.
// GIO starts the handler detached, which is what opening is; it is the one way around the process runner,
// and never through xdg-open, which blocks and wants a display. A reveal asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) with a call whose answer GDBus's own thread takes, so it may be
// made on the thread that runs the main loop; with no answer in time, the item's folder opens instead.
//
// A handler this process starts is watched for a moment: one that ends in failure at once (a program that
// cannot open the display it needs) did not open anything, and its last words on standard error say why,
// kept meanwhile in a file of its own that nobody else can open (not a pipe: a handler may outlive this
// process and must never meet a closed pipe). One still running then opened it; it is reaped whenever it
// ends, on a thread that waits on the handlers' process descriptors.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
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
// waitid's kind of id for a process descriptor (P_PIDFD), which older C libraries do not name.
constexpr int kPidfd = 3;
// A handler that ended in failure within `kHandlerSettle` and said nothing: {} its name and its exit status,
// or the signal that ended it.
constexpr std::string_view kEndedAtOnce = "{} ended at once with status {}";
constexpr std::string_view kKilledAtOnce = "{} ended at once on signal {}";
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

// The handlers that outlived their moment of watching, reaped as each ends by a thread that starts with the
// first of them and waits on their process descriptors. It lasts as long as the process: what is left when
// the process ends, the system reaps.
class Survivors {
public:
    // Takes the process descriptor of a handler that still runs.
    void keep(int handler) {
        std::lock_guard hold{mutex_};
        if (wake_ < 0) wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            ::close(handler);
            return;
        }
        handlers_.push_back(handler);
        if (!thread_.joinable()) thread_ = std::jthread{[this](std::stop_token stop) { reap(stop); }};
        wake();
    }

private:
    void wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void reap(const std::stop_token& stop) {
        const std::stop_callback woken{stop, [this] { wake(); }};
        while (!stop.stop_requested()) {
            std::vector<pollfd> watched;
            {
                std::lock_guard hold{mutex_};
                watched.push_back({wake_, POLLIN, 0});
                for (const int one : handlers_)
                    watched.push_back({one, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return;
            if (watched[0].revents != 0) {
                std::uint64_t drained = 0;
                (void)!::read(wake_, &drained, sizeof drained);
            }
            std::lock_guard hold{mutex_};
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                siginfo_t info{};
                (void)::waitid(static_cast<idtype_t>(kPidfd), static_cast<id_t>(watched[i].fd), &info,
                               WEXITED | WNOHANG);
                ::close(watched[i].fd);
                std::erase(handlers_, watched[i].fd);
            }
        }
    }

    std::mutex mutex_;
    int wake_ = -1;              // set once, under mutex_
    std::vector<int> handlers_;  // under mutex_
    std::jthread thread_;        // declared last: it ends first
};

Survivors& survivors() {
    static Survivors* const kept = new Survivors;
    return *kept;
}

// A file nobody else can open, for a handler's standard error: nothing is left of it once both sides closed
// it. None where the system cannot make one.
int unnamed_file() {
    const std::string folder = g_get_tmp_dir();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = folder + "/wenlox-handler-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// The last line the handler wrote on its standard error, trimmed.
std::string last_words(int file) {
    std::string said;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(file, buffer, sizeof buffer, at);
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
        at += got;
        // Only the end is kept: what it said last says why it ended.
        if (said.size() > 2 * sizeof buffer) said.erase(0, said.size() - sizeof buffer);
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
        said.pop_back();
    const auto line = said.rfind('\n');
    if (line != std::string::npos) said.erase(0, line + 1);
    return std::string{base::text::trim(said)};
}

void take_pid(GDesktopAppInfo*, GPid pid, gpointer into) {
    *static_cast<GPid*>(into) = pid;
}

// Watches the handler started as `pid` for `kHandlerSettle`: its failure, when it ends so within it. A
// handler still running then goes to the survivors. The wait is the real time a real program takes to come
// up, so it reads the steady clock.
Opened watched(GAppInfo* app, GPid pid, int said) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Without a descriptor its end cannot be told from another's: it was started, which is all that is known.
    if (handle < 0) return {};
    pollfd ended{handle, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + kHandlerSettle;
    for (auto left = kHandlerSettle; left.count() > 0;) {
        const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR)) break;
        left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    }
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(kPidfd), static_cast<id_t>(handle), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0) {
        survivors().keep(handle);
        return {};
    }
    ::close(handle);
    if (info.si_code == CLD_EXITED && info.si_status == 0) return {};
    std::string words = last_words(said);
    if (words.empty()) {
        const char* name = g_app_info_get_name(app);
        words = fmt::format(fmt::runtime(info.si_code == CLD_EXITED ? kEndedAtOnce : kKilledAtOnce),
                            name ? name : "the handler", info.si_status);
    }
    return std::unexpected(OpenFailure{OpenFailure::Kind::did_not_start, std::move(words)});
}

Opened launch(GAppInfo* app, const std::optional<std::string>& uri) {
    GError* error = nullptr;
    GList one{};
    if (uri) one.data = const_cast<char*>(uri->c_str());
    GList* uris = uri ? &one : nullptr;
    // An app that is not a desktop entry (GIO's own) has no process of ours to watch; nor has one that GIO
    // starts over the bus (D-Bus activation), for which no process id comes back.
    if (!G_IS_DESKTOP_APP_INFO(app)) {
        if (!g_app_info_launch_uris(app, uris, nullptr, &error)) return std::unexpected(failure(error));
        return {};
    }
    const int said = unnamed_file();
    GPid pid = 0;
    const bool started = g_desktop_app_info_launch_uris_as_manager_with_fds(
        G_DESKTOP_APP_INFO(app), uris, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        &take_pid, &pid, -1, -1, said, &error);
    Opened outcome;
    if (!started)
        outcome = std::unexpected(failure(error));
    else if (pid > 0)
        outcome = watched(app, pid, said);
    if (said >= 0) ::close(said);
    return outcome;
}

// The default handler of an address or a file's URI, as GIO finds it: the handler of its scheme, else that
// of what the address names.
Opened open_default(const std::string& uri) {
    const Text scheme{g_uri_parse_scheme(uri.c_str())};
    AppInfo app;
    if (scheme && *scheme) app.reset(g_app_info_get_default_for_uri_scheme(scheme.get()));
    if (!app) {
        GError* error = nullptr;
        const gio::Object<GFile> file{g_file_new_for_uri(uri.c_str())};
        app.reset(g_file_query_default_handler(file.get(), nullptr, &error));
        if (!app) return std::unexpected(failure(error));
    }
    return launch(app.get(), uri);
}

Opened open_uri(const std::string& uri, const std::optional<std::string>& app) {
    if (app) {
        const AppInfo info = named(*app);
        if (!info)
            return std::unexpected(
                OpenFailure{OpenFailure::Kind::no_such_app, fmt::format(fmt::runtime(kNoApp), *app)});
        return launch(info.get(), uri);
    }
    return open_default(uri);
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
            return std::unexpected(
                OpenFailure{OpenFailure::Kind::no_such_app, fmt::format(fmt::runtime(kNoApp), *what.app)});
        return launch(info.get(), std::nullopt);
    }

    Shown reveal(const fs::path& item) override {
        const auto uri = uri_of(item);
        if (!uri)
            return std::unexpected(OpenFailure{OpenFailure::Kind::ended_in_failure,
                                               fmt::format(fmt::runtime(kNoUri), item.native())});
        if (shown_by_file_manager(*uri)) return Revealed::selected;
        if (auto opened = open({.what = fs::absolute(item).parent_path()}); !opened)
            return std::unexpected(std::move(opened.error()));
        return Revealed::folder_opened;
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
