#include "computer/see/libreoffice.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/tools.hpp"
#include "base/url.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps/mac.hpp"
#include "computer/see/export.hpp"
#include "computer/see/mac.hpp"
#include "mac/temporary.hpp"

namespace computer::see::libreoffice {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKinds[] = {"docx", "xlsx", "pptx"};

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

}  // namespace

bool draws(std::string_view kind) {
    if (std::ranges::find(kKinds, kind) == std::end(kKinds)) return false;
    const fs::path program = tools::path(kProgram);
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
    if (!make_private_folder(folder)) return not_set_up();
    for (const auto& inner : {profile, profile / "user", scratch, out})
        if (!make_private_folder(inner)) return not_set_up();
    if (!base::write_whole(profile / "user" / "registrymodifications.xcu", kProfileSettings))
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

    const auto ran =
        base::proc::run({.program = tools::path(kProgram),
                         .args = {"--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                                  "-env:UserInstallation=" + file_url(profile), "--convert-to", "pdf",
                                  "--outdir", out.string(), copy.string()},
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
    if (ran.end == End::exited) (void)base::rename_new(out / (std::string{kDocument} + ".pdf"), dest);
    return {};
}

}  // namespace computer::see::libreoffice
