// A picture of a one-page Word document: `ComputerSee`'s page 1 as This computer draws it through LibreOffice
// (a copy of the document drawn into a PDF by the program's own LibreOffice, the PDF drawn to a JPEG), the
// first one with LibreOffice started for it (on a private profile copied from the one kept warm) and the
// following ones by the LibreOffice kept running, against `soffice --convert-to pdf` of the same file alone,
// with a profile of its own kept warm between runs. The document is touched before each picture, so that no
// kept export is handed out. The goal: the first picture under 1.2 times the command (the following ones take
// a fraction of it).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/files.hpp"
#include "base/tools.hpp"
#include "computer/core/computer.hpp"
#include "computer/see.hpp"
#include "computer/see/libreoffice.hpp"
#include "medians.hpp"
#include "support/office_files.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFirst = "first_page_picture";
constexpr const char* kFollowing = "following_page_picture";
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

    const auto picture = [&](benchmark::State& state) {
        ::utimensat(AT_FDCWD, document.c_str(), nullptr, 0);
        const auto drawn = computer::see::page_at(computer, document, 1);
        if (!drawn || !drawn->contains("image")) {
            state.SkipWithError(drawn ? drawn->dump().substr(0, 200).c_str() : drawn.error().c_str());
            return false;
        }
        return true;
    };
    auto* first = benchmark::RegisterBenchmark(kFirst, [&](benchmark::State& state) {
        for (auto _ : state) {
            state.PauseTiming();
            computer::see::libreoffice::rest();
            state.ResumeTiming();
            if (!picture(state)) break;
        }
    });
    auto* following = benchmark::RegisterBenchmark(kFollowing, [&](benchmark::State& state) {
        // Before the timed loop: the LibreOffice it draws in is started by a picture of its own.
        if (!picture(state)) return;
        for (auto _ : state)
            if (!picture(state)) break;
    });
    auto* theirs = bench::command(kTheirs, base::tools::path("soffice").string(),
                                  {"--headless", "-env:UserInstallation=file://" + profile.string(),
                                   "--convert-to", "pdf", "--outdir", out.string(), document.string()});
    for (auto* one : {first, following, theirs})
        one->UseRealTime()->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    computer::see::libreoffice::rest();
    const auto firsts = reporter.both(kFirst, kTheirs);
    const auto followings = reporter.both(kFollowing, kTheirs);
    if (!firsts || !followings) return 1;
    const double command = firsts->second.real_time;
    const double ratio = firsts->first.real_time / command;
    std::printf(
        "page picture of a one-page Word document: the first %.0f ms, the following %.0f ms (ratio %.2f), "
        "soffice --convert-to pdf alone %.0f ms, ratio of the first %.2f (goal under %.1f): %s\n",
        firsts->first.real_time, followings->first.real_time, followings->first.real_time / command, command,
        ratio, kGoal, ratio < kGoal ? "met" : "missed");
    return 0;
}
