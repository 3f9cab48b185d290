// The `wenlox` program itself with a relay in its media worker's place (support/media_relay.hpp): a PDF
// swapped for a link to a file outside the grant while its opening is held is read as the file held; two
// workers that claim gigabytes cost the program next to nothing; and a PDF whose form qpdf works on long
// is read by its words without waiting for it. Its edits, which need the accessibility bus, are tried in
// pdf_relay_program_display_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "mac/linux/media/module.hpp"
#include "support/media_files.hpp"
#include "support/media_relay.hpp"
#include "support/memory.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;

// What a lying worker claims to send, and the most the program may grow while two of them lie.
constexpr std::uint64_t kClaimed = 600ull << 20;
constexpr std::int64_t kMostGrowth = 64ll << 20;

class ProgramMediaWorker : public testing::Test {
protected:
    // The act's result on the granted file `name` (`bytes`), made a link to a file of `outside_bytes` beside
    // the granted home, never granted, while the worker's call `op` is held: after the program checked it.
    Json swapped_while_held(std::string_view op, std::string_view act, std::string_view name,
                            const std::string& bytes, const std::string& outside_bytes) {
        test_support::write_file(home_ / name, bytes);
        const fs::path outside = test_support::write_file(
            home_.parent_path() / "private" / ("secret" + fs::path(name).extension().string()),
            outside_bytes);
        if (!relayed_.start(op, "hold")) return nullptr;
        const std::string call = relayed_.hand(act, {{"path", "~/" + std::string(name)}});
        if (!relayed_.logged("holding " + std::string(op))) return nullptr;
        test_support::swap_for_link(home_ / name, outside);
        relayed_.open_gate();
        return relayed_.result_of(call);
    }

    test_support::RelayedProgram relayed_;
    const fs::path& home_ = relayed_.home();
};

TEST_F(ProgramMediaWorker, APdfSwappedForALinkWhileItsOpeningIsHeldIsReadAsTheFileHeld) {
    const std::string own = "The granted report of the spring term";
    const std::string secret = "The private secret nobody granted";
    const Json read =
        swapped_while_held("open", "ComputerReadFile", "report.pdf", test_support::pdf_of({{.lines = {own}}}),
                           test_support::pdf_of({{.lines = {secret}}}));
    EXPECT_EQ(read["success"], true) << read.dump();
    EXPECT_NE(read.dump().find(own), std::string::npos) << read.dump();
    EXPECT_EQ(read.dump().find(secret), std::string::npos) << read.dump();
}

// A picture swapped so while its call waits for the worker: what the act answers comes from the file held all
// the same, seen or read.
TEST_F(ProgramMediaWorker, APictureSwappedForALinkWhileItWaitsForItsWorkerIsSeenAsTheFileHeld) {
    const Json seen = swapped_while_held("jpeg", "ComputerSee", "photo.png",
                                         test_support::png_of(test_support::text_bitmap({"Ours"}, 40, 800)),
                                         test_support::png_of(test_support::text_bitmap({"Not"}, 40, 400)));
    ASSERT_EQ(seen["success"], true) << seen.dump().substr(0, 300);
    const auto jpeg = base::unbase64(seen.value("image", ""));
    ASSERT_TRUE(jpeg);
    const test_support::TempDir scratch;
    const std::unique_ptr<mac::Pictures> pictures{wenlox_media_pictures()};
    const auto shown =
        pictures->decode(test_support::write_file(scratch.path() / "seen.jpg", *jpeg), {}, true);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 800u);
}

TEST_F(ProgramMediaWorker, APictureSwappedForALinkWhileItWaitsForItsWorkerIsReadAsTheFileHeld) {
    const Json read = swapped_while_held(
        "decode", "ComputerReadFile", "words.png",
        test_support::png_of(test_support::text_bitmap({"Granted minutes of May"})),
        test_support::png_of(test_support::text_bitmap({"Private secret nobody granted"})));
    EXPECT_EQ(read["success"], true) << read.dump();
    EXPECT_NE(read.dump().find("Granted minutes"), std::string::npos) << read.dump();
    EXPECT_EQ(read.dump().find("secret"), std::string::npos) << read.dump();
}

TEST_F(ProgramMediaWorker, TwoWorkersThatClaimGigabytesCostTheProgramNextToNothing) {
    const std::string picture = test_support::png_of(test_support::text_bitmap({"Two pictures"}));
    test_support::write_file(home_ / "one.png", picture);
    test_support::write_file(home_ / "two.png", picture);
    // Each worker first holds its call, so that what the program holds is counted from there.
    ASSERT_TRUE(relayed_.start("decode", "lie", {{"MEDIA_RELAY_CLAIM", std::to_string(kClaimed)}}));
    relayed_.hand("ComputerReadFile", {{"path", "~/one.png"}});
    ASSERT_TRUE(relayed_.logged("holding decode"));
    relayed_.hand("ComputerReadFile", {{"path", "~/two.png"}});
    ASSERT_TRUE(relayed_.logged("holding decode", 2));
    const pid_t pid = relayed_.program().started().pid();
    const std::int64_t from = test_support::resident_bytes(pid);
    test_support::forget_peak(pid);
    relayed_.open_gate();
    // Each has sent its claim and a mebibyte of it, which the program has read.
    ASSERT_TRUE(relayed_.logged("lied at decode", 2));
    const std::int64_t most = test_support::peak_memory(pid);
    ASSERT_GT(from, 0);
    EXPECT_LT(most - from, kMostGrowth) << "from " << from << " to " << most;
}

TEST_F(ProgramMediaWorker, APdfWhoseFormTakesItsReaderLongIsReadByItsWords) {
    test_support::write_file(home_ / "fuzzed.pdf",
                             test_support::pdf_named_again_and_again("Words of the fuzzed report"));
    ASSERT_TRUE(relayed_.start("", ""));
    const Json read = relayed_.answer("ComputerReadFile", {{"path", "~/fuzzed.pdf"}});
    EXPECT_EQ(read["success"], true) << read.dump();
    EXPECT_EQ(read["content"], "[page 1]\nWords of the fuzzed report") << read.dump();
}

}  // namespace
