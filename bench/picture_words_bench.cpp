// The words of a scanned page: a 40-line A4 page at 300 dots per inch (2480 × 3508 pixels, PNG) read by
// This computer's picture reading (decoded, recognised in the languages it chooses, put in reading order)
// against Debian's `tesseract` command on the same picture in the same languages. The goal: no slower than
// the command.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/recognise.hpp"
#include "medians.hpp"
#include "support/media_files.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOurs = "recognise_picture";
constexpr const char* kTheirs = "tesseract_command";
constexpr const char* kTesseract = "/usr/bin/tesseract";
constexpr int kRepetitions = 5;
constexpr double kGoal = 1.0;

// 40 lines of a letter's words, 40 pixels high (about 10 points at 300 dots per inch).
mac::Bitmap scan() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i)
        lines.push_back(fmt::format("Line {} of the letter: the quarterly figures were sent on {} March.", i,
                                    i % 28 + 1));
    mac::Bitmap page = test_support::text_bitmap(lines, 38, 2480);
    // Laid on an A4 page at 300 dots per inch.
    mac::Bitmap a4{.width = 2480, .height = 3508, .bands = 3};
    a4.pixels.assign(std::size_t{a4.width} * a4.height * 3, 255);
    for (std::uint32_t y = 0; y < page.height && y + 150 < a4.height; ++y)
        std::copy_n(page.pixels.data() + std::size_t{y} * page.width * 3, std::size_t{page.width} * 3,
                    a4.pixels.data() + std::size_t{y + 150} * a4.width * 3);
    return a4;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::TempFolder folder{"wenlox-picture-words"};
    const fs::path png = folder.path() / "scan.png";
    if (!base::write_whole(png, test_support::png_of(scan()))) {
        std::fprintf(stderr, "could not write the scan\n");
        return 1;
    }
    // The languages this computer reads in, as the command names them.
    std::string languages;
    for (const auto& code : computer::recognise::languages().use)
        languages += languages.empty() ? "" : "+", languages += code == "ko-KR"   ? "kor"
                                                                : code == "en-US" ? "eng"
                                                                                  : code;

    std::size_t rows = 0;
    auto* ours = benchmark::RegisterBenchmark(kOurs, [&](benchmark::State& state) {
        for (auto _ : state) {
            const auto read = computer::recognise::mac::recognised(png, "scan.png");
            if (!read) {
                state.SkipWithError(read.error().c_str());
                break;
            }
            rows = read->rows.size();
        }
    });
    auto* theirs = bench::command(kTheirs, kTesseract, {png.string(), "-", "-l", languages});
    for (auto* bench : {ours, theirs})
        bench->Iterations(1);
    const auto medians = bench::median_milliseconds(ours, theirs, kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const double ratio = medians->second / medians->first;
    std::printf(
        "words of a 40-line A4 scan (%zu rows read, in %s): %.0f ms, the tesseract command %.0f ms, ratio "
        "%.2f "
        "(goal %.1f or more): %s\n",
        rows, languages.c_str(), medians->first, medians->second, ratio, kGoal,
        ratio >= kGoal ? "met" : "missed");
    return 0;
}
