// The `wenlox` program itself reading the words in pictures and PDFs, the words said in a recording and what
// a photograph's metadata says of it, reading Pages, Numbers and Keynote documents as LibreOffice converts
// them, picturing PDF pages, HEIC pictures and documents, and printing a HEIC picture and documents, on files
// made in the test, against a loopback executor; and a table of hostile files, each refused while the program
// goes on answering.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/digest.hpp"
#include "base/family.hpp"
#include "base/proc.hpp"
#include "computer/core/config.hpp"
#include "mac/pictures.hpp"
#include "support/cups.hpp"
#include "support/executor.hpp"
#include "support/media_files.hpp"
#include "support/office_files.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

// Recognition takes seconds, longer in a sanitizer build on a busy machine; an answer not in by then is a
// failure (said before the test runner's own limit ends the test).
constexpr auto kAnswersWithin = 240s;

const std::vector<std::string> kInvoice = {"Invoice number 4821", "Total due 1250 dollars"};

// The program, paired with a loopback executor and granted a home of its own, handed the acts at its first
// poll.
class ProgramMedia : public testing::Test {
protected:
    fs::path file(std::string_view name, std::string_view bytes) {
        return test_support::write_file(home_ / name, bytes);
    }

    // Starts the program with these acts, each {name, arguments}, and gives their results by call in order.
    std::vector<Json> run(const std::vector<Json>& acts,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
        if (!program_.start(std::move(env))) return {};
        return answered(acts, "c-");
    }

    // Hands the program that runs these acts at its next poll, their call ids numbered after `prefix`, and
    // gives their results by call in order.
    std::vector<Json> answered(const std::vector<Json>& acts, const std::string& prefix) {
        Json handed = Json::array();
        for (std::size_t i = 0; i < acts.size(); ++i)
            handed.push_back({{"name", acts[i]["name"]},
                              {"call_id", prefix + std::to_string(i)},
                              {"nonce", "n-" + prefix + std::to_string(i)},
                              {"by", "Ada"},
                              {"arguments", acts[i]["arguments"]}});
        executor_.hand_out(handed);
        base::proc::Started& program = program_.started();
        const std::string answers = "/api/executor/acts/" + prefix;

        std::vector<Json> results(acts.size());
        std::size_t answered = 0;
        for (const auto until = std::chrono::steady_clock::now() + kAnswersWithin;
             answered < acts.size() && std::chrono::steady_clock::now() < until && !program.ended();) {
            answered = 0;
            for (const auto& request : executor_.requests()) {
                if (request.method != "POST" || !request.path.starts_with(answers)) continue;
                const auto body = base::json::parse(request.body);
                const auto number = request.path.substr(answers.size());
                if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
                const std::size_t index = std::stoul(number);
                if (body && index < results.size()) {
                    results[index] = (*body)["result"];
                    ++answered;
                }
            }
            if (answered < acts.size()) std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(answered, acts.size()) << "the program answered too few acts";
        EXPECT_FALSE(program.ended()) << "the program ended";
        return results;
    }

    static Json act(std::string_view name, Json arguments) {
        return {{"name", name}, {"arguments", std::move(arguments)}};
    }

    // The JPEG the program answered with, decoded.
    std::optional<mac::Bitmap> bitmap_of(const Json& answer) {
        const auto bytes = base::unbase64(answer.value("image", ""));
        if (!bytes || !bytes->starts_with("\xff\xd8")) return std::nullopt;
        const fs::path jpeg = test_support::write_file(temporary_ / "answer.jpg", *bytes);
        auto bitmap = mac::pictures().decode(jpeg, {.most_pixels = 100'000'000}, false);
        if (!bitmap) return std::nullopt;
        return std::move(*bitmap);
    }

    // Its size.
    std::pair<std::uint32_t, std::uint32_t> decoded(const Json& answer) {
        const auto bitmap = bitmap_of(answer);
        return bitmap ? std::pair(bitmap->width, bitmap->height) : std::pair(0u, 0u);
    }

    // How many of its pixels are dark: none for a blank page.
    std::size_t dark_pixels(const Json& answer) {
        const auto bitmap = bitmap_of(answer);
        if (!bitmap) return 0;
        std::size_t dark = 0;
        for (std::size_t at = 0; at + bitmap->bands <= bitmap->pixels.size(); at += bitmap->bands)
            dark += bitmap->pixels[at] < 96;
        return dark;
    }

    // The command lines of the processes that run with a folder in the temporary folder: LibreOffices.
    static std::vector<std::string> soffice_in(const fs::path& temporary) {
        std::vector<std::string> lines;
        for (const auto& process : base::proc::processes()) {
            const auto line = test_support::read_file("/proc/" + std::to_string(process.pid) + "/cmdline");
            if (process.state != 'Z' && line.find(temporary.string()) != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    test_support::PairedProgram program_;
    const fs::path& home_ = program_.home();
    const fs::path& temporary_ = program_.temporary();
    test_support::Executor& executor_ = program_.executor();
};

TEST_F(ProgramMedia, ReadsTheWordsOfPicturesTextPdfsScansAndRefusesALockedPdf) {
    const mac::Bitmap invoice = test_support::text_bitmap(kInvoice);
    file("invoice.png", test_support::png_of(invoice));
    const std::string text = test_support::pdf_of(
        {{.lines = {"The plan for the spring term"}}, {.lines = {"Second page of the plan"}}});
    file("plan.pdf", text);
    file("scan.pdf", test_support::pdf_of({{.jpeg = test_support::jpeg_of(invoice),
                                            .jpeg_width = invoice.width,
                                            .jpeg_height = invoice.height}}));
    file("locked.pdf", test_support::encrypted(text, "secret", "owner"));

    const auto answers = run({act("ComputerReadFile", {{"path", "~/invoice.png"}}),
                              act("ComputerReadFile", {{"path", "~/plan.pdf"}}),
                              act("ComputerReadFile", {{"path", "~/scan.pdf"}}),
                              act("ComputerReadFile", {{"path", "~/locked.pdf"}})});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["receipt"], "Read the words in invoice.png, recognised on this computer.")
        << answers[0].dump();
    EXPECT_EQ(answers[0]["content"], "Invoice number 4821\nTotal due 1250 dollars");
    EXPECT_EQ(answers[1]["receipt"], "Read plan.pdf, on this computer.") << answers[1].dump();
    EXPECT_EQ(answers[1]["content"],
              "[page 1]\nThe plan for the spring term\n\n[page 2]\nSecond page of the plan");
    EXPECT_EQ(answers[2]["content"], "[page 1] (recognised)\nInvoice number 4821\nTotal due 1250 dollars")
        << answers[2].dump();
    EXPECT_EQ(answers[3]["success"], false);
    EXPECT_EQ(answers[3]["receipt"],
              "Nothing was read: locked.pdf is locked with a password \u2014 they open it in their PDF app.");
}

TEST_F(ProgramMedia, ReadsWhenWithWhatAndWhereAPhotographWasTakenFromItsOwnMetadata) {
    const std::string taken = test_support::read_file(fs::path{WENLOX_FIXTURES} / "pictures" / "taken.jpg");
    file("IMG_2.jpg", taken);
    file("IMG_3.jpg", taken.substr(0, 200));  // cut inside its Exif

    const auto answers = run({act("ComputerReadFile", {{"path", "~/IMG_2.jpg"}}),
                              act("ComputerReadFile", {{"path", "~/IMG_3.jpg"}})});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(
        answers[0].value("details", Json()).dump(),
        R"({"taken":"2024-06-01 14:03:22 +02:00","camera":"Canon EOS R5","place":"-33.86880, 151.20930"})")
        << answers[0].dump();
    EXPECT_FALSE(answers[1].contains("details")) << answers[1].dump();
}

TEST_F(ProgramMedia, HearsTheWordsOfARecordingAndRefusesWhatIsNone) {
    file("talk.wav", test_support::spoken({{1.5, "The weather is nice today."}}, 4));
    file("words.mp3", "plain words");

    const auto answers = run({act("ComputerReadFile", {{"path", "~/talk.wav"}}),
                              act("ComputerReadFile", {{"path", "~/words.mp3"}})});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["receipt"],
              "Read talk.wav: its words from 00:00:00 to 00:00:04, heard on this computer.")
        << answers[0].dump();
    std::string content = answers[0].value("content", "");
    for (std::size_t mark; (mark = content.find("(?)")) != std::string::npos;)
        content.erase(mark, 3);
    EXPECT_EQ(content, "[00:00:01] the weather is nice today") << answers[0].dump();
    EXPECT_EQ(answers[1]["receipt"], "Nothing was read: words.mp3 could not be opened as a recording.")
        << answers[1].dump();
}

TEST_F(ProgramMedia, PicturesAPdfPageAPdfWholeAndAHeicPicture) {
    file("plan.pdf", test_support::pdf_of({{.lines = {"One"}}, {.lines = {"Two"}}, {.lines = {"Three"}}}));
    fs::copy_file(fs::path{WENLOX_FIXTURES} / "pictures" / "gradient.heic", home_ / "photo.heic");

    const auto answers = run({act("ComputerSee", {{"path", "~/plan.pdf"}, {"slide", 2}}),
                              act("ComputerSee", {{"path", "~/plan.pdf"}, {"whole", true}}),
                              act("ComputerSee", {{"path", "~/photo.heic"}})});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]["receipt"], "Looked at page 2 of plan.pdf (3 pages).") << answers[0].dump();
    // A letter page 1400 pixels high.
    EXPECT_EQ(decoded(answers[0]), std::pair(1082u, 1400u));
    EXPECT_EQ(answers[0]["width"], 1082);
    EXPECT_EQ(answers[0]["height"], 1400);
    EXPECT_EQ(answers[1]["pages"], 3);
    EXPECT_EQ(decoded(answers[1]), std::pair(1568u, answers[1]["height"].get<std::uint32_t>()));
    EXPECT_EQ(answers[2]["receipt"], "Looked at photo.heic.") << answers[2].dump();
    EXPECT_EQ(decoded(answers[2]), std::pair(1400u, 1050u));
}

TEST_F(ProgramMedia, PrintsAHeicPictureAsAJpegAndWordAndNumbersDocumentsAsLibreOfficeDrawsThem) {
    auto started = test_support::Scheduler::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto& scheduler = *started;
    ASSERT_EQ(scheduler->admin("lpadmin",
                               {"-p", "Office_Laser", "-D", "Office Laser", "-v", "file:///dev/null", "-E"}),
              "");
    // Stopped, so that the job and its document wait in the scheduler's spool.
    ASSERT_EQ(scheduler->admin("cupsdisable", {"Office_Laser"}), "");
    fs::copy_file(fs::path{WENLOX_FIXTURES} / "pictures" / "gradient.heic", home_ / "photo.heic");
    file("plan.docx", test_support::docx_of("Quarterly plan", {{"Team", "Budget"}, {"North", "1200"}}));
    file("sums.numbers", test_support::numbers_of({{"Fruit", "Count"}, {"Pears", "42"}}));

    const auto answers = run({act("PrinterPrint", {{"path", "~/photo.heic"}, {"printer", "Office Laser"}}),
                              act("PrinterPrint", {{"path", "~/plan.docx"}, {"printer", "Office Laser"}}),
                              act("PrinterPrint", {{"path", "~/sums.numbers"}, {"printer", "Office Laser"}})},
                             {{"CUPS_SERVER", scheduler->server()}});
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_EQ(answers[0]["success"], true) << answers[0].dump();
    for (std::size_t i : {1, 2}) {
        const std::string name = i == 1 ? "plan.docx" : "sums.numbers";
        ASSERT_EQ(answers[i]["success"], true) << answers[i].dump();
        EXPECT_TRUE(answers[i]["receipt"].get<std::string>().starts_with(
            "Sent one copy of " + name + " to Office Laser, as LibreOffice draws it (job "))
            << answers[i].dump();
    }
    // The jobs' documents, told apart by their first bytes.
    std::optional<fs::path> picture;
    std::vector<fs::path> pdfs;
    for (const auto& entry : fs::directory_iterator(scheduler->spool())) {
        if (!entry.path().filename().string().starts_with("d")) continue;
        const std::string bytes = test_support::read_file(entry.path());
        if (!bytes.starts_with("\xff\xd8"))
            pdfs.push_back(entry.path());
        else
            EXPECT_FALSE(std::exchange(picture, entry.path())) << entry.path();
    }
    // The picture whole, as a JPEG.
    ASSERT_TRUE(picture);
    const auto bitmap = mac::pictures().decode(*picture, {.most_pixels = 100'000'000}, false);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(std::pair(bitmap->width, bitmap->height), std::pair(2000u, 1500u));
    // The documents as the PDFs LibreOffice drew.
    ASSERT_EQ(pdfs.size(), 2u);
    for (const auto& pdf : pdfs)
        EXPECT_TRUE(test_support::read_file(pdf).starts_with("%PDF-")) << pdf;
}

// Word and Excel documents made here, drawn by the LibreOffice scripts/deps installs.
TEST_F(ProgramMedia, PicturesAWordDocumentAndAWorkbookAsLibreOfficeDrawsThem) {
    file("plan.docx", test_support::docx_of("Quarterly plan", {{"Team", "Budget"}, {"North", "1200"}}));
    file("sums.xlsx", test_support::xlsx_of({{"Month", "Total"}, {"May", "42"}, {"June", "57"}}));
    const std::string whole = test_support::docx_of("Cut short", {{"a", "b"}});
    file("broken.docx", whole.substr(0, whole.size() / 2));

    const auto answers =
        run({act("ComputerSee", {{"path", "~/plan.docx"}}), act("ComputerSee", {{"path", "~/sums.xlsx"}}),
             act("ComputerSee", {{"path", "~/plan.docx"}, {"whole", true}}),
             act("ComputerSee", {{"path", "~/broken.docx"}})});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["receipt"], "Looked at page 1 of plan.docx (1 page), as LibreOffice draws it.")
        << answers[0].dump().substr(0, 300);
    EXPECT_GT(dark_pixels(answers[0]), 1000u);
    EXPECT_EQ(answers[1]["receipt"], "Looked at page 1 of sums.xlsx (1 page), as LibreOffice draws it.")
        << answers[1].dump().substr(0, 300);
    EXPECT_GT(dark_pixels(answers[1]), 100u);
    EXPECT_EQ(answers[2]["pages"], 1) << answers[2].dump().substr(0, 300);
    EXPECT_EQ(answers[3]["success"], false);
    EXPECT_EQ(answers[3]["receipt"],
              "Nothing was seen: LibreOffice wrote no picture of broken.docx. It may have a problem with the "
              "file \u2014 opened there, a file it has to repair says so. Its words can still be read "
              "(ComputerReadFile); say that you have not seen how it looks.");
    // The LibreOffice that drew them does not outlive the program, and leaves nothing behind.
    ASSERT_TRUE(program_.started().signal(SIGTERM));
    ASSERT_TRUE(test_support::ends(program_.started()));
    EXPECT_TRUE(test_support::eventually([&] { return soffice_in(temporary_).empty(); }))
        << soffice_in(temporary_).front();
    for (const auto& name : test_support::names_in(temporary_))
        EXPECT_FALSE(name.starts_with("wenlox-soffice-")) << name;
}

// Pages, Numbers and Keynote documents made here, read as the Word, Excel and PowerPoint documents the
// LibreOffice scripts/deps installs makes of them, which the engine (the loopback executor) is sent.
TEST_F(ProgramMedia, ReadsPagesNumbersAndKeynoteDocumentsAsLibreOfficeConvertsThem) {
    file("plan.pages", test_support::pages_of({"The plan for the spring term", "Second paragraph"}));
    file("sums.numbers", test_support::numbers_of({{"Fruit", "Count"}, {"Pears", "42"}}));
    file("talk.key", test_support::key_of({"Spring launch deck"}));
    const std::string whole = test_support::numbers_of({{"Cut", "short"}});
    file("broken.numbers", whole.substr(0, whole.size() / 2));

    const auto answers = run({act("ComputerReadFile", {{"path", "~/plan.pages"}}),
                              act("ComputerReadFile", {{"path", "~/sums.numbers"}}),
                              act("ComputerReadFile", {{"path", "~/talk.key"}}),
                              act("ComputerReadFile", {{"path", "~/broken.numbers"}}),
                              act("ComputerEditFile", {{"path", "~/plan.pages"}, {"new_string", "x"}})});
    ASSERT_EQ(answers.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i]["success"], true) << answers[i].dump();
        EXPECT_EQ(answers[i]["witness"]["files"].size(), 1u) << answers[i].dump();
    }
    EXPECT_EQ(answers[0]["receipt"], "Read plan.pages.");
    EXPECT_EQ(answers[1]["receipt"], "Read sums.numbers.");
    EXPECT_EQ(answers[2]["receipt"], "Read talk.key.");
    EXPECT_EQ(answers[3]["receipt"],
              "LibreOffice could not read broken.numbers (source file could not be loaded).")
        << answers[3].dump();
    // Nothing writes them back.
    EXPECT_EQ(answers[4]["success"], false);
    EXPECT_EQ(
        answers[4]["receipt"],
        "Only a Word, Excel or PowerPoint file or a PDF is changed this way; a text file is written whole "
        "with ComputerWriteFile.");

    // What the engine was sent, by the act, as unzip reads each part.
    std::map<std::string, std::string> sent;
    for (const auto& request : executor_.requests())
        if (request.method == "POST" && request.path.ends_with("/office"))
            sent[request.path.substr(std::string_view("/api/executor/acts/").size())] = request.body;
    ASSERT_EQ(sent.size(), 3u);
    const test_support::TempDir parts;
    const auto part = [&](const std::string& act, const std::string& name) {
        const fs::path package = test_support::write_file(parts.path() / (act + ".zip"), sent[act]);
        return base::proc::run(
                   {.program = "/usr/bin/unzip", .args = {"-p", package.string(), name}, .limit = 60s})
            .out;
    };
    EXPECT_NE(part("c-0/office", "word/document.xml").find("The plan for the spring term"),
              std::string::npos);
    const std::string sheet = part("c-1/office", "xl/worksheets/sheet1.xml");
    const std::string strings = part("c-1/office", "xl/sharedStrings.xml");
    for (const char* text : {"Fruit", "Count", "Pears"})
        EXPECT_NE(strings.find(text), std::string::npos) << text << " in " << strings;
    const auto b2 = sheet.find(R"(r="B2")");
    ASSERT_NE(b2, std::string::npos) << sheet;
    EXPECT_NE(sheet.substr(b2, sheet.find("</c>", b2) - b2).find("<v>42</v>"), std::string::npos) << sheet;
    EXPECT_NE(part("c-2/office", "ppt/slides/slide1.xml").find("Spring launch deck"), std::string::npos);
}

// The same documents drawn by that LibreOffice.
TEST_F(ProgramMedia, PicturesPagesNumbersAndKeynoteDocumentsAsLibreOfficeDrawsThem) {
    file("plan.pages", test_support::pages_of({"The plan for the spring term", "Second paragraph"}));
    file("sums.numbers", test_support::numbers_of({{"Fruit", "Count"}, {"Pears", "42"}}));
    file("talk.key", test_support::key_of({"Spring launch deck", "Second slide"}));
    const std::string whole = test_support::key_of({"Cut short"});
    file("broken.key", whole.substr(0, whole.size() / 2));

    const auto answers =
        run({act("ComputerSee", {{"path", "~/plan.pages"}}), act("ComputerSee", {{"path", "~/sums.numbers"}}),
             act("ComputerSee", {{"path", "~/talk.key"}, {"slide", 2}}),
             act("ComputerSee", {{"path", "~/broken.key"}})});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["receipt"], "Looked at page 1 of plan.pages (1 page), as LibreOffice draws it.")
        << answers[0].dump().substr(0, 300);
    EXPECT_GT(dark_pixels(answers[0]), 100u);
    EXPECT_EQ(answers[1]["receipt"], "Looked at page 1 of sums.numbers (1 page), as LibreOffice draws it.")
        << answers[1].dump().substr(0, 300);
    EXPECT_GT(dark_pixels(answers[1]), 100u);
    EXPECT_EQ(answers[2]["receipt"], "Looked at slide 2 of talk.key (2 slides), as LibreOffice draws it.")
        << answers[2].dump().substr(0, 300);
    EXPECT_GT(dark_pixels(answers[2]), 100u);
    EXPECT_EQ(answers[3]["success"], false);
    EXPECT_EQ(answers[3]["receipt"],
              "Nothing was seen: LibreOffice wrote no picture of broken.key. It may have a problem with the "
              "file \u2014 opened there, a file it has to repair says so. Its words can still be read "
              "(ComputerReadFile); say that you have not seen how it looks.");
}

TEST_F(ProgramMedia, WhatPicturesOfAnEarlierRunLeftIsRemovedAtStart) {
    const std::string uuid = "0f8e2a4c-9d1b-4e7a-8c3f-5b6d7e8f9a01";
    const std::vector<std::string> left = {"wenlox-see-" + uuid + ".pdf", "wenlox-soffice-" + uuid};
    test_support::write_file(temporary_ / left[0], "a copy of their PDF");
    test_support::write_file(temporary_ / left[1] / "document.docx", "a copy of their document");
    test_support::write_file(temporary_ / "notes.pdf", "theirs");
    ASSERT_TRUE(program_.start());
    EXPECT_TRUE(test_support::eventually([&] {
        const auto names = test_support::names_in(temporary_);
        return std::ranges::none_of(
            left, [&](const std::string& name) { return std::ranges::find(names, name) != names.end(); });
    }));
    EXPECT_EQ(test_support::read_file(temporary_ / "notes.pdf"), "theirs");
}

// Whether the program says the text on its standard error within twenty seconds of real time, reading what it
// says into `said`.
bool media_program_says(base::proc::Started& program, std::string& said, std::string_view text) {
    const auto given_up = std::chrono::steady_clock::now() + 20s;
    while (said.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            given_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{.fd = program.errors.get(), .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(program.errors.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Another wenlox of the same member, on settings of its own, starts and ends while this one keeps the
// LibreOffice it draws documents in: what it sweeps at its start and at its end is only what programs that
// ended left.
TEST_F(ProgramMedia, AnotherProgramOfTheMemberLeavesTheLibreOfficeThisOneDrawsIn) {
    file("plan.docx", test_support::docx_of("Quarterly plan", {{"Team", "Budget"}, {"North", "1200"}}));
    file("sums.xlsx", test_support::xlsx_of({{"Month", "Total"}, {"May", "42"}}));
    const auto first = run({act("ComputerSee", {{"path", "~/plan.docx"}})});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0]["success"], true) << first[0].dump().substr(0, 300);
    const auto kept = [&] {
        std::vector<std::string> names;
        for (const auto& name : test_support::names_in(temporary_))
            if (name.starts_with("wenlox-soffice-") || name.starts_with("wenlox-see-exports-"))
                names.push_back(name);
        return names;
    };
    const auto drawing_in = kept();
    ASSERT_EQ(drawing_in.size(), 2u) << test_support::names_in(temporary_).size();

    test_support::PairedProgram other;
    ASSERT_TRUE(other.start({{"TMPDIR", temporary_.string()}}));
    std::string said;
    ASSERT_TRUE(media_program_says(other.started(), said, "This computer is paired")) << said;
    ASSERT_TRUE(other.started().signal(SIGTERM));
    ASSERT_TRUE(test_support::ends(other.started()));
    EXPECT_EQ(kept(), drawing_in);

    const auto next = answered({act("ComputerSee", {{"path", "~/sums.xlsx"}})}, "d-");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]["receipt"], "Looked at page 1 of sums.xlsx (1 page), as LibreOffice draws it.")
        << next[0].dump().substr(0, 300);
}

TEST_F(ProgramMedia, HostileFilesAreRefusedAndTheProgramGoesOn) {
    const std::string text = test_support::pdf_of({{.lines = {"A page of words to cut short"}}});
    file("truncated.pdf", text.substr(0, text.size() / 3));
    file("encrypted.pdf", test_support::encrypted(text, "secret", "owner"));
    file("claims.png", test_support::png_claiming(30'000, 30'000));
    file("empty.jpg", "");
    file("document.png", text);
    ::mkfifo((home_ / "fifo.png").c_str(), 0600);
    file("fine.png", test_support::png_of(test_support::text_bitmap({"Still answering"})));
    std::vector<test_support::MadePage> many(10'000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].lines = {"Page " + std::to_string(i + 1) + " of ten thousand"};
    file("huge.pdf", test_support::pdf_of(many));
    const struct {
        Json act;
        std::string refusal;
    } cases[] = {
        {act("ComputerReadFile", {{"path", "~/truncated.pdf"}}),
         "Nothing was read: truncated.pdf could not be opened as a PDF."},
        {act("ComputerReadFile", {{"path", "~/encrypted.pdf"}}),
         "Nothing was read: encrypted.pdf is locked with a password \u2014 they open it in their PDF app."},
        {act("ComputerSee", {{"path", "~/encrypted.pdf"}}),
         "Nothing was seen: encrypted.pdf could not be drawn."},
        {act("ComputerReadFile", {{"path", "~/claims.png"}}),
         "Nothing was read: claims.png could not be opened as a picture."},
        {act("ComputerSee", {{"path", "~/claims.png"}}),
         "Nothing was seen: claims.png could not be read as a picture."},
        {act("ComputerReadFile", {{"path", "~/empty.jpg"}}),
         "Nothing was read: empty.jpg could not be opened as a picture."},
        {act("ComputerSee", {{"path", "~/empty.jpg"}}),
         "Nothing was seen: empty.jpg could not be read as a picture."},
        {act("ComputerReadFile", {{"path", "~/document.png"}}),
         "Nothing was read: document.png could not be opened as a picture."},
        {act("ComputerSee", {{"path", "~/document.png"}}),
         "Nothing was seen: document.png could not be read as a picture."},
        {act("ComputerSee", {{"path", "~/fifo.png"}}),
         "Nothing was seen: fifo.png could not be read as a picture."},
    };
    std::vector<Json> acts;
    for (const auto& c : cases)
        acts.push_back(c.act);
    // A PDF of 10,000 pages is read from where the agent asks, and drawn whole as its first 48.
    acts.push_back(act("ComputerReadFile", {{"path", "~/huge.pdf"}, {"offset", 9998}}));
    acts.push_back(act("ComputerSee", {{"path", "~/huge.pdf"}, {"whole", true}}));
    acts.push_back(act("ComputerReadFile", {{"path", "~/fine.png"}}));
    const auto answers = run(acts);
    ASSERT_EQ(answers.size(), acts.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i]["success"], false) << cases[i].refusal;
        EXPECT_EQ(answers[i]["receipt"], cases[i].refusal) << answers[i].dump();
    }
    const Json& tail = answers[std::size(cases)];
    EXPECT_EQ(tail["content"],
              "[page 9999]\nPage 9999 of ten thousand\n\n[page 10000]\nPage 10000 of ten thousand")
        << tail.dump().substr(0, 300);
    EXPECT_EQ(tail["total_pages"], 10'000);
    const Json& sheet = answers[std::size(cases) + 1];
    EXPECT_EQ(sheet["pages"], 10'000) << sheet.dump().substr(0, 300);
    EXPECT_EQ(sheet["drawn"], 48);
    EXPECT_EQ(answers.back()["content"], "Still answering");
}

}  // namespace
