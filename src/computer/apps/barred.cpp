#include "computer/apps/barred.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/platform/mac/kinds.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;

static_assert(std::size(kBarredFragments) == 63);
static_assert(std::size(kBarredNames) == 92);
static_assert(std::size(kActingKinds) == 74);

constexpr std::string_view kExe = ".exe";
// The opener macOS never has but whose name means no program takes the kind.
constexpr std::string_view kAskWhich = "openwith";
constexpr std::string_view kOwnName = "wenlox";

bool digit_or_stop(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// The forms of a name compared with the whole names: the full form is the name trimmed, without a final
// ".exe"; the short form also loses its trailing digits and full stops, so that "bash5.2" is "bash" while
// "conhost 2" keeps its space and stays apart from "conhost".
bool barred_by_name(std::string_view name) {
    std::string_view full = base::text::trim(name);
    if (full.size() >= kExe.size() && base::text::ascii_iequal(full.substr(full.size() - kExe.size()), kExe))
        full = base::text::trim_end(full.substr(0, full.size() - kExe.size()));
    std::string_view short_form = full;
    while (!short_form.empty() && digit_or_stop(short_form.back()))
        short_form.remove_suffix(1);
    return std::ranges::any_of(kBarredNames, [&](std::string_view barred) {
        return base::text::ascii_iequal(full, barred) || base::text::ascii_iequal(short_form, barred);
    });
}

bool barred_by_fragment(std::string_view name) {
    const std::string lowered = base::text::lower(name);
    return std::ranges::any_of(kBarredFragments,
                               [&](std::string_view fragment) { return lowered.contains(fragment); });
}

// The path's canonical form; none when it cannot be resolved.
std::optional<fs::path> canonical_form(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

}  // namespace

std::optional<std::string> barred(const std::vector<std::string>& names, std::string_view category,
                                  const std::vector<std::string>& never_apps, std::string_view shown) {
    for (const auto& name : names) {
        if (barred_by_fragment(name) || barred_by_name(name))
            return acts::why("never", fmt::format(fmt::runtime(kNeverAvailable), shown));
    }
    if (category == kDeveloperTools) return acts::why("never", fmt::format(fmt::runtime(kRunsCode), shown));
    if (ASKING.load() > 0 && std::ranges::any_of(names, [](const std::string& name) {
            return base::text::lower(name).contains(kOwnName);
        }))
        return acts::why("busy", kAskingThemItself);
    for (const auto& name : names) {
        for (const auto& kept : never_apps) {
            if (base::text::ascii_iequal(base::text::trim(name), base::text::trim(kept)))
                return acts::why("not_granted", fmt::format(fmt::runtime(kKeptOut), shown));
        }
    }
    return std::nullopt;
}

bool acts_when_opened(std::string_view kind) {
    const std::string lowered = base::text::lower(kind);
    if (std::ranges::find(kActingKinds, lowered) != std::end(kActingKinds)) return true;
    return platform::mac::kind_runs_or_installs(kind);
}

std::optional<acts::No> held_back(const fs::path& path) {
    using Code = acts::No::Code;
    if (acts_when_opened(acts::kind_of(path))) return acts::No{Code::guarded, std::string{kGuarded}};
    struct stat info {};
    if (base::has_nul(path.native()) || ::stat(path.c_str(), &info) != 0)
        return acts::No{std::string{kUnreachable}};
    if (S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0) return acts::No{std::string{kRunsAsProgram}};
    return std::nullopt;
}

std::optional<std::string> by_default(Computer& computer, const fs::path& path) {
    const auto opener = platform::mac::opener(path);
    if (!opener) return std::nullopt;
    std::string name = apps::default_app(path).value_or("");
    if (name.empty()) name = apps::app_name_of(*opener);
    const auto never_apps = computer.snapshot().never_apps;

    if (base::text::ascii_iequal(apps::app_name_of(*opener), kAskWhich))
        return acts::why("no_means", kNoProgramOpens);

    fs::path app = *opener;
    if (auto resolved = canonical_form(app)) {
        app = std::move(*resolved);
    } else if (acts::leaf_of(app).contains('~')) {
        return fmt::format(fmt::runtime(kOnlyAShortName), name);
    }
    if (auto again = canonical_form(app)) app = std::move(*again);

    if (auto refusal = barred({name, apps::app_name_of(app)}, "", never_apps, name))
        return fmt::format(fmt::runtime(kOpensIn), name, *refusal);
    return std::nullopt;
}

}  // namespace computer::apps
