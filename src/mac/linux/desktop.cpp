// The file index, the opener, the workspace and the notification center, from the desktop module
// (mac/linux/desktop/module.hpp): the module's own sources when this program links them, else `kModule`
// beside the executable, loaded the first time one of them is asked for and kept for the run. When it cannot
// be loaded each service answers as it does here without GIO or a session bus: no index answers, opening and
// revealing fail to start with the loader's words, the workspace knows no type and no app, and there is no
// notification center.
#include <memory>
#include <mutex>
#include <string>

#include "mac/linux/desktop/module.hpp"
#include "mac/linux/modules.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::FileIndex* wenlox_desktop_file_index();
__attribute__((weak)) mac::Opener* wenlox_desktop_opener(long long reveal_limit_ms);
__attribute__((weak)) mac::Workspace* wenlox_desktop_workspace();
__attribute__((weak)) mac::Notifications* wenlox_desktop_notifications();
}

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModule = "wenlox-desktop.so";

struct NoFileIndex final : FileIndex {
    std::optional<std::vector<std::string>> search(const fs::path&, std::string_view, By, std::size_t,
                                                   base::Clock&, base::Instant) override {
        return std::nullopt;
    }
};

class NoOpener final : public Opener {
public:
    explicit NoOpener(std::string why) : why_(std::move(why)) {}
    Opened open(const Open&) override { return failed(); }
    Opened reveal(const fs::path&) override { return failed(); }

private:
    Opened failed() const { return std::unexpected(OpenFailure{OpenFailure::Kind::did_not_start, why_}); }
    std::string why_;
};

struct NoWorkspace final : Workspace {
    std::vector<RunningApp> running() override { return {}; }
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
    auto made = modules::made<FileIndex>(wenlox_desktop_file_index, kModule, "wenlox_desktop_file_index");
    if (!made) return std::make_unique<NoFileIndex>();
    return std::unique_ptr<FileIndex>(*made);
}

std::unique_ptr<Opener> desktop_opener(std::chrono::milliseconds reveal_limit) {
    using Entry = Opener* (*)(long long);
    Entry entry = wenlox_desktop_opener;
    if (!entry) {
        auto found = modules::entry(kModule, "wenlox_desktop_opener");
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

// The running apps are asked for on every poll, and here none ever runs (the module's workspace says why),
// so they are answered without the module; it is loaded the first time a type or an app is asked about.
class DesktopWorkspace final : public Workspace {
public:
    std::vector<RunningApp> running() override { return {}; }
    bool terminate(std::int64_t) override { return false; }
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
    std::vector<fs::path> apps_for_url(std::string_view url) override { return loaded().apps_for_url(url); }

private:
    Workspace& loaded() {
        std::call_once(once_, [this] {
            auto made =
                modules::made<Workspace>(wenlox_desktop_workspace, kModule, "wenlox_desktop_workspace");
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

}  // namespace

template <>
std::unique_ptr<Workspace> built_in<Workspace>() {
    return std::make_unique<DesktopWorkspace>();
}

template <>
std::unique_ptr<Notifications> built_in<Notifications>() {
    auto made =
        modules::made<Notifications>(wenlox_desktop_notifications, kModule, "wenlox_desktop_notifications");
    if (!made) return std::make_unique<NoNotifications>();
    return std::unique_ptr<Notifications>(*made);
}

}  // namespace mac
