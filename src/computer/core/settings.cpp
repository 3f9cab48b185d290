#include "computer/core/settings.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/core/paths.hpp"
#include "mac/host.hpp"
#include "mac/opener.hpp"
#include "mac/permissions.hpp"

namespace computer::settings::mac {
namespace {

using namespace std::chrono_literals;

// scutil answers at once; one that has not answered by then is taken as saying nothing.
constexpr auto kNameLimit = 5s;

std::string tidy(std::string_view bytes) {
    auto text = base::text::lossy(bytes);
    return std::string{base::text::trim(text)};
}

}  // namespace

std::string name() {
    auto scutil = base::tools::path("scutil");
    // Without scutil (this build) the host's own name is the one the member set.
    if (scutil.empty()) return tidy(::mac::host().computer_name());
    auto asked = base::proc::run({.program = scutil, .args = {"--get", "ComputerName"}, .limit = kNameLimit});
    if (!asked.ok()) return {};
    return tidy(asked.out);
}

bool full_disk() {
    // Opened once, without blocking, and closed at once: a pipe or a folder in its place is no access.
    return base::open_regular(home() / kPrivacyDatabase).has_value();
}

base::Json switches() {
    auto& permissions = ::mac::permissions();
    base::Json answer = base::Json::object();
    answer["accessibility"] = permissions.trusted();
    answer["screen"] = permissions.screen_capture();
    return answer;
}

bool open_pane(std::string_view anchor) {
    for (const auto& [list, panel] : kDesktopPanels)
        if (list == anchor && ::mac::opener().open({.app = std::string{panel}}).has_value()) return true;
    std::string address{kPrivacyAddress};
    address += anchor;
    return ::mac::opener().open({.what = ::mac::Address{std::move(address)}}).has_value();
}

}  // namespace computer::settings::mac
