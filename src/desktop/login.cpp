#include "desktop/login.hpp"

#include <fmt/format.h>

#include "computer/core/asking.hpp"
#include "desktop/resident.hpp"
#include "shell/app.hpp"

namespace desktop::resident {
namespace {

base::Clock& clock_of(shell::App& app) {
    const auto resident = app.state<Resident>();
    return resident ? resident->clock() : base::system_clock();
}

}  // namespace

bool opens_at_login(shell::App& app) {
    return app.autostart().enabled().value_or(false);
}

bool ask_login(shell::App& app, base::Clock& clock) {
    const std::string message = fmt::format(fmt::runtime(kLoginMessage), kInMenuBar);
    if (computer::ask(app, kLoginTitle, message, kLoginYes, kLoginNo, kLoginLimit, clock))
        (void)app.autostart().enable();
    return opens_at_login(app);
}

bool ask_login(shell::App& app) {
    return ask_login(app, clock_of(app));
}

void offer_login(shell::App& app) {
    const auto resident = app.state<Resident>();
    if (!resident || resident->notes().offered_login || opens_at_login(app)) return;
    resident->note([](Notes& notes) { notes.offered_login = true; });
    (void)ask_login(app, resident->clock());
}

base::Json resident_set_login(shell::App& app, bool enabled) {
    if (!enabled)
        (void)app.autostart().disable();
    else if (!opens_at_login(app))
        (void)ask_login(app);
    return base::Json{{"login", opens_at_login(app)}};
}

base::Json resident_status(shell::App& app, const Resident& resident) {
    return base::Json{{"login", opens_at_login(app)}, {"shown", resident.shown.load()}};
}

}  // namespace desktop::resident
