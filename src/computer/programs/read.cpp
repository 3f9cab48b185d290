#include "computer/programs/read.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/packages.hpp"
#include "computer/programs/place.hpp"
#include "computer/programs/remove.hpp"
#include "computer/programs/seals.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;

// The names in a folder for which `keep` holds, as `shown` gives them; none when it cannot be listed.
template <class Keep, class Shown>
std::vector<std::string> listed(const fs::path& folder, Keep keep, Shown shown) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it{folder, error}, end; !error && it != end; it.increment(error))
        if (keep(it->path())) names.push_back(shown(it->path()));
    return names;
}

base::Json one(std::string_view name) {
    const auto found = find(name);
    if (!found) {
        base::Json answer =
            acts::ok(fmt::format(fmt::runtime(kNotInstalled), name), acts::record(kReadAct, name, false));
        answer["installed"] = false;
        return answer;
    }
    signoffs::Facts facts;
    if (auto described = facts_there(*found)) {
        facts = std::move(*described);
    } else if (const auto* app = std::get_if<Found::App>(&found->is)) {
        // What the bundle itself says, when its seal could not be read or it is never removed.
        facts = signoffs::Facts{.program = stem(app->path),
                                .version = plist(app->path, kShortVersion),
                                .where = tilde(app->path),
                                .form = std::string{signoffs::kAppForm}};
    } else {
        facts.program = name;
    }
    base::Json answer =
        acts::ok(fmt::format(fmt::runtime(kInstalledAt), facts.program, facts.version, facts.where),
                 acts::record(kReadAct, name, false));
    answer["installed"] = true;
    answer["program"] = facts.program;
    answer["version"] = facts.version;
    answer["developer"] = facts.developer;
    answer["team"] = facts.team;
    answer["where"] = facts.where;
    answer["form"] = facts.form;
    return answer;
}

base::Json everything() {
    std::vector<std::string> apps;
    for (const auto& folder : app_dirs()) {
        auto here = listed(
            folder,
            [](const fs::path& path) { return base::text::ascii_iequal(path.extension().native(), ".app"); },
            [](const fs::path& path) { return stem(path); });
        apps.insert(apps.end(), here.begin(), here.end());
    }
    std::ranges::sort(apps);
    apps.erase(std::unique(apps.begin(), apps.end()), apps.end());

    auto files = listed(
        files_home(), [](const fs::path& path) { return !path.filename().native().starts_with('.'); },
        [](const fs::path& path) { return base::text::lossy(path.filename().native()); });
    std::ranges::sort(files);

    const auto at = brew();
    // Where Homebrew is absent, the system's own packages stand in its place.
    const bool system = !at && packages_stand_in();
    const std::vector<std::string> formulae = at       ? brew_lists(*at, kFormula)
                                              : system ? packages_installed()
                                                       : std::vector<std::string>{};
    const std::vector<std::string> casks = at ? brew_lists(*at, kCask) : std::vector<std::string>{};

    base::Json answer = acts::ok(fmt::format(fmt::runtime(system ? kListedWithPackages : kListed),
                                             apps.size(), files.size(), formulae.size() + casks.size()),
                                 acts::record(kLookAct, kEverything, false));
    answer["apps"] = apps;
    answer["files"] = files;
    answer["homebrew"] = {{"present", at.has_value() || system}, {"formulae", formulae}, {"casks", casks}};
    answer["computer"] = {{"arch", this_arch()}};
    return answer;
}

}  // namespace

std::string arch_of(std::string_view machine) {
    if (machine == "aarch64" || machine == "arm64") return std::string{kArm};
    if (machine == "x86_64" || machine == "amd64") return std::string{kIntel};
    return std::string{machine};
}

std::string this_arch() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return arch_of(names.machine);
}

base::Json read(const base::Json& arguments) {
    const std::string name{base::text::trim(base::json::text_at(arguments, "program"))};
    return name.empty() ? everything() : one(name);
}

}  // namespace computer::programs
