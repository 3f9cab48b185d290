#include "computer/core/settings.hpp"

#include <chrono>
#include <string_view>

#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "mac/host.hpp"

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
    auto scutil = tools::path("scutil");
    // Without scutil (this build) the host's own name is the one the member set.
    if (scutil.empty()) return tidy(::mac::host().computer_name());
    auto asked = base::proc::run({.program = scutil, .args = {"--get", "ComputerName"}, .limit = kNameLimit});
    if (!asked.ok()) return {};
    return tidy(asked.out);
}

}  // namespace computer::settings::mac
