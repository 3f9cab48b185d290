// The words of a long PDF: a 100-page text PDF read by This computer's PDF reading (every page's own text,
// its form's fields) against Debian's `pdftotext` command on the same file. The goal: no slower than the
// command.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/pdf/pages.hpp"
#include "medians.hpp"
#include "support/media_files.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOurs = "read_document";
constexpr const char* kTheirs = "pdftotext_command";
constexpr const char* kPdftotext = "/usr/bin/pdftotext";
constexpr int kPages = 100;
constexpr int kRepetitions = 9;
constexpr double kGoal = 1.0;

std::string document() {
    std::vector<test_support::MadePage> pages;
    for (int page = 1; page <= kPages; ++page) {
        test_support::MadePage made;
        for (int line = 1; line <= 40; ++line)
            made.lines.push_back(
                fmt::format("Page {} line {}: the minutes of the meeting held on the {} of May.", page, line,
                            line % 28 + 1));
        pages.push_back(std::move(made));
    }
    return test_support::pdf_of(pages);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::TempFolder folder{"wenlox-pdf-words"};
    const fs::path pdf = folder.path() / "minutes.pdf";
    const fs::path text = folder.path() / "minutes.txt";
    if (!base::write_whole(pdf, document())) {
        std::fprintf(stderr, "could not write the PDF\n");
        return 1;
    }

    std::size_t read_pages = 0;
    auto* ours = benchmark::RegisterBenchmark(kOurs, [&](benchmark::State& state) {
        for (auto _ : state) {
            const auto read = computer::pdf::read_document(pdf, 0);
            read_pages = read.value("pages", base::Json::array()).size();
            if (read_pages != kPages) {
                state.SkipWithError(("read " + read.dump().substr(0, 200)).c_str());
                break;
            }
        }
    });
    auto* theirs = bench::command(kTheirs, kPdftotext, {pdf.string(), text.string()});
    for (auto* bench : {ours, theirs})
        bench->Iterations(1);
    const auto medians = bench::median_milliseconds(ours, theirs, kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const double ratio = medians->second / medians->first;
    std::printf(
        "words of a %d-page text PDF (%zu pages read): %.1f ms, the pdftotext command %.1f ms, ratio %.2f "
        "(goal %.1f or more): %s\n",
        kPages, read_pages, medians->first, medians->second, ratio, kGoal, ratio >= kGoal ? "met" : "missed");
    return 0;
}
