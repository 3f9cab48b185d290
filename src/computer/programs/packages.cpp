#include "computer/programs/packages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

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

// The names sorted, each once, as a sentence lists them.
std::string listed(std::vector<std::string> names) {
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return fmt::format("{}", fmt::join(names, ", "));
}

// The name in a package's id ("name;version;processor;data").
std::string name_in(std::string_view id) {
    return std::string{id.substr(0, id.find(';'))};
}

std::vector<std::string> names_in(const std::vector<std::string>& ids) {
    std::vector<std::string> names;
    for (const auto& id : ids)
        names.push_back(name_in(id));
    return names;
}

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
    return package.priority && std::ranges::any_of(kNeededBySystem, [&](std::string_view needed) {
               return base::text::ascii_iequal(*package.priority, needed);
           });
}

bool members_own(const ::mac::Package& package) {
    return package.chosen && package.priority && !needed_by_system(package);
}

std::expected<PackageRemoval, std::string> package_removal(std::string_view name) {
    auto& manager = ::mac::packages();
    const auto found = manager.find(name, true, kBrewInfoLimit);
    if (!found || !*found)
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kRemovalUnknown), name,
                                              found ? std::string{kNoneInstalledNow} : found.error())));
    const ::mac::Package& package = **found;
    const auto removal = manager.removal({package.id}, kBrewInfoLimit);
    if (!removal)
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kRemovalUnknown), package.name, removal.error())));
    if (!removal->otherwise.empty())
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kRemovalChangesMore), package.name,
                                              listed(names_in(removal->otherwise)))));
    PackageRemoval taken;
    std::vector<std::string> the_systems, not_chosen, not_known;
    bool itself = false;
    for (const auto& going : removal->going) {
        taken.ids.push_back(going.id);
        if (going.name == package.name)
            itself = true;
        else
            taken.others.push_back(going.name);
        if (!going.priority)
            not_known.push_back(going.name);
        else if (needed_by_system(going))
            the_systems.push_back(going.name);
        else if (!going.chosen)
            not_chosen.push_back(going.name);
    }
    // A removal that would not remove the package itself is not what was asked for.
    if (!itself)
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kRemovalUnknown), package.name, kItselfNotGoing)));
    if (!the_systems.empty())
        return std::unexpected(acts::why(
            "never", fmt::format(fmt::runtime(kTakesTheSystems), package.name, listed(the_systems))));
    if (!not_chosen.empty())
        return std::unexpected(
            acts::why("never", fmt::format(fmt::runtime(kTakesNotChosen), package.name, listed(not_chosen))));
    if (!not_known.empty())
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kNeedNotKnown), listed(not_known))));
    std::ranges::sort(taken.others);
    taken.others.erase(std::unique(taken.others.begin(), taken.others.end()), taken.others.end());
    return taken;
}

std::string stays_after(const PackageRemoval& removal) {
    if (removal.others.empty()) return std::string{kPackagesRemove};
    return fmt::format(fmt::runtime(kPackagesRemoveWith), listed(removal.others));
}

std::expected<void, std::string> remove_approved(const std::vector<std::string>& ids,
                                                 std::string_view program, std::chrono::milliseconds limit) {
    auto& manager = ::mac::packages();
    // The very ids the removal is asked with, so that what it would take is all said.
    const auto removal = manager.removal(ids, kBrewInfoLimit);
    if (!removal)
        return std::unexpected(fmt::format(fmt::runtime(kPackagesDidNotFinish), program, removal.error()));
    if (!removal->otherwise.empty())
        return std::unexpected(
            fmt::format(fmt::runtime(kRemovalChangesMore), program, listed(names_in(removal->otherwise))));
    std::vector<std::string> approved = ids;
    std::vector<std::string> going;
    for (const auto& package : removal->going)
        going.push_back(package.id);
    std::ranges::sort(approved);
    std::ranges::sort(going);
    going.erase(std::unique(going.begin(), going.end()), going.end());
    if (going != approved)
        return std::unexpected(fmt::format(fmt::runtime(kRemovalDiffers), listed(names_in(going))));
    if (const auto ran = manager.remove(ids, limit); !ran)
        return std::unexpected(fmt::format(fmt::runtime(kPackagesDidNotFinish), program, ran.error()));
    return {};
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
