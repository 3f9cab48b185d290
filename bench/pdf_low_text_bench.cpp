// PDFs read at the speed of their text, through the media workers the program reads them in: a 200-page
// deck whose pages hold a short title each (too little text of their own, and no picture to recognise)
// against Debian's `pdftotext` command on the same file, with the goal of at most 3 times its time; and
// before it, the words of a 10-page text PDF against the same command, with the goal of at most 1.5 times.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/pdf/pages.hpp"
#include "mac/linux/media_worker.hpp"
#include "medians.hpp"
#include "support/media_files.hpp"
#include "support/stand_ins.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPdftotext = "/usr/bin/pdftotext";
constexpr int kSlides = 200;
constexpr int kTextPages = 10;
constexpr int kRepetitions = 9;
constexpr double kSlidesGoal = 3.0;
constexpr double kTextGoal = 1.5;

std::string deck() {
    std::vector<test_support::MadePage> pages;
    for (int page = 1; page <= kSlides; ++page)
        pages.push_back({.lines = {fmt::format("Slide {}", page)}});
    return test_support::pdf_of(pages);
}

std::string minutes() {
    std::vector<test_support::MadePage> pages;
    for (int page = 1; page <= kTextPages; ++page) {
        test_support::MadePage made;
        for (int line = 1; line <= 40; ++line)
            made.lines.push_back(
                fmt::format("Page {} line {}: the minutes of the meeting held on the {} of May.", page, line,
                            line % 28 + 1));
        pages.push_back(std::move(made));
    }
    return test_support::pdf_of(pages);
}

// Registers ours and the command on one file, each timed in real time over the repetitions.
void registered(const char* ours_name, const char* theirs_name, const fs::path& pdf, const fs::path& text,
                std::size_t pages) {
    auto* ours = benchmark::RegisterBenchmark(ours_name, [pdf, pages](benchmark::State& state) {
        for (auto _ : state) {
            const auto read = computer::pdf::read_document(pdf, 0);
            if (read.value("pages", base::Json::array()).size() != pages) {
                state.SkipWithError(("read " + read.dump().substr(0, 200)).c_str());
                break;
            }
        }
    });
    auto* theirs = bench::command(theirs_name, kPdftotext, {pdf.string(), text.string()});
    for (auto* bench : {ours, theirs})
        bench->Iterations(1)->UseRealTime()->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::TempFolder folder{"wenlox-pdf-low-text"};
    const fs::path slides = folder.path() / "deck.pdf";
    const fs::path words = folder.path() / "minutes.pdf";
    if (!base::write_whole(slides, deck()) || !base::write_whole(words, minutes())) {
        std::fprintf(stderr, "could not write the PDFs\n");
        return 1;
    }
    // The program reads PDFs in its media workers, not in its own process.
    mac::Installed<mac::PdfDocuments> documents{mac::media::worker_pdf_documents(
        mac::media::workers(test_support::tool("wenlox-media-worker"), mac::media::Bounds{}))};

    registered("read_document_10_pages", "pdftotext_10_pages", words, folder.path() / "minutes.txt",
               kTextPages);
    registered("read_document_low_text", "pdftotext_low_text", slides, folder.path() / "deck.txt", kSlides);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto text = reporter.both("read_document_10_pages", "pdftotext_10_pages");
    const auto low = reporter.both("read_document_low_text", "pdftotext_low_text");
    if (!text || !low) return 1;
    const double text_ratio = text->first.real_time / text->second.real_time;
    std::printf(
        "words of a %d-page text PDF: %.1f ms, the pdftotext command %.1f ms, ratio %.2f (goal %.1f or "
        "less): %s\n",
        kTextPages, text->first.real_time, text->second.real_time, text_ratio, kTextGoal,
        text_ratio <= kTextGoal ? "met" : "missed");
    const double ratio = low->first.real_time / low->second.real_time;
    std::printf(
        "words of a %d-page low-text PDF: %.1f ms, the pdftotext command %.1f ms, ratio %.2f (goal %.1f or "
        "less): %s\n",
        kSlides, low->first.real_time, low->second.real_time, ratio, kSlidesGoal,
        ratio <= kSlidesGoal ? "met" : "missed");
    return 0;
}
