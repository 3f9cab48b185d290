#include "computer/see/libreoffice.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/tools.hpp"
#include "base/url.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps/mac.hpp"
#include "computer/acts/kind.hpp"
#include "computer/see/export.hpp"
#include "computer/see/mac.hpp"
#include "mac/temporary.hpp"

namespace computer::see::libreoffice {
namespace {

namespace fs = std::filesystem;

// The ways `kUnshare` can give a run a network of its own, tried in order: a user namespace with the member
// as themselves in it (where the system lets anyone make one), or as its root (older versions know no
// better), else the network alone (for a program with the right to make one).
const std::vector<std::string> kOfflineWays[] = {
    {"--map-current-user", "--net"},
    {"--map-root-user", "--net"},
    {"--net"},
};
// How long trying one of them may take.
constexpr auto kTryLimit = 10s;

std::mutex offline_mutex;
std::map<fs::path, std::vector<std::string>> offline_found;  // under offline_mutex, by the program's path

std::optional<std::string_view> import_of(std::string_view kind) {
    for (const auto& [extension, import] : kImports)
        if (extension == kind) return import;
    return std::nullopt;
}

// The document's copy in the run's folder, and the PDF LibreOffice names after it.
constexpr std::string_view kDocument = "document";

// A folder as a file URL, each name percent-encoded.
std::string file_url(const fs::path& folder) {
    std::string url = "file://";
    for (const auto& part : folder.relative_path())
        url += "/" + base::url::percent(part.native());
    return url;
}

bool make_private_folder(const fs::path& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0;
}

// A fresh profile costs a run a good part of its time, so once a run has drawn a document well, its profile
// is kept in the program's exports folder (which a later program's first use of its cache removes) and every
// later run starts from a copy of its own. A kept profile that is gone or cannot be copied is forgotten.
std::mutex warm_mutex;
std::optional<fs::path> warm;  // under warm_mutex

constexpr auto kTreeCopy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;

// Lays the run's profile: a copy of the warm one, else a fresh one holding the settings.
bool lay_profile(const fs::path& profile) {
    {
        std::lock_guard hold{warm_mutex};
        if (warm) {
            std::error_code error;
            if (make_private_folder(profile)) fs::copy(*warm, profile, kTreeCopy, error);
            if (!error && fs::is_regular_file(profile / "user" / "registrymodifications.xcu", error))
                return true;
            warm.reset();
            (void)base::remove_tree(profile);
        }
    }
    return make_private_folder(profile) && make_private_folder(profile / "user") &&
           base::write_whole(profile / "user" / "registrymodifications.xcu", kProfileSettings);
}

// Keeps the profile of a run that drew well, unless one is kept already.
void keep_warm(const fs::path& profile) {
    std::lock_guard hold{warm_mutex};
    if (warm) return;
    const auto folder = exports_dir();
    if (!folder) return;
    std::error_code error;
    fs::create_directories(*folder, error);
    const fs::path kept = *folder / fmt::format("profile-{}", base::uuid4());
    if (!error && make_private_folder(kept)) fs::copy(profile, kept, kTreeCopy, error);
    if (error) {
        (void)base::remove_tree(kept);
        return;
    }
    warm = kept;
}

}  // namespace

std::vector<std::string> offline() {
    const fs::path program = base::tools::path(kUnshare);
    if (program.empty()) return {};
    std::lock_guard hold{offline_mutex};
    if (const auto found = offline_found.find(program); found != offline_found.end()) return found->second;
    std::vector<std::string> chosen;
    for (const auto& way : kOfflineWays) {
        // The program runs itself in the namespace it made; it fails before that where the system says no.
        std::vector<std::string> args = way;
        args.insert(args.end(), {"--", program.string(), "--version"});
        if (base::proc::run({.program = program, .args = args, .limit = kTryLimit}).ok()) {
            chosen = {program.string()};
            chosen.insert(chosen.end(), way.begin(), way.end());
            chosen.push_back("--");
            break;
        }
    }
    offline_found.emplace(program, chosen);
    return chosen;
}

bool draws(std::string_view kind) {
    if (!import_of(kind)) return false;
    const fs::path program = base::tools::path(kProgram);
    return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

std::expected<void, std::string> export_pdf(const fs::path& path, std::string_view name, const fs::path& dest,
                                            base::proc::Limit limit) {
    const auto not_set_up = [&] {
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kAppNotSetUp), kApp, name)));
    };
    auto temporary = ::mac::temporary().folder();
    if (!temporary) return std::unexpected(std::move(temporary.error()));
    const base::Scratch run{*temporary / fmt::format(fmt::runtime(kRunFolder), base::uuid4())};
    const fs::path& folder = run.path();
    const fs::path profile = folder / "profile";
    const fs::path scratch = folder / "tmp";
    const fs::path out = folder / "out";
    if (!make_private_folder(folder) || !make_private_folder(scratch) || !make_private_folder(out) ||
        !lay_profile(profile))
        return not_set_up();

    // LibreOffice reads a copy, so that nothing of its own (a lock file, a backup) lands beside the member's
    // document, and writes its PDF under the copy's name.
    const fs::path copy = folder / (std::string{kDocument} + path.extension().string());
    auto document = base::open_regular(path);
    if (!document)
        return std::unexpected(
            fmt::format(fmt::runtime(see::mac::kCopyFailed), name, base::error_text(document.error())));
    if (auto copied = base::copy_new(*document, copy); !copied)
        return std::unexpected(
            fmt::format(fmt::runtime(see::mac::kCopyFailed), name, base::error_text(copied.error())));

    const auto import = import_of(acts::kind_of(path));
    const fs::path soffice = base::tools::path(kProgram);
    // Started through another program, a LibreOffice that is not there would not be told from one that failed.
    if (!import || soffice.empty() || ::access(soffice.c_str(), X_OK) != 0) return not_set_up();
    std::vector<std::string> command = offline();
    command.insert(command.end(),
                   {soffice.string(), "--headless", "--norestore", "--nologo", "--nodefault",
                    "--nolockcheck", "-env:UserInstallation=" + file_url(profile),
                    "--infilter=" + std::string(*import), "--convert-to", "pdf", "--outdir", out.string(),
                    copy.string()});
    const fs::path program = command.front();
    command.erase(command.begin());
    const auto ran =
        base::proc::run({.program = program,
                         .args = std::move(command),
                         .limit = limit,
                         .env = {{"TMPDIR", scratch.string()}, {"SAL_USE_VCLPLUGIN", "svp"}},
                         .folder = folder,
                         .most_out = 64 * 1024});
    using End = base::proc::Result::End;
    if (ran.end == End::not_started) return not_set_up();
    if (ran.end == End::timed_out)
        return std::unexpected(fmt::format(fmt::runtime(apps::mac::kDidNotOpen), kApp, name));
    // A run that ended by itself hands on whatever PDF it wrote (it says nothing by its exit status); one
    // that crashed may have left half a PDF, which is not taken.
    if (ran.end == End::exited && base::rename_new(out / (std::string{kDocument} + ".pdf"), dest))
        keep_warm(profile);
    return {};
}

}  // namespace computer::see::libreoffice
