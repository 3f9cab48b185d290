#include "computer/programs/remove.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"

#include "computer/platform/mac/services.hpp"
#include "computer/programs/card.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/packages.hpp"
#include "computer/programs/place.hpp"
#include "computer/programs/ready.hpp"
#include "computer/programs/seals.hpp"
#include "computer/signoffs/signoffs.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppExtension = ".app";
// What the system's assessment says of an app that came with macOS.
constexpr std::string_view kAppleSystem = "source=Apple System";

bool any_named(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& listed : names)
        if (base::text::ascii_iequal(listed, name)) return true;
    return false;
}

// The name Homebrew would give the app's cask: its stem trimmed, lower case, spaces as hyphens.
std::string cask_token(std::string_view stem) {
    std::string token = base::text::ascii_lower(base::text::trim(stem));
    std::ranges::replace(token, ' ', '-');
    return token;
}

// The first app in the apps folders whose stem is `name`, ASCII case aside.
std::optional<fs::path> app_named(std::string_view name) {
    for (const auto& folder : app_dirs()) {
        std::error_code error;
        for (fs::directory_iterator it{folder, error}, end; !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            if (base::text::ascii_iequal(path.extension().native(), kAppExtension) &&
                base::text::ascii_iequal(path.stem().native(), name))
                return path;
        }
    }
    return std::nullopt;
}

bool is_app(const Found& found) {
    return std::holds_alternative<Found::App>(found.is);
}

// The path of a found app or program file.
const fs::path& path_of(const Found& found) {
    if (const auto* app = std::get_if<Found::App>(&found.is)) return app->path;
    return std::get<Found::ProgramFile>(found.is).path;
}

signoffs::Facts app_facts(const fs::path& app) {
    const std::string name = stem(app);
    return signoffs::Facts{.program = name,
                           .version = plist(app, kShortVersion),
                           .size = signoffs::size_words(dir_bytes(app)),
                           .where = tilde(app),
                           .stays = std::string{kGoesToTrash},
                           .form = std::string{signoffs::kAppForm}};
}

// The removal once the member signed it off: the app checked once more, then the Trash. Blocking.
base::Json to_trash(const Found& found, const signoffs::Facts& facts) {
    const fs::path& path = path_of(found);
    if (is_app(found) && is_open({stem(path)})) return acts::fail(close_first(facts.program));
    if (const auto refused = platform::mac::to_the_trash(path))
        return acts::fail(
            acts::why("never", fmt::format(fmt::runtime(kTrashRefused), facts.program, *refused)));
    return done(kRemovedAct, facts, fmt::format(fmt::runtime(kRemovedToTrash), facts.program));
}

}  // namespace

std::vector<fs::path> app_dirs() {
    return {applications(), home() / kAppsFolder};
}

std::optional<Found> find(std::string_view name) {
    std::string wanted{base::text::trim(name)};
    while (wanted.ends_with(kAppExtension))
        wanted.resize(wanted.size() - kAppExtension.size());

    std::vector<std::string> formulae, casks;
    bool system = false;
    if (const auto at = brew()) {
        formulae = brew_lists(*at, kFormula);
        casks = brew_lists(*at, kCask);
    } else if (packages_stand_in()) {
        formulae = packages_installed();
        system = true;
    }

    if (auto app = app_named(wanted)) {
        // An app Homebrew installed as a cask is Homebrew's to remove.
        std::string token = cask_token(stem(*app));
        if (any_named(casks, token)) return Found{Found::Brew{std::move(token), true}};
        return Found{Found::App{std::move(*app)}};
    }
    if (is_file_name(wanted) && stands_at(files_home() / wanted))
        return Found{Found::ProgramFile{files_home() / wanted}};
    if (any_named(formulae, wanted))
        return Found{Found::Brew{base::text::ascii_lower(wanted), false, system}};
    if (any_named(casks, wanted)) return Found{Found::Brew{base::text::ascii_lower(wanted), true}};
    // A package that is installed but not the member's own is found all the same, to be refused for what it
    // is rather than said not to be there.
    if (system && installed_package(base::text::ascii_lower(wanted)))
        return Found{Found::Brew{base::text::ascii_lower(wanted), false, true}};
    return std::nullopt;
}

std::expected<signoffs::Facts, std::string> facts_there(const Found& found) {
    if (const auto* brew = std::get_if<Found::Brew>(&found.is)) {
        if (brew->system) {
            const auto package = installed_package(brew->name);
            if (package && !members_own(*package)) {
                if (needed_by_system(*package) || !package->chosen)
                    return std::unexpected(acts::why(
                        "never",
                        fmt::format(fmt::runtime(needed_by_system(*package) ? kPartOfTheSystem : kNotChosen),
                                    brew->name)));
                // Chosen, but how much the system needs it is not known: it is not the member's own.
                return std::unexpected(
                    acts::why("no_means", fmt::format(fmt::runtime(kNeedNotKnown), brew->name)));
            }
            return signoffs::Facts{.program = brew->name,
                                   .version = package ? package->version : std::string{},
                                   .where = std::string{kInPackages},
                                   .stays = std::string{kPackagesRemove},
                                   .form = std::string{signoffs::kPackageForm}};
        }
        return signoffs::Facts{
            .program = brew->name,
            .where = std::string{kInHomebrew},
            .stays = std::string{kHomebrewRemoves},
            .form = std::string{brew->cask ? signoffs::kCaskForm : signoffs::kFormulaForm}};
    }

    const fs::path& path = path_of(found);
    signoffs::Facts facts;
    if (is_app(found)) {
        const std::string name = stem(path);
        const std::string assessed = assessment(path);
        for (const std::string_view line : base::text::lines(assessed))
            if (base::text::trim(line) == kAppleSystem)
                return std::unexpected(acts::why("never", fmt::format(fmt::runtime(kPartOfMacOs), name)));
        if (names_this_program(name))
            return std::unexpected(acts::why("never", kNotItself));
        facts = app_facts(path);
    } else {
        facts = signoffs::Facts{.program = base::text::lossy(path.filename().native()),
                                .where = tilde(path),
                                .stays = std::string{kGoesToTrash},
                                .form = std::string{signoffs::kProgramFileForm}};
    }
    // A program file's card names who made what it leads to: the link itself holds no seal.
    if (const auto signer = signed_by(is_app(found) ? path : resolved(path))) {
        facts.developer = signer->developer;
        facts.team = signer->team;
    }
    return facts;
}

base::Json remove(const base::Json& act, const Means& means) {
    const std::string program = program_argument(act);

    using Looked = std::optional<std::pair<Found, std::expected<signoffs::Facts, std::string>>>;
    auto looked = base::blocking().run([&]() -> Looked {
        auto found = find(program);
        if (!found) return std::nullopt;
        auto facts = facts_there(*found);
        return std::pair{std::move(*found), std::move(facts)};
    });
    if (!looked) return acts::could_not_run();
    if (!*looked) {
        base::Json answer = acts::ok(fmt::format(fmt::runtime(kNotInstalledHere), program),
                                     acts::record(kRemoveAct, program, false));
        answer["installed"] = false;
        return answer;
    }
    const Found& found = (*looked)->first;
    const auto& described = (*looked)->second;
    if (!described) return acts::fail(described.error());
    signoffs::Facts facts = *described;
    // A package goes with every package its removal takes, each named on the card: what the manager would
    // remove is asked first, whatever the removal asks of it.
    std::vector<std::string> packages;
    const auto* brew = std::get_if<Found::Brew>(&found.is);
    if (brew && brew->system) {
        auto taken = base::blocking().run([&] { return package_removal(brew->name); });
        if (!taken) return acts::could_not_run();
        if (!*taken) return acts::fail(taken->error());
        facts.stays = stays_after(**taken);
        packages = std::move((*taken)->ids);
    }
    // The sign-off is for this place: the same program elsewhere is another card.
    const std::string doc = doc_of(signoffs::sha256_hex(facts.where));

    if (is_app(found)) {
        auto open = base::blocking().run([&] { return is_open({stem(path_of(found))}); });
        if (open && *open) return acts::fail(close_first(facts.program));
    }
    if (!released(signoffs::signoff_of(act), signoffs::kRemoves, facts, doc))
        return held_answer(signoffs::kRemoves, facts, doc);

    if (brew) {
        const std::string id = std::string{kJobPrefix} + base::uuid4();
        {
            auto locked = means.jobs.jobs();
            locked.list.push_back(Job{.id = id,
                                      .key = std::string{kRemoveKey} + brew->name,
                                      .state = State{State::Working{}},
                                      .ended = std::nullopt});
        }
        // Exactly the packages the card named.
        if (brew->system)
            return homebrew(id, facts, brew->name, false, kUninstall, means.jobs, std::move(packages));
        return homebrew(id, facts, brew->name, brew->cask, kUninstall, means.jobs);
    }
    auto removed = base::blocking().run([&] { return to_trash(found, facts); });
    return removed ? std::move(*removed) : acts::could_not_run();
}

}  // namespace computer::programs
