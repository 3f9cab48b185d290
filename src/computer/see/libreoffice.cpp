#include "computer/see/libreoffice.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "base/url.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps/mac.hpp"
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

namespace {

// What came of one run.
enum class Came {
    no_temporary,  // the member's temporary folder cannot be used; `words` are the system's
    not_set_up,    // its folder could not be made, or LibreOffice could not be started
    copy_failed,   // the document could not be copied into its folder; `words` are the system's
    timed_out,     // it ran past its limit, and was killed with all it started
    taken,         // it ended by itself and what it wrote was taken
    not_taken,     // it ended, by itself or not, without anything taken; `words` are its own error, if any
};
struct Ran {
    Came came = Came::not_set_up;
    std::string words;
};

// LibreOffice's own words for a document it could not load: what follows "Error: " on a line it wrote.
std::string error_words(const base::proc::Result& ran) {
    for (const std::string* said : {&ran.err, &ran.out}) {
        std::string_view rest = *said;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = base::text::trim(rest.substr(0, end));
            if (line.starts_with("Error: ")) return std::string{base::text::trim(line.substr(7))};
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return "";
}

// One run of LibreOffice in a private folder of its own: `lay` writes the document's copy at the path it is
// handed (named for `extension`), LibreOffice reads it by the import of `kind` and converts it to `format`,
// and `take` is handed what it wrote (named for `written`) while the folder still stands, once it ended by
// itself, and says whether it took it.
Ran one_run(std::string_view kind, std::string_view extension,
            const std::function<std::expected<void, int>(const fs::path&)>& lay, std::string_view format,
            std::string_view written, const std::function<bool(const fs::path&)>& take,
            base::proc::Limit limit) {
    auto temporary = ::mac::temporary().folder();
    if (!temporary) return {Came::no_temporary, std::move(temporary.error())};
    const base::Scratch run{*temporary / fmt::format(fmt::runtime(kRunFolder), base::uuid4())};
    const fs::path& folder = run.path();
    const fs::path profile = folder / "profile";
    const fs::path scratch = folder / "tmp";
    const fs::path out = folder / "out";
    if (!make_private_folder(folder) || !make_private_folder(scratch) || !make_private_folder(out) ||
        !lay_profile(profile))
        return {Came::not_set_up, ""};

    // LibreOffice reads a copy, so that nothing of its own (a lock file, a backup) lands beside the member's
    // document, and writes its output under the copy's name.
    const fs::path copy = folder / (std::string{kDocument} + std::string{extension});
    if (auto laid = lay(copy); !laid) return {Came::copy_failed, base::error_text(laid.error())};

    const auto import = import_of(kind);
    const fs::path soffice = base::tools::path(kProgram);
    // Started through another program, a LibreOffice that is not there would not be told from one that failed.
    if (!import || soffice.empty() || ::access(soffice.c_str(), X_OK) != 0) return {Came::not_set_up, ""};
    std::vector<std::string> command = offline();
    command.insert(command.end(),
                   {soffice.string(), "--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                    "-env:UserInstallation=" + file_url(profile), "--infilter=" + std::string(*import),
                    "--convert-to", std::string{format}, "--outdir", out.string(), copy.string()});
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
    if (ran.end == End::not_started) return {Came::not_set_up, ""};
    if (ran.end == End::timed_out) return {Came::timed_out, ""};
    // A run that ended by itself hands on whatever it wrote (it says nothing by its exit status); one that
    // crashed may have left half a file, which is not taken.
    if (ran.end == End::exited && take(out / (std::string{kDocument} + "." + std::string{written}))) {
        keep_warm(profile);
        return {Came::taken, ""};
    }
    return {Came::not_taken, error_words(ran)};
}

}  // namespace

std::expected<void, std::string> export_pdf(const fs::path& path, std::string_view name, const fs::path& dest,
                                            base::proc::Limit limit) {
    const Ran ran = one_run(
        acts::kind_of(path), path.extension().string(),
        [&path](const fs::path& copy) -> std::expected<void, int> {
            auto document = base::open_regular(path);
            if (!document) return std::unexpected(document.error());
            return base::copy_new(*document, copy);
        },
        "pdf", "pdf", [&dest](const fs::path& pdf) { return base::rename_new(pdf, dest).has_value(); },
        limit);
    switch (ran.came) {
        case Came::no_temporary:
            return std::unexpected(ran.words);
        case Came::not_set_up:
            return std::unexpected(
                acts::why("no_means", fmt::format(fmt::runtime(kAppNotSetUp), kApp, name)));
        case Came::copy_failed:
            return std::unexpected(fmt::format(fmt::runtime(see::mac::kCopyFailed), name, ran.words));
        case Came::timed_out:
            return std::unexpected(fmt::format(fmt::runtime(apps::mac::kDidNotOpen), kApp, name));
        case Came::taken:
        case Came::not_taken:
            break;
    }
    // Whether `dest` was written is the caller's to look at.
    return {};
}

std::expected<std::string, Unconverted> converted(std::string_view bytes, std::string_view kind,
                                                  std::size_t most, base::proc::Limit limit) {
    using Why = Unconverted::Why;
    const auto conversion = std::ranges::find(kConversions, kind, &Conversion::kind);
    if (conversion == std::end(kConversions)) return std::unexpected(Unconverted{Why::not_set_up, ""});
    std::expected<std::string, int> made = std::unexpected(ENOENT);
    const Ran ran = one_run(
        kind, "." + std::string{kind},
        [bytes](const fs::path& copy) { return base::write_whole(copy, bytes); },
        std::string{conversion->into} + ":" + std::string{conversion->exporter}, conversion->into,
        [&made, most](const fs::path& document) {
            auto file = base::open_regular(document);
            if (!file) return false;
            made = base::read_up_to(file->fd, most + 1);
            return made.has_value();
        },
        limit);
    switch (ran.came) {
        case Came::taken:
            return std::move(*made);
        case Came::timed_out:
            return std::unexpected(Unconverted{Why::timed_out, ""});
        case Came::not_taken:
            return std::unexpected(Unconverted{Why::unread, ran.words});
        case Came::no_temporary:
        case Came::not_set_up:
        case Came::copy_failed:
            break;
    }
    return std::unexpected(Unconverted{Why::not_set_up, ran.words});
}

}  // namespace computer::see::libreoffice
