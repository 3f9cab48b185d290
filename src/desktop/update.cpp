#include "desktop/update.hpp"
#include "base/say.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "mac/notifications.hpp"
#include "shell/app.hpp"

namespace desktop::update {
namespace {

using base::Json;

// Holds the permit for as long as it lives.
class Permit {
public:
    explicit Permit(Checking& checking) : checking_(checking) { checking_.permit.acquire(); }
    ~Permit() { checking_.permit.release(); }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

private:
    Checking& checking_;
};

std::string missing(std::string_view state) {
    return fmt::format(fmt::runtime(kNoState), state);
}

std::optional<Waiting> take(shell::App& app) {
    const auto pending = app.state<Pending>();
    if (!pending) return std::nullopt;
    std::lock_guard hold{pending->mutex};
    return std::exchange(pending->waiting, std::nullopt);
}

}  // namespace

void manage(shell::App& app) {
    app.manage(std::make_shared<Pending>());
    app.manage(std::make_shared<Checking>());
}

std::jthread start(shell::App& app, base::Clock& clock) {
    return std::jthread([&app, &clock](std::stop_token stop) {
        if (auto updater = app.updater()) (*updater)->tidy();
        if (!clock.sleep_for(kFirstCheck, stop)) return;
        while (!stop.stop_requested()) {
            if (auto checked = check(app); !checked) base::say(fmt::runtime(kCheckFailed), checked.error());
            // Counted from the end of the check, download included.
            if (!clock.sleep_for(kBetweenChecks, stop)) return;
        }
    });
}

std::expected<void, std::string> check(shell::App& app) {
    const auto checking = app.state<Checking>();
    if (!checking) return std::unexpected(missing("update::Checking"));
    const auto pending = app.state<Pending>();
    if (!pending) return std::unexpected(missing("update::Pending"));

    const Permit permit{*checking};
    {
        std::lock_guard hold{pending->mutex};
        if (pending->waiting) return {};
    }
    auto updater = app.updater();
    if (!updater) return std::unexpected(std::move(updater.error()));
    auto release = (*updater)->check();
    if (!release) return std::unexpected(std::move(release.error()));
    if (!*release) return {};
    auto package = (*updater)->download(**release);
    if (!package) return std::unexpected(std::move(package.error()));

    // The version the signed package names, not the one the feed announced.
    const std::string version = package->version;
    {
        std::lock_guard hold{pending->mutex};
        pending->waiting = Waiting{std::move(**release), std::move(*package)};
    }
    (void)app.emit(kReadyEvent, Json(version));
    return {};
}

std::optional<std::string> update_ready(Pending& pending) {
    std::lock_guard hold{pending.mutex};
    if (!pending.waiting) return std::nullopt;
    return pending.waiting->package.version;
}

std::optional<std::string> waiting(shell::App& app) {
    const auto pending = app.state<Pending>();
    return pending ? update_ready(*pending) : std::nullopt;
}

std::expected<void, std::string> installable(shell::App& app) {
    const auto updater = app.updater();
    if (!updater) return std::unexpected(updater.error());
    return (*updater)->installable();
}

std::expected<void, std::string> install_and_restart(shell::App& app, Asker asker) {
    const auto version = waiting(app);
    if (!version) return std::unexpected(std::string{kNothingWaiting});
    // Why it failed, told as the asker wants; `installing` for a failure of the install itself, `whole` for
    // words that say all there is to say (how the member updates a copy that cannot replace itself).
    const auto failed = [&](std::string why, bool installing, bool whole = false) {
        const std::string told = whole ? why : fmt::format(fmt::runtime(kNotInstalled), *version, why);
        if (asker == Asker::menu || (asker == Asker::page && installing))
            app.show_message({.title = std::string{kNotInstalledTitle},
                              .message = told,
                              .kind = shell::Message::Kind::warning});
        else if (asker == Asker::idle)
            ::mac::notifications().post({.identifier = std::string{kNotInstalledNotice},
                                         .title = std::string{kNotInstalledTitle},
                                         .body = told,
                                         .carried = ""});
        return std::unexpected(std::move(why));
    };
    auto updater = app.updater();
    if (!updater) return failed(std::move(updater.error()), false);
    // Nothing is taken where nothing can be installed: the update waits for the member to install it
    // another way, or for a release of their own.
    if (auto mine = (*updater)->installable(); !mine) return failed(std::move(mine.error()), false, true);
    auto taken = take(app);
    if (!taken) return std::unexpected(std::string{kNothingWaiting});
    if (auto installed = (*updater)->install(taken->release, taken->package); !installed)
        return failed(std::move(installed.error()), true);
    if (auto restarted = (*updater)->restart(); !restarted) return failed(std::move(restarted.error()), false);
    return {};
}

void install_on_exit(shell::App& app) {
    if (!waiting(app)) return;
    auto updater = app.updater();
    std::expected<void, std::string> installed =
        updater ? (*updater)->installable() : std::unexpected(std::move(updater.error()));
    if (installed) {
        auto taken = take(app);
        if (!taken) return;
        installed = (*updater)->install(taken->release, taken->package);
    }
    if (!installed) base::say(fmt::runtime(kInstallAtQuitFailed), installed.error());
}

std::expected<Json, std::string> update_check(shell::App& app) {
    if (auto checked = check(app); !checked) return std::unexpected(std::move(checked.error()));
    const auto version = waiting(app);
    return version ? Json(*version) : Json(nullptr);
}

Json update_ready_answer(Pending& pending) {
    const auto version = update_ready(pending);
    return version ? Json(*version) : Json(nullptr);
}

std::expected<Json, std::string> update_restart(shell::App& app) {
    auto restarted = install_and_restart(app);
    if (!restarted) return std::unexpected(std::move(restarted.error()));
    return Json(nullptr);
}

}  // namespace desktop::update
