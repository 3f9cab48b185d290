// The file index, the opener, the workspace, the notification center and other apps' elements, from the
// desktop module (mac/linux/desktop/module.hpp): the module's own sources when this program links them, else
// `kDesktopModule` beside the executable, loaded the first time one of them is asked for and kept for the run. When
// it cannot be loaded each service answers as it does here without GIO or a session bus: no index answers,
// opening and revealing fail to start with the loader's words, the workspace knows no type and no app, there
// is no notification center, no app gives its elements, the screen lock and the idle time are unknown, and
// the computer's name is the host name.
#include "mac/linux/desktop.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/modules.hpp"
#include "mac/linux/x11.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::FileIndex* wenlox_desktop_file_index();
__attribute__((weak)) mac::Opener* wenlox_desktop_opener(long long reveal_limit_ms);
__attribute__((weak)) mac::Workspace* wenlox_desktop_workspace();
__attribute__((weak)) mac::Notifications* wenlox_desktop_notifications();
__attribute__((weak)) mac::Accessibility* wenlox_desktop_accessibility();
__attribute__((weak)) bool wenlox_desktop_accessibility_bus();
__attribute__((weak)) mac::Session* wenlox_desktop_session();
__attribute__((weak)) mac::Host* wenlox_desktop_host();
__attribute__((weak)) int wenlox_desktop_reduce_motion();
__attribute__((weak)) mac::Packages* wenlox_desktop_packages();
__attribute__((weak)) bool wenlox_desktop_screenshot_portal();
__attribute__((weak)) bool wenlox_desktop_screenshot(long long limit_ms, bool interactive,
                                                     std::string* file_or_why);
}

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDesktopModule = "wenlox-desktop.so";
// dpkg's own question about its packages answers in a fraction of a second.
constexpr auto kDpkgLimit = std::chrono::seconds{30};

struct NoFileIndex final : FileIndex {
    std::optional<Indexed> search(const fs::path&, std::string_view, By, std::size_t, base::Clock&,
                                  base::Instant) override {
        return std::nullopt;
    }
};

class NoOpener final : public Opener {
public:
    explicit NoOpener(std::string why) : why_(std::move(why)) {}
    Opened open(const Open&) override { return failed(); }
    Shown reveal(const fs::path&) override { return std::unexpected(failed().error()); }

private:
    Opened failed() const { return std::unexpected(OpenFailure{OpenFailure::Kind::did_not_start, why_}); }
    std::string why_;
};

struct NoWorkspace final : Workspace {
    std::vector<RunningApp> running() override { return {}; }
    std::vector<RunningApp> running_elsewhere() override { return {}; }
    bool terminate(std::int64_t) override { return false; }
    std::optional<std::string> type_of_extension(std::string_view) override { return std::nullopt; }
    bool conforms(std::string_view, std::string_view) override { return false; }
    std::optional<fs::path> default_app_for_type(std::string_view) override { return std::nullopt; }
    std::vector<fs::path> apps_for_type(std::string_view) override { return {}; }
    std::vector<DocumentType> document_types(const fs::path&) override { return {}; }
    std::optional<fs::path> default_app_for_file(const fs::path&) override { return std::nullopt; }
    std::vector<fs::path> apps_for_url(std::string_view) override { return {}; }
};

// No center: the permission is never told, asking is refused, and posts go nowhere.
struct NoNotifications final : Notifications {
    bool available() override { return false; }
    void status(std::function<void(Status)>) override {}
    void ask(std::function<void(bool)> done) override { done(false); }
    void post(Post) override {}
    void withdraw(std::vector<std::string>) override {}
    void listen(std::function<void(Click)>) override {}
};

}  // namespace

template <>
std::unique_ptr<FileIndex> built_in<FileIndex>() {
    auto made = modules::made<FileIndex>(wenlox_desktop_file_index, kDesktopModule, "wenlox_desktop_file_index");
    if (!made) return std::make_unique<NoFileIndex>();
    return std::unique_ptr<FileIndex>(*made);
}

std::unique_ptr<Opener> desktop_opener(std::chrono::milliseconds reveal_limit) {
    using Entry = Opener* (*)(long long);
    Entry entry = wenlox_desktop_opener;
    if (!entry) {
        auto found = modules::entry(kDesktopModule, "wenlox_desktop_opener");
        if (!found) return std::make_unique<NoOpener>(std::move(found.error()));
        entry = reinterpret_cast<Entry>(*found);
    }
    return std::unique_ptr<Opener>(entry(reveal_limit.count()));
}

template <>
std::unique_ptr<Opener> built_in<Opener>() {
    return desktop_opener();
}

namespace {

// The running apps are asked for while the agent waits on the service, and most often none can be seen: no
// window of the X display names its process, and without a display there is no accessibility bus to ask.
// Those answers come from the display alone; the module is loaded the first time an app can be there, or a
// type or an app is asked about. The apps beside the X display's, the bus's, are asked for only where an app
// can run beyond the X display: in a Wayland session (its X display is XWayland's) or without an X display.
class DesktopWorkspace final : public Workspace {
public:
    std::vector<RunningApp> running() override {
        if (!x11::reachable()) return {};
        const auto clients = x11::clients();
        if (std::ranges::none_of(clients, [](const x11::Client& client) { return client.pid > 0; }))
            return {};
        return loaded().running();
    }
    std::vector<RunningApp> running_elsewhere() override {
        if (x11::reachable() && !x11::wayland_session()) return {};
        if (!desktop::bus_may_answer()) return {};
        return loaded().running_elsewhere();
    }
    bool terminate(std::int64_t pid) override { return loaded().terminate(pid); }
    std::optional<std::string> type_of_extension(std::string_view extension) override {
        return loaded().type_of_extension(extension);
    }
    bool conforms(std::string_view type, std::string_view to) override { return loaded().conforms(type, to); }
    std::optional<fs::path> default_app_for_type(std::string_view type) override {
        return loaded().default_app_for_type(type);
    }
    std::vector<fs::path> apps_for_type(std::string_view type) override {
        return loaded().apps_for_type(type);
    }
    std::vector<DocumentType> document_types(const fs::path& app) override {
        return loaded().document_types(app);
    }
    std::optional<fs::path> default_app_for_file(const fs::path& file) override {
        return loaded().default_app_for_file(file);
    }
    std::optional<std::string> app_name(const fs::path& app) override { return loaded().app_name(app); }
    std::vector<fs::path> apps_for_url(std::string_view url) override { return loaded().apps_for_url(url); }

private:
    Workspace& loaded() {
        std::call_once(once_, [this] {
            auto made =
                modules::made<Workspace>(wenlox_desktop_workspace, kDesktopModule, "wenlox_desktop_workspace");
            if (made)
                inner_.reset(*made);
            else
                inner_ = std::make_unique<NoWorkspace>();
        });
        return *inner_;
    }

    std::once_flag once_;
    std::unique_ptr<Workspace> inner_;
};

// Other apps' elements, from the module's accessibility the first time an app is asked for. A click needs
// only the display.
class DesktopAccessibility final : public Accessibility {
public:
    void limit_all(std::chrono::duration<double> most) override {
        std::lock_guard hold{mutex_};
        limit_ = most;
        if (inner_) inner_->limit_all(most);
    }
    Held application(std::int64_t pid) override {
        Accessibility* inner = loaded();
        return inner ? inner->application(pid) : nullptr;
    }
    void click(Point at) override { x11::click(at.x, at.y); }

private:
    Accessibility* loaded() {
        std::lock_guard hold{mutex_};
        if (!tried_) {
            tried_ = true;
            auto made = modules::made<Accessibility>(wenlox_desktop_accessibility, kDesktopModule,
                                                     "wenlox_desktop_accessibility");
            if (made) {
                inner_.reset(*made);
                if (limit_) inner_->limit_all(*limit_);
            }
        }
        return inner_.get();
    }

    std::mutex mutex_;
    bool tried_ = false;                                  // under mutex_
    std::optional<std::chrono::duration<double>> limit_;  // under mutex_
    std::unique_ptr<Accessibility> inner_;                // under mutex_
};

// The notification center, from the module the first time the program asks about it or posts. A listener
// set before that waits here: clicks come only on notifications the program posted, so none is missed.
class DesktopNotifications final : public Notifications {
public:
    bool available() override { return loaded().available(); }
    void status(std::function<void(Status)> done) override { loaded().status(std::move(done)); }
    void ask(std::function<void(bool)> done) override { loaded().ask(std::move(done)); }
    void post(Post post) override { loaded().post(std::move(post)); }
    void withdraw(std::vector<std::string> identifiers) override {
        loaded().withdraw(std::move(identifiers));
    }
    void listen(std::function<void(Click)> clicked) override {
        std::lock_guard hold{mutex_};
        if (inner_)
            inner_->listen(std::move(clicked));
        else
            listener_ = std::move(clicked);
    }

private:
    Notifications& loaded() {
        std::lock_guard hold{mutex_};
        if (!inner_) {
            auto made = modules::made<Notifications>(wenlox_desktop_notifications, kDesktopModule,
                                                     "wenlox_desktop_notifications");
            if (made)
                inner_.reset(*made);
            else
                inner_ = std::make_unique<NoNotifications>();
            if (listener_) inner_->listen(std::exchange(listener_, nullptr));
        }
        return *inner_;
    }

    std::mutex mutex_;
    std::function<void(Click)> listener_;   // under mutex_, until the center is made
    std::unique_ptr<Notifications> inner_;  // made under mutex_, then kept for the run
};

// Whether a system bus could answer: one is named in the environment, or its socket lies where it always
// does. Without one (and without a session bus) the presence poll never loads the module.
bool system_bus_may_answer() {
    if (const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); given && *given) return true;
    struct stat info {};
    return ::stat("/run/dbus/system_bus_socket", &info) == 0 && S_ISSOCK(info.st_mode);
}

// A service of the module, made the first time it is asked for where a bus could answer, then kept for the
// run; nothing until then, and for the run when the module cannot be loaded.
template <class Service>
class LoadedModule {
public:
    LoadedModule(Service* (*linked)(), const char* symbol) : linked_(linked), symbol_(symbol) {}

    Service* get(bool bus_may_answer) {
        std::lock_guard hold{mutex_};
        if (!tried_ && bus_may_answer) {
            tried_ = true;
            if (auto made = modules::made<Service>(linked_, kDesktopModule, symbol_)) inner_.reset(*made);
        }
        return inner_.get();
    }

private:
    Service* (*const linked_)();
    const char* const symbol_;
    std::mutex mutex_;
    bool tried_ = false;              // under mutex_
    std::unique_ptr<Service> inner_;  // under mutex_
};

// The login session from logind or the desktop's screensaver, once a system or session bus could tell.
class DesktopSession final : public Session {
public:
    std::optional<double> idle_seconds() override {
        Session* inner = loaded();
        return inner ? inner->idle_seconds() : std::nullopt;
    }
    std::optional<bool> locked() override {
        Session* inner = loaded();
        return inner ? inner->locked() : std::nullopt;
    }

private:
    Session* loaded() { return module_.get(system_bus_may_answer() || desktop::bus_may_answer()); }

    LoadedModule<Session> module_{wenlox_desktop_session, "wenlox_desktop_session"};
};

// The member's pretty name for the machine where hostnamed keeps one, else the host name.
class DesktopHost final : public Host {
public:
    std::string computer_name() override {
        if (Host* pretty = module_.get(system_bus_may_answer())) {
            if (auto name = pretty->computer_name(); !name.empty()) return name;
        }
        char name[HOST_NAME_MAX + 1] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return {};
        return name;
    }

private:
    LoadedModule<Host> module_{wenlox_desktop_host, "wenlox_desktop_host"};
};

// How much the system needs each of the packages, as dpkg keeps it (its priority), by name: empty where dpkg
// keeps none for it; a name dpkg does not know is left out. Nothing at all where dpkg cannot be asked, or
// does not answer within its limit.
std::optional<std::map<std::string, std::string, std::less<>>> priorities(
    const std::vector<std::string>& names) {
    std::map<std::string, std::string, std::less<>> found;
    if (names.empty()) return found;
    std::vector<std::string> args{"--show", R"(--showformat=${Package}\t${Priority}\n)", "--"};
    args.insert(args.end(), names.begin(), names.end());
    const auto said = base::proc::run(
        {.program = base::tools::path("dpkg-query"), .args = std::move(args), .limit = kDpkgLimit});
    // A name dpkg does not know is said on its error stream, ending it with status 1, and the rest are still
    // given; any other end is no answer.
    if (said.end != base::proc::Result::End::exited || (said.code != 0 && said.code != 1))
        return std::nullopt;
    for (const std::string_view line : base::text::lines(said.out)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        found.emplace(std::string{line.substr(0, tab)}, std::string{base::text::trim(line.substr(tab + 1))});
    }
    return found;
}

// Completes the packages with how much the system needs each, where dpkg says it.
void with_priorities(std::vector<Package>& packages) {
    std::vector<std::string> names;
    for (const auto& package : packages)
        names.push_back(package.name);
    const auto known = priorities(names);
    if (!known) return;
    for (auto& package : packages)
        if (const auto there = known->find(package.name); there != known->end())
            package.priority = there->second;
}

// The system's package manager, once a system bus could answer; none without one. What it says of an
// installed package is completed with how much the system needs it, which dpkg keeps and PackageKit does not
// say.
class DesktopPackages final : public Packages {
public:
    bool present() override {
        Packages* inner = loaded();
        return inner && inner->present();
    }
    std::expected<std::optional<Package>, std::string> find(std::string_view name, bool installed_only,
                                                            std::chrono::milliseconds limit) override {
        Packages* inner = loaded();
        if (!inner) return std::unexpected(std::string{kNoManager});
        auto found = inner->find(name, installed_only, limit);
        if (found && *found && (*found)->installed) {
            std::vector<Package> one{std::move(**found)};
            with_priorities(one);
            **found = std::move(one.front());
        }
        return found;
    }
    std::expected<std::vector<Package>, std::string> installed(std::chrono::milliseconds limit) override {
        Packages* inner = loaded();
        if (!inner) return std::unexpected(std::string{kNoManager});
        auto packages = inner->installed(limit);
        if (packages) with_priorities(*packages);
        return packages;
    }
    std::expected<Removal, std::string> removal(const std::vector<std::string>& ids,
                                                std::chrono::milliseconds limit) override {
        Packages* inner = loaded();
        if (!inner) return std::unexpected(std::string{kNoManager});
        auto removal = inner->removal(ids, limit);
        if (removal) with_priorities(removal->going);
        return removal;
    }
    std::expected<void, std::string> install(std::string_view id, std::chrono::milliseconds limit) override {
        Packages* inner = loaded();
        if (!inner) return std::unexpected(std::string{kNoManager});
        return inner->install(id, limit);
    }
    std::expected<void, std::string> remove(const std::vector<std::string>& ids,
                                            std::chrono::milliseconds limit) override {
        Packages* inner = loaded();
        if (!inner) return std::unexpected(std::string{kNoManager});
        return inner->remove(ids, limit);
    }

private:
    static constexpr std::string_view kNoManager = "there is no system bus to reach a package manager on";
    Packages* loaded() { return module_.get(system_bus_may_answer()); }

    LoadedModule<Packages> module_{wenlox_desktop_packages, "wenlox_desktop_packages"};
};

}  // namespace

namespace desktop {

bool bus_may_answer() {
    for (const char* name : {"AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
        if (const char* set = std::getenv(name); set && *set) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return false;
    const fs::path socket = fs::path(runtime) / "bus";
    struct stat info {};
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool accessibility_bus() {
    if (!bus_may_answer()) return false;
    using Entry = bool (*)();
    Entry entry = wenlox_desktop_accessibility_bus;
    if (!entry) {
        auto found = modules::entry(kDesktopModule, "wenlox_desktop_accessibility_bus");
        if (!found) return false;
        entry = reinterpret_cast<Entry>(*found);
    }
    return entry();
}

bool reduce_motion() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!bus_may_answer() && !(wayland && *wayland)) return false;
    using Entry = int (*)();
    Entry entry = wenlox_desktop_reduce_motion;
    if (!entry) {
        auto found = modules::entry(kDesktopModule, "wenlox_desktop_reduce_motion");
        if (!found) return false;
        entry = reinterpret_cast<Entry>(*found);
    }
    return entry() == 1;
}

bool screenshot_portal() {
    if (!bus_may_answer()) return false;
    using Entry = bool (*)();
    Entry entry = wenlox_desktop_screenshot_portal;
    if (!entry) {
        auto found = modules::entry(kDesktopModule, "wenlox_desktop_screenshot_portal");
        if (!found) return false;
        entry = reinterpret_cast<Entry>(*found);
    }
    return entry();
}

std::expected<fs::path, std::string> screenshot(std::chrono::milliseconds limit, bool interactive) {
    if (!bus_may_answer()) return std::unexpected(std::string{"there is no session bus"});
    using Entry = bool (*)(long long, bool, std::string*);
    Entry entry = wenlox_desktop_screenshot;
    if (!entry) {
        auto found = modules::entry(kDesktopModule, "wenlox_desktop_screenshot");
        if (!found) return std::unexpected(std::move(found.error()));
        entry = reinterpret_cast<Entry>(*found);
    }
    std::string said;
    if (!entry(limit.count(), interactive, &said)) return std::unexpected(std::move(said));
    return fs::path{std::move(said)};
}

}  // namespace desktop

template <>
std::unique_ptr<Accessibility> built_in<Accessibility>() {
    return std::make_unique<DesktopAccessibility>();
}

template <>
std::unique_ptr<Workspace> built_in<Workspace>() {
    return std::make_unique<DesktopWorkspace>();
}

template <>
std::unique_ptr<Notifications> built_in<Notifications>() {
    return std::make_unique<DesktopNotifications>();
}

template <>
std::unique_ptr<Session> built_in<Session>() {
    return std::make_unique<DesktopSession>();
}

template <>
std::unique_ptr<Host> built_in<Host>() {
    return std::make_unique<DesktopHost>();
}

template <>
std::unique_ptr<Packages> built_in<Packages>() {
    return std::make_unique<DesktopPackages>();
}

}  // namespace mac
