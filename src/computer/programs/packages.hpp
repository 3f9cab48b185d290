// Where Homebrew is absent, its sources (`brew:` and `cask:`) go to the system's own package manager
// (mac/packages.hpp): the package of the name asked for, described for the member's card as Homebrew's item
// would be, installed or removed through the manager once the card is signed off (from signed repositories
// only, the system asking the member for its own authentication), and the member's own packages listed among
// the programs. Its words name the system's package manager where Homebrew's name Homebrew.
//
// The member's own packages stand where Homebrew's formulae would: those installed because someone asked for
// them (the member, or this program for them), never one the system itself needs (of priority required or
// important), whoever asked for it. What came only as what another package needs, and the system's own, are
// neither listed nor removed.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/programs/ready.hpp"
#include "mac/packages.hpp"

namespace computer::programs {

// What `from` and `where` say of a system package, and what stays after its removal.
inline constexpr std::string_view kFromPackages = "the system's packages";
inline constexpr std::string_view kInPackages = "the system's package manager";
inline constexpr std::string_view kPackagesRemove =
    "The system's package manager removes it; it does not go to the Trash.";

// The refusals, framed `no_means`: {} the name asked for, then the manager's words.
inline constexpr std::string_view kUnknownToPackages =
    "Nothing was installed: the system's package manager knows no {}.";
inline constexpr std::string_view kPackagesNotAsked =
    "Nothing was installed: the system's package manager could not be asked about {} ({}).";

// ProgramRemove's refusals of an installed package that is not the member's own, framed `never`: {} the name.
inline constexpr std::string_view kPartOfTheSystem = "{} is part of the system, and is never removed.";
inline constexpr std::string_view kNotChosen =
    "{} was installed only as something another package needs, not by choice, so it is never removed on its "
    "own.";
// ... and of one that would take packages with it that are not the member's own, framed `never`: {} the name,
// then the names of the others.
inline constexpr std::string_view kTakesTheSystems =
    "{} is not removed: removing it would also remove {}, which the system needs.";
inline constexpr std::string_view kTakesNotChosen =
    "{} is not removed: removing it would also remove {}, which came only as what other packages need, not "
    "by choice.";
// Where how much the system needs a package cannot be told, none counts as the member's own; framed
// `no_means`, {} the names.
inline constexpr std::string_view kNeedNotKnown =
    "Nothing was changed: how much the system needs {} could not be told (its package database did not "
    "answer), and no package is removed without knowing it.";
// Where the manager cannot say what a removal would take, or it would change more than it removes, framed
// `no_means`: {} the name, then the manager's words or the names of what it would change.
inline constexpr std::string_view kRemovalUnknown =
    "Nothing was changed: the system's package manager could not say what removing {} would take with it "
    "({}).";
// Said in place of the manager's words where it has no such package installed now, or would not remove the
// package itself.
inline constexpr std::string_view kNoneInstalledNow = "it has none of that name installed now";
inline constexpr std::string_view kItselfNotGoing = "it did not name the package itself among what would go";
inline constexpr std::string_view kRemovalChangesMore =
    "Nothing was changed: removing {} would also install or update {}, and a removal changes nothing but "
    "what it takes away.";
// The removal signed off, where the manager would now remove other packages than the card named: {} the
// names of those it would remove now.
inline constexpr std::string_view kRemovalDiffers =
    "Nothing was changed: the system's package manager would now remove {}, which is not what the member "
    "approved. Asked again, they are shown what it would remove now.";
// What the card of a removal that takes others with it says stays: {} the names of the others.
inline constexpr std::string_view kPackagesRemoveWith =
    "The system's package manager removes it and what depends on it: {}. None of them goes to the Trash.";

// The outcomes of a run; {} is the receipt's word and the program, or the program and the manager's words.
inline constexpr std::string_view kThroughPackages = "{} {} through the system's package manager.";
inline constexpr std::string_view kPackagesDidNotFinish =
    "The system's package manager did not finish {}: {}";
// The answer of an act that stopped waiting for the run, which goes on; {} is the program.
inline constexpr std::string_view kPackagesStillWorking =
    "The system's package manager is still working on {}; whatever it asks of them, their password "
    "included, is theirs to answer.";

// ProgramRead's receipt where the system's packages stand for Homebrew's: the counts of apps, program files
// and packages.
inline constexpr std::string_view kListedWithPackages =
    "{} apps, {} program files, {} from the system's packages.";

// Whether the system's package manager stands in for Homebrew: Homebrew is absent and the manager answers.
bool packages_stand_in();

// The package of that name made ready for the member's approval, as `brew_info` makes Homebrew's item: its
// version, summary and homepage from the manager, the approval's document the kind and the name asked for.
// The refusal (framed `no_means`) when the manager knows no such package or could not be asked.
std::expected<Ready, std::string> package_info(std::string_view name, bool cask,
                                               const std::filesystem::path& folder);

// Whether the system itself needs the package (its priority is required or important), and whether an
// installed one is the member's own: chosen, and known not to be one the system needs.
bool needed_by_system(const ::mac::Package& package);
bool members_own(const ::mac::Package& package);

// What removing an installed package of the member's own takes: the ids of every package that goes, it among
// them, and the names of the others, sorted, each once.
struct PackageRemoval {
    std::vector<std::string> ids;
    std::vector<std::string> others;
    bool operator==(const PackageRemoval&) const = default;
};

// What removing the installed package of that name takes, as the manager works it out without removing
// anything; the refusal where it would take a package that is not the member's own, would change anything
// besides, or the manager could not say. Blocking: it asks the manager.
std::expected<PackageRemoval, std::string> package_removal(std::string_view name);

// What the card says stays after the removal.
std::string stays_after(const PackageRemoval& removal);

// Removes exactly the packages the member approved (`ids`, as `package_removal` gave them), once the manager
// says that removing them would remove them and nothing else. The refusal's text, {program} in it, when it
// would not or the manager did not remove them. Blocking, for as long as `limit`.
std::expected<void, std::string> remove_approved(const std::vector<std::string>& ids,
                                                 std::string_view program, std::chrono::milliseconds limit);

// The names of the member's own packages, sorted; empty when the manager could not say.
std::vector<std::string> packages_installed();

// The installed package of that name; nothing when none is installed or the manager could not say.
std::optional<::mac::Package> installed_package(std::string_view name);

}  // namespace computer::programs
