#include "computer/apps/quit.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/running.hpp"
#include "computer/platform/mac/apps.hpp"

namespace computer::apps::quit {
namespace {

using base::Json;

constexpr std::string_view kOwnName = "wenlox";

// Built here rather than through `fail`: the reason is not a refusal's, and the app goes on asking the
// member.
Json still_open(std::string_view app) {
    Json held = Json::object();
    held["act"] = "refused";
    held["subject"] = app;
    held["changed"] = false;
    held["reason"] = "unsaved";
    Json answer = Json::object();
    answer["success"] = false;
    answer["receipt"] = fmt::format(fmt::runtime(kStillOpen), app);
    answer["record"] = std::move(held);
    return answer;
}

}  // namespace

std::vector<platform::Open> ThisMac::open_apps() {
    return platform::mac::open_apps();
}

bool ThisMac::quit(std::int64_t pid) {
    return platform::mac::quit(pid);
}

bool ThisMac::gone(std::int64_t pid) {
    return platform::mac::gone(pid);
}

bool never_quit(std::string_view name) {
    const std::string lowered = base::text::lower(base::text::trim(name));
    return (!lowered.empty() && kFileBrowserNames.here().contains(lowered + ";")) || lowered.contains(kOwnName);
}

Json record(std::string_view subject, bool changed) {
    Json made = Json::object();
    made["act"] = "quit";
    made["subject"] = subject;
    made["changed"] = changed;
    return made;
}

std::expected<Json, std::string> quit(Mac& mac, const std::vector<std::string>& never_apps,
                                      std::string_view app, base::Duration wait, base::Clock& clock) {
    const std::string asked{base::text::trim(app)};
    if (asked.empty()) return std::unexpected(std::string{kNameTheApp});

    const auto found = apps::pick(apps::listed(mac.open_apps()), asked);
    if (!found) {
        if (auto refusal = apps::barred({asked}, "", never_apps, asked))
            return std::unexpected(std::move(*refusal));
        if (never_quit(asked))
            return std::unexpected(acts::why("never", fmt::format(fmt::runtime(kNeverQuit), asked)));
        return acts::ok(fmt::format(fmt::runtime(kNoneOpen), asked), record(asked, false));
    }

    std::vector<std::string> names{asked};
    names.insert(names.end(), found->names.begin(), found->names.end());
    if (std::ranges::any_of(names, [](const std::string& name) { return never_quit(name); }))
        return std::unexpected(
            acts::why("never", fmt::format(fmt::runtime(kNeverQuitOpen), found->name, kSystem, kFinder)));
    if (auto refusal = apps::barred(names, found->category, never_apps, found->name))
        return std::unexpected(std::move(*refusal));

    if (!mac.quit(found->pid)) return std::unexpected(fmt::format(fmt::runtime(kNotAsked), found->name));
    // Looks every little while, the last time at the very end of the wait.
    const base::Instant until = clock.now() + wait;
    for (;;) {
        clock.sleep_for(std::clamp<base::Duration>(until - clock.now(), base::Duration::zero(), kCheckEvery));
        if (mac.gone(found->pid))
            return acts::ok(fmt::format(fmt::runtime(kQuit), found->name, kQuitCommand),
                            record(found->name, true));
        if (clock.now() >= until) return still_open(found->name);
    }
}

}  // namespace computer::apps::quit
