#include "computer/core/switching.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/hook.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "mac/permissions.hpp"

namespace computer {
namespace {

base::Hook<void(shell::App&)> offer_hook;

}  // namespace

void set_offer_login(OfferLogin offer) {
    offer_hook.set(std::move(offer));
}

void offer_login(shell::App& app) {
    offer_hook(app);
}

bool set_enabled(shell::App& app, Computer& computer, bool on, base::Clock& clock) {
    if (!on) {
        computer.update(changes::switch_off);
        halt_coding(std::nullopt, kSwitchingOff);
        return false;
    }
    if (computer.enabled()) return true;
    if (!ask(app, kConsentTitle, kConsentMessage, kConsentYes, kConsentNo, kConsentLimit, clock))
        return false;

    // The folder list keeps real paths, links resolved.
    const std::string first_folder = resolved(home()).string();
    computer.update([&](Config& config) { changes::switch_on(config, first_folder); });
    offer_login(app);
    auto& permissions = ::mac::permissions();
    if (!permissions.trusted()) permissions.ask_trusted();
    return true;
}

}  // namespace computer
