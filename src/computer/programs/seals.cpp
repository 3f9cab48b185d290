#include "computer/programs/seals.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"
#include "computer/programs/fetch.hpp"
#include "computer/programs/packages.hpp"
#include "computer/programs/place.hpp"
#include "computer/programs/read.hpp"
#include "computer/programs/run.hpp"
#include "computer/programs/unpack.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBundleName = "CFBundleName";
constexpr std::string_view kInfoPlist = "Contents/Info.plist";

constexpr std::string_view kAccepted = ": accepted";
constexpr std::string_view kNotarizedSource = "source=Notarized Developer ID";
constexpr std::string_view kOrigin = "origin=";
constexpr std::string_view kDeveloperId = "Developer ID ";
constexpr std::string_view kAuthority = "Authority=Developer ID Application";
// The shortest authority line that can name a developer.
constexpr std::size_t kShortestAuthority = 34;

std::optional<ToolRun> seal_tool(std::string_view tool, std::vector<std::string> args,
                                 base::proc::Limit limit = kSealLimit) {
    return run(base::tools::path(tool), std::move(args), limit);
}

// What a tool said, its standard output followed by its standard error; nothing when it gave no result.
std::string said(const std::optional<ToolRun>& ran) {
    return ran ? ran->out + ran->err : std::string{};
}

bool passed(const std::optional<ToolRun>& ran) {
    return ran && ran->ok;
}

// The signer of the first Developer ID Application authority line that names one.
std::optional<Signer> authority(std::string_view text) {
    for (const std::string_view line : base::text::lines(text)) {
        if (line.size() < kShortestAuthority || !line.starts_with(kAuthority)) continue;
        if (auto signer = developer_of(line)) return signer;
    }
    return std::nullopt;
}

// The system's assessment of an item as an app (`exec`) or a package (`install`): who sealed it, when it was
// accepted as notarized. An assessment counts only when the tool itself said yes: the text alone could come
// from the item's own name, which the download chose.
std::optional<ToolRun> assess(const fs::path& item, std::string_view type) {
    return seal_tool("spctl", {"-a", "-vv", "-t", std::string{type}, item.string()});
}

std::optional<Signer> assessed(const fs::path& item, std::string_view type) {
    const auto ran = assess(item, type);
    if (!passed(ran)) return std::nullopt;
    return notarized(said(ran));
}

SealCache::Read app_facts(const fs::path& app, const Ready& ready, signoffs::Facts facts) {
    const std::string name = stem(app);
    if (names_this_program(name))
        return std::unexpected(acts::why("never", kUpdatesItself));
    if (!passed(seal_tool("codesign", {"--verify", "--deep", "--strict", app.string()})))
        return std::unexpected(not_sealed(name, ready.stands_at()));
    const auto signer = assessed(app, "exec");
    if (!signer) return std::unexpected(not_sealed(name, ready.stands_at()));

    const fs::path target = apps_home() / app.filename();
    facts.program = plist(app, kBundleName);
    if (facts.program.empty()) facts.program = name;
    facts.version = plist(app, kShortVersion);
    facts.developer = signer->developer;
    facts.team = signer->team;
    facts.form = signoffs::kAppForm;
    facts.size = signoffs::size_words(dir_bytes(app));
    std::error_code error;
    if (fs::exists(target, error)) {
        const std::string version = plist(target, kShortVersion);
        const auto there = signed_by(target);
        facts.replaces = describe(stem(target), version, there ? there->developer : "");
    }
    facts.where = tilde(target);
    return facts;
}

SealCache::Read installer_facts(const fs::path& package, const Ready& ready, std::string_view name,
                                signoffs::Facts facts) {
    const auto signer = assessed(package, "install");
    if (!signer) return std::unexpected(not_sealed(stem(package), ready.stands_at()));
    facts.program = name.empty() ? stem(package) : std::string{name};
    facts.developer = signer->developer;
    facts.team = signer->team;
    facts.form = signoffs::kInstallerForm;
    facts.size = signoffs::size_words(dir_bytes(package));
    facts.where = kByTheInstaller;
    return facts;
}

SealCache::Read program_file_facts(const fs::path& file, const Ready& ready, std::string_view name,
                                   signoffs::Facts facts) {
    if (!is_file_name(name))
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kNotAFileName), name)));
    const auto requirement = fmt::format("-R={}", kDeveloperIdRequirement);
    if (!passed(seal_tool("codesign", {"-v", "--strict", requirement, file.string()})))
        return std::unexpected(not_sealed(stem(file), ready.stands_at()));
    const auto signer = signed_by(file);
    if (!signer) return std::unexpected(not_sealed(stem(file), ready.stands_at()));

    const fs::path target = files_home() / name;
    facts.program = name;
    facts.developer = signer->developer;
    facts.team = signer->team;
    facts.form = signoffs::kProgramFileForm;
    facts.size = signoffs::size_words(dir_bytes(file));
    if (stands_at(target)) facts.replaces = tilde(target);
    facts.where = tilde(target);
    return facts;
}

std::string not_in_manifest(std::string_view name, const fs::path& file) {
    return acts::why("never", fmt::format(fmt::runtime(kNotInManifest), name, stands(file)));
}

// The checksum the manifest names for the platform, lower case; empty when it names none.
std::string manifest_checksum(const base::Json& manifest, std::string_view platform) {
    const base::Json* platforms = base::json::member(manifest, "platforms");
    const base::Json* entry = platforms ? base::json::member(*platforms, platform) : nullptr;
    return entry ? base::text::ascii_lower(base::json::text_at(*entry, "checksum")) : std::string{};
}

// A Linux program file (ELF): placed only where its maker's release manifest, fetched anew over https from
// the host it came from, names its very bytes for this computer's system and processor.
SealCache::Read elf_facts(const fs::path& file, const Ready& ready, std::string_view name,
                          signoffs::Facts facts, const FetchRules& rules) {
    if (!is_file_name(name))
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kNotAFileName), name)));
    const auto release = release_of(ready.from);
    if (!release || release->platform != std::string{kLinuxPlatform} + this_arch())
        return std::unexpected(not_in_manifest(name, ready.stands_at()));
    const fs::path kept = ready.dir / kManifest;
    FetchRules manifest_rules = rules;
    manifest_rules.most = kMostManifest;
    std::string elsewhere;
    if (!fetch(release->manifest, kept, manifest_rules, nullptr, {}, &elsewhere))
        return std::unexpected(elsewhere.empty()
                                   ? not_in_manifest(name, ready.stands_at())
                                   : acts::why("never", fmt::format(fmt::runtime(kManifestElsewhere), name,
                                                                    elsewhere, stands(ready.stands_at()))));
    const auto bytes = base::read_regular(kept);
    std::error_code ignored;
    fs::remove(kept, ignored);
    const auto manifest = bytes ? base::json::parse(*bytes) : std::unexpected(std::string{});
    const std::string digest = sha_of_file(file);
    if (!manifest || digest.empty() || manifest_checksum(*manifest, release->platform) != digest)
        return std::unexpected(not_in_manifest(name, ready.stands_at()));

    const fs::path target = files_home() / name;
    facts.program = name;
    facts.version = base::json::text_at(*manifest, "version");
    if (facts.version.empty()) facts.version = release->version;
    facts.developer = ready.site;
    facts.form = signoffs::kProgramFileForm;
    facts.size = signoffs::size_words(dir_bytes(file));
    if (stands_at(target)) facts.replaces = tilde(target);
    facts.where = tilde(target);
    return facts;
}

signoffs::Facts brew_facts(const Staged::Brew& brew, signoffs::Facts facts) {
    facts.program = brew.name;
    facts.version = brew.version;
    const bool system = !brew.package.empty();
    facts.form = system ? signoffs::kPackageForm : brew.cask ? signoffs::kCaskForm : signoffs::kFormulaForm;
    for (const std::string* part : {&brew.desc, &brew.homepage}) {
        if (part->empty()) continue;
        if (!facts.developer.empty()) facts.developer += kDescAndHomepage;
        facts.developer += *part;
    }
    facts.where = system ? kInPackages : kInHomebrew;
    return facts;
}

// The path of the staged item; none for a Homebrew item.
const fs::path* item_path(const Staged& staged) {
    return std::visit(
        [](const auto& item) -> const fs::path* {
            if constexpr (requires { item.path; })
                return &item.path;
            else
                return nullptr;
        },
        staged.item);
}

}  // namespace

std::optional<SealCache::Read> seal_read(std::string_view job_id, std::string_view name, const Ready& ready) {
    return JOBS.seal_read(job_id, name, ready, facts_of);
}

SealCache::Read facts_of(const Ready& ready, std::string_view name) {
    return facts_under(FetchRules{}, ready, name);
}

SealCache::Read facts_under(const FetchRules& rules, const Ready& ready, std::string_view name) {
    signoffs::Facts facts{.from = ready.from, .site = ready.site};
    const auto& item = ready.staged.item;
    if (const auto* app = std::get_if<Staged::App>(&item))
        return app_facts(app->path, ready, std::move(facts));
    if (const auto* package = std::get_if<Staged::Installer>(&item))
        return installer_facts(package->path, ready, name, std::move(facts));
    if (const auto* file = std::get_if<Staged::ProgramFile>(&item))
        return file->elf ? elf_facts(file->path, ready, name, std::move(facts), rules)
                         : program_file_facts(file->path, ready, name, std::move(facts));
    return brew_facts(std::get<Staged::Brew>(item), std::move(facts));
}

bool still_sealed(const Ready& ready) {
    const auto& item = ready.staged.item;
    if (std::holds_alternative<Staged::Brew>(item)) return true;
    const fs::path& path = *item_path(ready.staged);
    if (const auto pinned = pinned_doc(ready); pinned && doc_of(sha_of_file(path)) != *pinned) return false;
    if (std::holds_alternative<Staged::Installer>(item)) {
        std::error_code error;
        return fs::exists(path, error);
    }
    // A Linux program file carries no seal of its own: the bytes the manifest named, pinned above, are all.
    if (const auto* file = std::get_if<Staged::ProgramFile>(&item); file && file->elf)
        return pinned_doc(ready).has_value();
    return passed(seal_tool("codesign", {"--verify", path.string()}, kRecheckLimit));
}

std::optional<std::string> pinned_doc(const Ready& ready) {
    const auto& item = ready.staged.item;
    if (!std::holds_alternative<Staged::ProgramFile>(item) &&
        !std::holds_alternative<Staged::Installer>(item))
        return std::nullopt;
    if (*item_path(ready.staged) != ready.file) return std::nullopt;
    return ready.doc;
}

std::optional<Signer> notarized(std::string_view assessment) {
    if (assessment.find(kAccepted) == std::string_view::npos) return std::nullopt;
    const auto lines = base::text::lines(assessment);
    if (std::ranges::none_of(
            lines, [](std::string_view line) { return base::text::trim(line) == kNotarizedSource; }))
        return std::nullopt;
    for (const std::string_view line : lines) {
        const std::string_view trimmed = base::text::trim(line);
        if (trimmed.starts_with(kOrigin)) return developer_of(trimmed);
    }
    return std::nullopt;
}

std::string assessment(const fs::path& app) {
    return said(assess(app, "exec"));
}

std::optional<Signer> signed_by(const fs::path& item) {
    return authority(said(seal_tool("codesign", {"-dvv", item.string()})));
}

std::optional<Signer> developer_of(std::string_view line) {
    const std::size_t id = line.find(kDeveloperId);
    if (id == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(id);
    const std::size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view named = base::text::trim(rest.substr(colon + 2));
    const std::size_t open = named.rfind(" (");
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view team = named.substr(open + 2);
    while (team.ends_with(')'))
        team.remove_suffix(1);
    if (team.empty() || !std::ranges::all_of(team, base::text::ascii_letter_or_digit)) return std::nullopt;
    return Signer{.developer = std::string{named.substr(0, open)}, .team = std::string{team}};
}

std::optional<Release> release_of(std::string_view address) {
    constexpr std::string_view kScheme = "https://";
    if (!base::text::ascii_lower(address.substr(0, kScheme.size())).starts_with(kScheme)) return std::nullopt;
    // The path alone, without a query or a fragment: ".../<version>/<platform>/<file>".
    std::string_view rest = address.substr(0, address.find_first_of("?#"));
    const std::size_t path = rest.find('/', kScheme.size());
    if (path == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::size_t at = path; at < rest.size();) {
        const std::size_t next = std::min(rest.find('/', at + 1), rest.size());
        parts.push_back(rest.substr(at + 1, next - at - 1));
        at = next;
    }
    if (parts.size() < 3) return std::nullopt;
    const std::string_view file = parts[parts.size() - 1];
    const std::string_view platform = parts[parts.size() - 2];
    const std::string_view version = parts[parts.size() - 3];
    for (const std::string_view part : {file, platform, version})
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    const std::size_t version_ends = platform.data() - rest.data();
    return Release{.manifest = fmt::format("{}{}", rest.substr(0, version_ends), kManifest),
                   .platform = std::string{platform},
                   .version = std::string{version}};
}

std::string not_sealed(std::string_view stem, const fs::path& file) {
    return acts::why("never", fmt::format(fmt::runtime(kNotSealed), stem, stands(file)));
}

std::string plist(const fs::path& bundle, std::string_view key) {
    const auto ran =
        run(base::tools::path("plutil"),
            {"-extract", std::string{key}, "raw", "-o", "-", (bundle / kInfoPlist).string()}, kPlistLimit);
    if (!passed(ran)) return {};
    return std::string{base::text::trim(ran->out)};
}

std::uint64_t dir_bytes(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    if (!S_ISDIR(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
    // One folder open at a time, whatever the depth: its entries are looked at relative to it, and the
    // folders among them are walked after it is closed.
    std::uint64_t total = 0;
    std::vector<std::string> folders{path.native()};
    while (!folders.empty()) {
        std::string folder = std::move(folders.back());
        folders.pop_back();
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            continue;
        }
        if (!folder.ends_with('/')) folder += '/';
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode))
                folders.push_back(folder + entry->d_name);
            else
                total += static_cast<std::uint64_t>(info.st_size);
        }
        ::closedir(listing);
    }
    return total;
}

std::string stem(const fs::path& path) {
    const fs::path named = path.has_filename() ? path : path.parent_path();
    return base::text::lossy(named.filename().stem().native());
}

bool names_this_program(std::string_view name) {
    return base::text::lower(name).find("wenlox") != std::string::npos;
}

bool is_file_name(std::string_view name) {
    if (name.empty() || name.front() == '-' || name.front() == '.') return false;
    return std::ranges::all_of(name, [](char c) {
        return base::text::ascii_letter_or_digit(c) || c == '.' || c == '_' || c == '-';
    });
}

std::string describe(std::string_view name, std::string_view version, std::string_view developer) {
    std::string text{name};
    const auto add = [&](std::string_view part) {
        if (part.empty()) return;
        if (!text.empty()) text += ' ';
        text += part;
    };
    add(version);
    if (!developer.empty()) add(fmt::format("by {}", developer));
    return text;
}

}  // namespace computer::programs
