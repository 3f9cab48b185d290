#include "computer/programs/packages.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "computer/acts/answers.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/sources.hpp"
#include "computer/signoffs/signoffs.hpp"
#include "mac/packages.hpp"

namespace computer::programs {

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

std::vector<std::string> packages_installed() {
    auto names = ::mac::packages().installed(kBrewListLimit);
    if (!names) return {};
    std::ranges::sort(*names);
    return std::move(*names);
}

std::optional<std::string> installed_version(std::string_view name) {
    const auto found = ::mac::packages().find(name, true, kBrewInfoLimit);
    if (!found || !*found) return std::nullopt;
    return (*found)->version;
}

}  // namespace computer::programs
