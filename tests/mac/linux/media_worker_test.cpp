// The media services run in the program's workers (the real worker program over the real libraries): what
// they answer is what the libraries answer in this process; a file that would hold a decoder for minutes or
// claim gigabytes is answered within the worker's time, while this process stays small and the next call is
// answered at once; and no worker outlives the document or the services it served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "mac/linux/media/module.hpp"
#include "mac/linux/media_wire.hpp"
#include "mac/linux/media_worker.hpp"
#include "support/media_files.hpp"
#include "support/memory.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kWorkerMost = 200'000'000;
// Bounds short enough for a test to see them pass; the decoders' real work here takes well under them.
constexpr mac::media::Bounds kBounds{
    .time = 20s, .address_space = 3ull << 30, .processor = 60s, .at_once = 4};

std::shared_ptr<mac::media::Workers> workers_with(mac::media::Bounds bounds) {
    return mac::media::workers(test_support::tool("wenlox-media-worker"), bounds);
}

// A page painted with a tiling pattern whose cell is painted with another, and that one with a third: a
// renderer tiles millions of cells for it and does not finish in minutes.
std::string nested_patterns() {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << /P0 5 0 R >> >> "
        "/Contents 4 0 R >>",
    };
    const auto stream = [](const std::string& dictionary, const std::string& content) {
        return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream";
    };
    objects.push_back(stream("", "/Pattern cs /P0 scn 0 0 612 792 re f"));
    constexpr int kDepth = 3;
    for (int level = 0; level < kDepth; ++level) {
        const bool last = level + 1 == kDepth;
        const std::string next = "/P" + std::to_string(level + 1);
        const std::string resources =
            last ? "/Resources << >>"
                 : "/Resources << /Pattern << " + next + " " + std::to_string(6 + level) + " 0 R >> >>";
        objects.push_back(
            stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 1 /YStep 1 "
                   "/Matrix [0.5 0 0 0.5 0 0] " +
                       resources,
                   last ? "0 0 0 rg 0 0 5 5 re f" : "/Pattern cs " + next + " scn 0 0 10 10 re f"));
    }
    return test_support::pdf_of_objects(objects);
}

// A page tree that names one page a quarter of a million times: the PDF library copies the page for each
// naming, and each copy costs more than the one before, so opening it does not end for many minutes.
std::string one_page_named_again_and_again() {
    constexpr int kTimes = 250'000;
    std::string kids;
    for (int i = 0; i < kTimes; ++i)
        kids += "3 0 R ";
    return test_support::pdf_of_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kTimes) + " >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
}

std::uint32_t big_endian(std::uint32_t value) {
    return __builtin_bswap32(value);
}

void chunk(std::string& png, std::string_view type, std::string_view data) {
    const std::uint32_t length = big_endian(static_cast<std::uint32_t>(data.size()));
    png.append(reinterpret_cast<const char*>(&length), 4);
    std::string body(type);
    body += data;
    png += body;
    const std::uint32_t crc = big_endian(
        static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    png.append(reinterpret_cast<const char*>(&crc), 4);
}

// A grey PNG of `side` × `side` pixels, all of them there, which deflate packs into a few hundred kilobytes.
std::string picture_bomb(std::uint32_t side) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    for (const std::uint32_t value : {big_endian(side), big_endian(side)})
        header.append(reinterpret_cast<const char*>(&value), 4);
    header += std::string("\x08\x00\x00\x00\x00", 5);
    chunk(png, "IHDR", header);
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::string row(side + 1, '\0');
    std::string packed;
    std::vector<char> out(1 << 16);
    for (std::uint32_t y = 0; y <= side; ++y) {
        const bool end = y == side;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = end ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

class MediaWorkers : public testing::Test {
protected:
    fs::path file(std::string_view name, std::string_view bytes) {
        return test_support::write_file(dir_.path() / name, bytes);
    }

    test_support::TempDir dir_;
};

TEST_F(MediaWorkers, AnswerAsTheLibrariesDoInThisProcess) {
    const auto workers = workers_with(kBounds);
    const auto pictures = mac::media::worker_pictures(workers);
    const auto recognition = mac::media::worker_text_recognition(workers);
    const auto documents = mac::media::worker_pdf_documents(workers);
    const std::unique_ptr<mac::Pictures> here{wenlox_media_pictures()};

    const mac::Bitmap words = test_support::text_bitmap({"Invoice number 4821"});
    const fs::path png = file("words.png", test_support::png_of(words));
    const auto decoded = pictures->decode(png, {.longest = 300, .most_pixels = kWorkerMost}, true);
    const auto expected = here->decode(png, {.longest = 300, .most_pixels = kWorkerMost}, true);
    ASSERT_TRUE(decoded && expected);
    EXPECT_EQ(decoded->pixels, expected->pixels);
    EXPECT_EQ(std::tie(decoded->width, decoded->height, decoded->bands),
              std::tie(expected->width, expected->height, expected->bands));
    EXPECT_EQ(pictures
                  ->decode(file("claims.png", test_support::png_claiming(30'000, 30'000)),
                           {.most_pixels = kWorkerMost}, false)
                  .error()
                  .why,
              mac::Unread::too_large);
    const auto jpeg = pictures->encode(words, 80);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(*jpeg, *here->encode(words, 80));

    const auto lines = recognition->recognise(words, {"en-US"}, 60s);
    ASSERT_TRUE(lines && lines->size() == 1);
    EXPECT_EQ(lines->front().text, "Invoice number 4821");

    const fs::path pdf =
        file("form.pdf", test_support::pdf_of({{.lines = {"A page of its own words"}}}, true));
    const auto document = documents->open(pdf);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->count(), 1u);
    EXPECT_NE(document->text(0).find("A page of its own words"), std::string::npos);
    EXPECT_EQ(document->widgets(0).size(), 2u);
    const auto page = document->draw(0, 85, 110);
    ASSERT_TRUE(page);
    EXPECT_EQ(std::pair(page->width, page->height), std::pair(85u, 110u));
    EXPECT_FALSE(document->stopped());
    EXPECT_FALSE(documents->open(file("not.pdf", "plain words")));

    const auto change = documents->change(pdf);
    ASSERT_TRUE(change);
    change->set_rotation(0, 90);
    change->set_value("Name", "Bea");
    ASSERT_TRUE(change->write(dir_.path() / "out.pdf"));
    const auto written = documents->open(dir_.path() / "out.pdf");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->box(0).rotation, 90);
    EXPECT_EQ(written->widgets(0).front().value, "Bea");
}

TEST_F(MediaWorkers, HearAsTheRecogniserDoesInThisProcess) {
    const auto speech = mac::media::worker_speech(workers_with(kBounds));
    const std::unique_ptr<mac::Speech> here{wenlox_media_speech()};
    EXPECT_TRUE(speech->recogniser());
    EXPECT_EQ(speech->status(), mac::kAllowed);
    EXPECT_EQ(speech->language(), "en-US");

    const fs::path said =
        file("said.raw", test_support::samples_of(test_support::spoken({{0.5, "Hello."}}, 2)));
    const auto told = [](mac::Speech& speech, const fs::path& sound) {
        std::optional<std::vector<mac::Said>> words;
        std::optional<mac::HearingError> error;
        EXPECT_TRUE(speech.hear(sound, [&](const std::optional<mac::Transcript>& result,
                                           const std::optional<mac::HearingError>& failed) {
            if (result) words = result->words;
            if (failed) error = failed;
        }));
        return std::pair(words, error ? std::optional(error->description) : std::nullopt);
    };
    const auto heard = told(*speech, said);
    ASSERT_TRUE(heard.first) << heard.second.value_or("");
    EXPECT_FALSE(heard.first->empty());
    EXPECT_EQ(heard, told(*here, said));
    EXPECT_EQ(told(*speech, dir_.path() / "missing.raw").second, "the sound to hear cannot be read");
}

TEST_F(MediaWorkers, TellAPicturesFactsAndGoOnPastFilesWithoutThem) {
    const auto pictures = mac::media::worker_pictures(workers_with(kBounds));
    const std::unique_ptr<mac::Pictures> here{wenlox_media_pictures()};
    const fs::path taken = fs::path{WENLOX_FIXTURES} / "pictures" / "taken.jpg";

    const mac::ImageFacts facts = pictures->facts(taken);
    EXPECT_EQ(facts, here->facts(taken));
    EXPECT_EQ(facts.model, "Canon EOS R5");
    // A file held open here, named through its descriptor as a held file is handed to a library.
    const base::Fd held{::open(taken.c_str(), O_PATH | O_CLOEXEC)};
    ASSERT_TRUE(held.open());
    EXPECT_EQ(pictures->facts(base::through(held.get())), facts);
    EXPECT_EQ(pictures->facts(file("cut.jpg", test_support::read_file(taken).substr(0, 200))),
              mac::ImageFacts{});
    EXPECT_EQ(pictures->facts(file("words.jpg", "just words")), mac::ImageFacts{});
    EXPECT_EQ(pictures->facts(taken), facts);
}

TEST_F(MediaWorkers, AFilePastItsBoundsIsAnsweredInTimeWhileThisProcessStaysSmall) {
    // Long enough for a sanitized worker to start on a busy machine, far short of what the files would take.
    constexpr auto kTime = 10s;
    // What killing a worker and its group takes, on a busy machine.
    constexpr auto kEnding = 10s;
    // What only the form's reader tells is not waited for: a page's pictures are not known at their first
    // ask, however fast a build reads the form.
    const auto workers = workers_with(
        {.time = kTime, .address_space = 3ull << 30, .processor = 60s, .at_once = 3, .form = 0ms});
    const auto pictures = mac::media::worker_pictures(workers);
    const auto documents = mac::media::worker_pdf_documents(workers);
    const fs::path patterns = file("patterns.pdf", nested_patterns());
    const fs::path repeated = file("repeated.pdf", one_page_named_again_and_again());
    // Just under the most pixels a picture may hold.
    const fs::path bomb = file("bomb.png", picture_bomb(14'000));
    const fs::path fine = file("fine.png", test_support::png_of(test_support::text_bitmap({"Fine"})));

    const std::int64_t before = test_support::peak_memory(::getpid());
    // Each answers, however, within its own time: read, refused, or stopped there.
    std::vector<std::pair<std::string_view, std::future<bool>>> hostile;
    const auto answered_in_time = [&](std::string_view file, auto&& call) {
        hostile.emplace_back(file, std::async(std::launch::async, [&, call] {
                                 const auto started = std::chrono::steady_clock::now();
                                 const bool answered = call();
                                 return answered &&
                                        std::chrono::steady_clock::now() - started < kTime + kEnding;
                             }));
    };
    for (int i = 0; i < 4; ++i) {
        answered_in_time("patterns", [&] {
            const auto document = documents->open(patterns);
            // Not opened within its time, or opened and stopped while it drew the page; once stopped, it
            // answers at once, and empty.
            return !document ||
                   (!document->draw(0, 1854, 2400) && document->stopped() && document->text(0).empty());
        });
        answered_in_time("repeated", [&] {
            // Its pages are drawn and read lazily, but asking for a page's pictures opens the whole page tree
            // with the other PDF library: that is given up on while it still lays out the pages.
            const auto document = documents->open(repeated);
            return !document || !document->images(0);
        });
        answered_in_time("bomb", [&] {
            // Whole, as a picture is printed: its pixels are never in this process.
            const auto whole = pictures->jpeg(bomb, {.longest = 0, .most_pixels = kWorkerMost}, 80);
            return whole.has_value() || whole.error().why == mac::Unread::broken ||
                   whole.error().why == mac::Unread::late;
        });
    }
    for (auto& [which, answer] : hostile)
        EXPECT_TRUE(answer.get()) << which;
    EXPECT_LT(test_support::peak_memory(::getpid()) - before, std::int64_t{150} << 20)
        << "this process took the decoders' memory";

    const auto after = std::chrono::steady_clock::now();
    const auto next = pictures->decode(fine, {.longest = 200, .most_pixels = kWorkerMost}, true);
    EXPECT_TRUE(next);
    EXPECT_LT(std::chrono::steady_clock::now() - after, kTime);
}

TEST_F(MediaWorkers, NoWorkerOutlivesItsServicesAndAnIdleOneServesTheNextCall) {
    const fs::path pdf = file("page.pdf", test_support::pdf_of({{.lines = {"Words"}}}));
    const auto children = [] { return test_support::running_children(::getpid()).size(); };
    {
        const auto workers = workers_with(kBounds);
        const auto documents = mac::media::worker_pdf_documents(workers);
        const auto pictures = mac::media::worker_pictures(workers);
        {
            const auto document = documents->open(pdf);
            ASSERT_TRUE(document);
            EXPECT_EQ(children(), 1u);
            // A call the same thread makes while the document is open is served by its worker; another
            // thread's has a worker of its own.
            ASSERT_TRUE(pictures->encode(test_support::text_bitmap({"Kept"}), 80));
            EXPECT_EQ(children(), 1u);
            ASSERT_TRUE(std::async(std::launch::async, [&] {
                            return pictures->encode(test_support::text_bitmap({"Kept"}), 80).has_value();
                        }).get());
            EXPECT_EQ(children(), 2u);
        }
        // The document closed, its worker waits beside the other, and serves the next one.
        EXPECT_EQ(children(), 2u);
        const auto again = documents->open(pdf);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->count(), 1u);
        EXPECT_EQ(children(), 2u);
    }
    EXPECT_TRUE(test_support::eventually([&] { return children() == 0; }));
}

TEST_F(MediaWorkers, APdfWhoseFormTakesLongIsReadByItsWordsAndItsWorkerEndsWithIt) {
    // The form's reader is not waited for: its reading has only begun when the pictures are first asked.
    auto bounds = kBounds;
    bounds.form = 0ms;
    const auto workers = workers_with(bounds);
    const auto documents = mac::media::worker_pdf_documents(workers);
    const fs::path pdf = file("fuzzed.pdf", test_support::pdf_named_again_and_again("Words of the page"));
    const auto children = [] { return test_support::running_children(::getpid()).size(); };
    {
        const auto document = documents->open(pdf);
        ASSERT_TRUE(document);
        EXPECT_NE(document->text(0).find("Words of the page"), std::string::npos);
        // What only the form's reader tells is not known in its time: pictures unknown, no widgets.
        EXPECT_FALSE(document->images(0));
        EXPECT_TRUE(document->widgets(0).empty());
        EXPECT_FALSE(document->stopped());
        EXPECT_EQ(children(), 1u);
    }
    // The reader still at work is not kept for another file.
    EXPECT_TRUE(test_support::eventually([&] { return children() == 0; }));
}

TEST_F(MediaWorkers, APictureThatWaitsPastItsTimeForAPlaceIsNotReadInTime) {
    base::ManualClock clock;
    const auto workers = mac::media::workers(
        test_support::tool("wenlox-media-worker"),
        {.time = 30s, .address_space = 3ull << 30, .processor = 60s, .at_once = 1}, clock);
    const auto documents = mac::media::worker_pdf_documents(workers);
    const auto pictures = mac::media::worker_pictures(workers);
    const fs::path pdf = file("page.pdf", test_support::pdf_of({{.lines = {"Words"}}}));
    const fs::path png = file("fine.png", test_support::png_of(test_support::text_bitmap({"Fine"})));
    // The one place is the open document's.
    const auto document = documents->open(pdf);
    ASSERT_TRUE(document);
    const base::Instant asked = clock.now();
    auto decoded = std::async(std::launch::async, [&] {
        return pictures->decode(png, {.longest = 200, .most_pixels = kWorkerMost}, true);
    });
    ASSERT_TRUE(test_support::eventually([&] { return clock.next_deadline() == asked + 30s; }));
    clock.advance(30s);
    const auto late = decoded.get();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().why, mac::Unread::late);
}

// Each document holds a place and, while it is open, has its page made a JPEG: with every place held by an
// open document, none waits for another's.
TEST_F(MediaWorkers, PagesDrawnAndMadeJpegsWhileTheirDocumentsHoldEveryPlaceAreAllAnswered) {
    for (const std::size_t places : {std::size_t{1}, std::size_t{4}}) {
        auto bounds = kBounds;
        bounds.at_once = places;
        const auto workers = workers_with(bounds);
        const auto documents = mac::media::worker_pdf_documents(workers);
        const auto pictures = mac::media::worker_pictures(workers);
        const fs::path pdf = file("page.pdf", test_support::pdf_of({{.lines = {"A page"}}}));
        std::latch all_open{static_cast<std::ptrdiff_t>(places)};
        std::vector<std::future<bool>> drawn;
        for (std::size_t i = 0; i < places; ++i)
            drawn.push_back(std::async(std::launch::async, [&] {
                const auto document = documents->open(pdf);
                all_open.count_down();
                if (!document) return false;
                all_open.wait();
                const auto page = document->draw(0, 85, 110);
                return page && pictures->encode(*page, 80).has_value() &&
                       pictures->draw({.width = 10, .height = 10}).has_value();
            }));
        for (auto& one : drawn)
            EXPECT_TRUE(one.get()) << places << " places";
    }
}

TEST(MediaWire, TakesMemoryAsTheBytesComeAndRefusesABitmapNotOfItsSize) {
    // A part that claims a gigabyte and brings a few bytes costs no more than those.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const base::Fd reading{ends[0]};
    {
        const base::Fd writing{ends[1]};
        std::string claim;
        for (const std::uint64_t value : {std::uint64_t{1} << 30})
            for (int i = 0; i < 8; ++i)
                claim.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        ASSERT_TRUE(base::write_all(writing.get(), claim + "{\"a\":"));
    }
    const std::int64_t before = test_support::peak_memory(::getpid());
    EXPECT_FALSE(mac::media::receive(reading.get()));
    EXPECT_LT(test_support::peak_memory(::getpid()) - before, std::int64_t{16} << 20);

    mac::media::Message message;
    const mac::Bitmap two_by_two{
        .width = 2, .height = 2, .bands = 3, .pixels = std::vector<std::uint8_t>(12, 9)};
    const base::Json part = mac::media::bitmap_part(message, two_by_two);
    ASSERT_TRUE(mac::media::bitmap_from(message, part));
    EXPECT_EQ(mac::media::bitmap_from(message, part)->pixels, two_by_two.pixels);
    struct Case {
        const char* what;
        base::Json part;
    };
    const Case cases[] = {
        {"wider than its bytes", {{"width", 200'000}, {"height", 2}, {"bands", 3}, {"pixels", 0}}},
        {"taller than its bytes", {{"width", 2}, {"height", 3}, {"bands", 3}, {"pixels", 0}}},
        {"of no bands", {{"width", 6}, {"height", 2}, {"bands", 0}, {"pixels", 0}}},
        {"of more bands than a picture has", {{"width", 1}, {"height", 2}, {"bands", 6}, {"pixels", 0}}},
        {"whose sizes wrap", {{"width", 4294967295u}, {"height", 4294967295u}, {"bands", 4}, {"pixels", 0}}},
        {"without its bytes", {{"width", 2}, {"height", 2}, {"bands", 3}, {"pixels", 7}}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(mac::media::bitmap_from(message, c.part)) << c.what;
}

}  // namespace
