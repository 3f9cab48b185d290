// The first picture of a one-page Word document: `ComputerSee`'s page 1 as This computer draws it through
// LibreOffice (a private profile copied from the one kept warm, a copy of the document, the PDF drawn to a
// JPEG), against
// `soffice --convert-to pdf` of the same file alone, with a profile of its own kept warm between runs. The
// document is touched before each picture, so that no kept export is handed out. The goal: under 1.2 times
// the command.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/files.hpp"
#include "base/tools.hpp"
#include "computer/core/computer.hpp"
#include "computer/see.hpp"
#include "medians.hpp"
#include "support/office_files.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOurs = "first_page_picture";
constexpr const char* kTheirs = "soffice_convert_to_pdf";
constexpr int kRepetitions = 5;
constexpr double kGoal = 1.2;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::TempFolder folder{"wenlox-drawn-document"};
    const fs::path documents = folder.path() / "Documents";
    const fs::path document = documents / "plan.docx";
    const fs::path out = folder.path() / "out";
    const fs::path profile = folder.path() / "profile";
    std::error_code error;
    fs::create_directories(documents, error);
    fs::create_directories(out, error);
    if (!base::write_whole(
            document, test_support::docx_of("Quarterly plan",
                                            {{"Team", "Budget"}, {"North", "1200"}, {"South", "950"}}))) {
        std::fprintf(stderr, "could not write the document\n");
        return 1;
    }
    computer::Computer computer{folder.path() / "computer.json", computer::Config{}};
    computer.update([&](computer::Config& config) {
        config.enabled = true;
        config.folders = {documents.string()};
    });

    auto* ours = benchmark::RegisterBenchmark(kOurs, [&](benchmark::State& state) {
        for (auto _ : state) {
            ::utimensat(AT_FDCWD, document.c_str(), nullptr, 0);
            const auto picture = computer::see::page_at(computer, document, 1);
            if (!picture || !picture->contains("image")) {
                state.SkipWithError(picture ? picture->dump().substr(0, 200).c_str()
                                            : picture.error().c_str());
                break;
            }
        }
    });
    auto* theirs = bench::command(kTheirs, base::tools::path("soffice").string(),
                                  {"--headless", "-env:UserInstallation=file://" + profile.string(),
                                   "--convert-to", "pdf", "--outdir", out.string(), document.string()});
    const auto medians = bench::median_milliseconds(ours, theirs, kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const double ratio = medians->first / medians->second;
    std::printf(
        "first page picture of a one-page Word document: %.0f ms, soffice --convert-to pdf alone %.0f ms, "
        "ratio %.2f (goal under %.1f): %s\n",
        medians->first, medians->second, ratio, kGoal, ratio < kGoal ? "met" : "missed");
    return 0;
}
