#include "computer/programs/packages.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/sources.hpp"
#include "computer/signoffs/signoffs.hpp"
#include "mac/packages.hpp"

namespace computer::programs {
namespace {

// The priorities of the packages the system itself needs.
constexpr std::string_view kNeededBySystem[] = {"required", "important"};

}  // namespace

bool packages_stand_in() {
    return !brew() && ::mac::packages().present();
}

std::expected<Ready, std::string> package_info(std::string_view name, bool cask,
                                               const std::filesystem::path& folder) {
    const auto found = ::mac::packages().find(name, false, kBrewInfoLimit);
    if (!found)
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kPackagesNotAsked), name, found.error())));
    if (!*found)
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kUnknownToPackages), name)));
    const ::mac::Package& package = **found;
    const std::string_view flag = cask ? kCask : kFormula;
    Staged::Brew described{.name = package.name,
                           .version = package.version,
                           .desc = package.summary,
                           .homepage = package.homepage,
                           .cask = cask,
                           .package = package.id};
    std::string site = host_of(described.homepage);
    return Ready{.file = folder,
                 .doc = doc_of(signoffs::sha256_hex(fmt::format("{}{}", flag, name))),
                 .from = std::string{kFromPackages},
                 .site = std::move(site),
                 .dir = folder,
                 .staged = Staged{std::move(described)}};
}

bool needed_by_system(const ::mac::Package& package) {
    return std::ranges::any_of(kNeededBySystem, [&](std::string_view needed) {
        return base::text::ascii_iequal(package.priority, needed);
    });
}

bool members_own(const ::mac::Package& package) {
    return package.chosen && !needed_by_system(package);
}

std::vector<std::string> packages_installed() {
    const auto packages = ::mac::packages().installed(kBrewListLimit);
    if (!packages) return {};
    std::vector<std::string> names;
    for (const auto& package : *packages)
        if (members_own(package)) names.push_back(package.name);
    std::ranges::sort(names);
    return names;
}

std::optional<::mac::Package> installed_package(std::string_view name) {
    auto found = ::mac::packages().find(name, true, kBrewInfoLimit);
    if (!found || !*found) return std::nullopt;
    return std::move(**found);
}

}  // namespace computer::programs
