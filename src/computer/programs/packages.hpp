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

// The outcomes of a run; {} is the receipt's word and the program, or the program and the manager's words.
inline constexpr std::string_view kThroughPackages = "{} {} through the system's package manager.";
inline constexpr std::string_view kPackagesDidNotFinish =
    "The system's package manager did not finish {}: {}";
inline constexpr std::string_view kNoPackagedOne = "{} is not installed by the system's package manager.";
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
// installed one is the member's own: chosen, and not one the system needs.
bool needed_by_system(const ::mac::Package& package);
bool members_own(const ::mac::Package& package);

// The names of the member's own packages, sorted; empty when the manager could not say.
std::vector<std::string> packages_installed();

// The installed package of that name; nothing when none is installed or the manager could not say.
std::optional<::mac::Package> installed_package(std::string_view name);

}  // namespace computer::programs
