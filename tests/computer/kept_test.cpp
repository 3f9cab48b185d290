#include "computer/kept.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "mac/temporary.hpp"
#include "support/fake_versions.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace computer::kept {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::FakeVersions;

constexpr std::int64_t k10 = 1'714'557'600;  // 2024-05-01T10:00:00Z
const std::string kVersionLabelText = "notes.txt as it was saved 2024-05-01T10:00:00Z";

// A granted Documents folder holding R.zip and notes.txt with an earlier version, a zip outside the grant,
// and the member's temporary folder, where the copies are read.
class KeptParts : public testing::Test, protected test_support::GrantedHome {
protected:
    KeptParts() : GrantedHome({"Documents"}) {
        for (const fs::path& folder : {scratch_, home_ / "Outside"})
            fs::create_directories(folder);
        fs::permissions(scratch_, fs::perms::owner_all);
        test_support::write_raw_zip(documents_ / "R.zip",
                                    {{.name = "2024/notes.txt", .data = "hello"},
                                     {.name = "2024/scan.png", .data = "PNG", .method = 8}});
        test_support::write_raw_zip(home_ / "Outside" / "R.zip", {{.name = "a.txt", .data = "a"}});
        notes_ = test_support::write_file(documents_ / "notes.txt", "now");
        store_->add(notes_, "v1", "then", k10);
    }

    Json read(Json arguments) {
        return agent::perform(computer_,
                              Json{{"name", "ComputerReadFile"}, {"arguments", std::move(arguments)}});
    }
    // What is left in the temporary folder.
    std::vector<std::string> left() const { return test_support::names_in(scratch_); }

    const fs::path documents_ = home_ / "Documents";
    const fs::path scratch_ = root_ / "tmp";
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = scratch_.string(), .shared = root_, .uid = ::geteuid()})};
    test_support::Faked<::mac::Versions, FakeVersions> store_{root_ / "store"};
    fs::path notes_;
};

TEST_F(KeptParts, AnEntryIsReadFromACopyThatThenGoes) {
    const Json answer = read({{"path", "~/Documents/R.zip/2024/notes.txt"}});
    EXPECT_EQ(
        answer.dump(),
        Json({{"success", true}, {"text", "hello"}, {"receipt", "Read 2024/notes.txt in R.zip."}}).dump());
    EXPECT_EQ(left(), std::vector<std::string>{});
    // The copy is not the member's file: nothing enters the read map.
    EXPECT_FALSE(computer_.read().find((documents_ / "R.zip").string()));
    EXPECT_FALSE(computer_.read().find((documents_ / "R.zip/2024/notes.txt").string()));

    fs::path read_at;
    std::string bytes_then;
    base::Replaced words{picture_at, [&](Computer&, const fs::path& copy, std::uint64_t) {
                             read_at = copy;
                             bytes_then = test_support::read_file(copy);
                             return std::expected<Json, std::string>(Json{{"success", true},
                                                                          {"receipt", "Read scan.png."},
                                                                          {"text", "words"},
                                                                          {"witness", Json::array()}});
                         }};
    const Json seen = read({{"path", "~/Documents/R.zip/2024/scan.png"}});
    EXPECT_EQ(
        seen.dump(),
        Json({{"success", true}, {"receipt", "Read 2024/scan.png in R.zip."}, {"text", "words"}}).dump());
    EXPECT_EQ(bytes_then, "PNG");
    EXPECT_EQ(read_at.filename(), "scan.png");
    EXPECT_TRUE(read_at.parent_path().filename().string().starts_with("wenlox-see-"));
    EXPECT_EQ(read_at.parent_path().parent_path(), scratch_);
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(KeptParts, ARefusedReadLeavesNoCopyBehind) {
    {
        base::Replaced refusing{picture_at, [](Computer&, const fs::path&, std::uint64_t) {
                                    return std::expected<Json, std::string>(
                                        std::unexpected("Nothing was read: the picture holds no words."));
                                }};
        const struct {
            Json arguments;
            std::string receipt;  // empty: the archive's own refusal
        } cases[] = {
            {{{"path", "~/Documents/R.zip/2024/scan.png"}}, "Nothing was read: the picture holds no words."},
            {{{"path", "~/Documents/R.zip/2024/gone.txt"}}, ""},
            {{{"path", "~/Documents/R.zip/2024"}}, ""},
        };
        for (const auto& c : cases) {
            const Json answer = read(c.arguments);
            EXPECT_EQ(answer["success"], false) << c.arguments;
            if (!c.receipt.empty()) {
                EXPECT_EQ(answer["receipt"], c.receipt);
            }
            EXPECT_FALSE(answer.contains("witness"));
            EXPECT_EQ(left(), std::vector<std::string>{}) << c.arguments;
        }
    }
    // A kind whose reader this build lacks is refused before anything is copied.
    base::Replaced none{picture_at, {}};
    EXPECT_EQ(read({{"path", "~/Documents/R.zip/2024/scan.png"}})["receipt"],
              "ComputerReadFile is not an act this computer performs.");
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(KeptParts, AReadOfTextTakesOnlyTheStartItShows) {
    // The check at the entry's end would fail: a read that takes only the start never reaches it.
    test_support::RawEntry long_text{.name = "long.txt", .data = std::string(200'000, 'w'), .method = 8};
    long_text.crc = 1234;
    test_support::write_raw_zip(documents_ / "L.zip", {long_text});
    const Json answer = read({{"path", "~/Documents/L.zip/long.txt"}});
    EXPECT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["text"], std::string(60'000, 'w'));
    EXPECT_EQ(answer["note"], "Only the start of the file is shown: it is longer than one read holds.");
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(KeptParts, AnEarlierVersionIsReadAsItWasSaved) {
    const Json answer = read({{"path", "~/Documents/notes.txt"}, {"part", " V1 "}});
    EXPECT_EQ(
        answer.dump(),
        Json({{"success", true}, {"text", "then"}, {"receipt", "Read " + kVersionLabelText + "."}}).dump());
    EXPECT_FALSE(computer_.read().find(notes_.string()));
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(KeptParts, ADocumentOrPdfReadFromAKeptPartSaysWhatItIs) {
    // A version kept as a package folder is copied whole.
    const fs::path report = test_support::write_file(documents_ / "report.pdf", "%PDF now");
    const fs::path package = root_ / "store" / "v2.pdf";
    test_support::write_file(package / "Contents" / "page.txt", "page then");
    store_->add_stored(report, package, k10);
    test_support::write_raw_zip(documents_ / "P.zip", {{.name = "deck.pdf", .data = "%PDF entry"}});

    std::vector<std::string> copies;
    base::Replaced pages{pdf_at, [&](Computer&, const fs::path& copy, std::uint64_t offset) {
                             EXPECT_EQ(offset, 3u);
                             copies.push_back(fs::is_directory(copy)
                                                  ? test_support::read_file(copy / "Contents" / "page.txt")
                                                  : test_support::read_file(copy));
                             return std::expected<Json, std::string>(Json{{"success", true},
                                                                          {"receipt", "Read it."},
                                                                          {"text", "t"},
                                                                          {"note", "Page 1 of 1."},
                                                                          {"witness", Json::array()},
                                                                          {"total_pages", 1}});
                         }};
    const struct {
        Json arguments;
        std::string receipt;
        std::string_view note;
    } cases[] = {
        {{{"path", "~/Documents/P.zip/deck.pdf"}, {"offset", 3}}, "Read deck.pdf in P.zip.", kArchiveNote},
        {{{"path", "~/Documents/report.pdf"}, {"part", "v2"}, {"offset", 3}},
         "Read report.pdf as it was saved 2024-05-01T10:00:00Z.",
         kVersionNote},
    };
    for (const auto& c : cases) {
        const Json answer = read(c.arguments);
        EXPECT_EQ(answer.dump(), Json({{"success", true},
                                       {"receipt", c.receipt},
                                       {"text", "t"},
                                       {"note", c.note},
                                       {"total_pages", 1}})
                                     .dump());
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"%PDF entry", "page then"}));
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(KeptParts, WhatNamesAKeptPartAndWhereItComesFrom) {
    const struct {
        Json arguments;
        bool taken;
        std::string refusal;  // of `source`; empty when it finds one
    } cases[] = {
        {{{"path", "~/Documents/R.zip/2024/notes.txt"}}, true, ""},
        {{{"path", " ~/Documents/R.zip/2024/notes.txt\n"}}, true, ""},
        {{{"path", "~/Documents/notes.txt"}, {"part", " v1 "}}, true, ""},
        {{{"path", "~/Documents/R.zip"}},
         false,
         "~/Documents/R.zip is not an earlier version or an archive's entry."},
        {{{"path", "~/Documents/notes.txt"}},
         false,
         "~/Documents/notes.txt is not an earlier version or an archive's entry."},
        {{{"path", "~/Documents/notes.txt"}, {"part", "history"}},
         false,
         "~/Documents/notes.txt is not an earlier version or an archive's entry."},
        {{{"path", "~/Documents/R.zip/2024/notes.txt"}, {"part", "v1"}},
         true,
         "Nothing was read: an entry inside an archive has no earlier versions; the archive itself may."},
        {{{"path", "~/Documents/notes.txt"}, {"part", "v9"}},
         true,
         "Nothing was read: notes.txt has no earlier version v9 on their computer \u2014 Read it with part "
         "history for the ids it has."},
        {{{"path", "~/Outside/R.zip/a.txt"}},
         true,
         "\x1fnot_granted\x1f~/Outside/R.zip is outside the folders they granted you (~/Documents). Ask them "
         "to "
         "add it in wenlox's Settings (This computer)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_part(granted_, c.arguments), c.taken) << c.arguments;
        const auto found = source(granted_, c.arguments);
        EXPECT_EQ(found ? std::string() : found.error(), c.refusal) << c.arguments;
    }
    const auto entry = source(granted_, {{"path", "~/Documents/R.zip/2024/notes.txt"}})->named();
    EXPECT_EQ(entry.leaf, "notes.txt");
    EXPECT_EQ(entry.label, "2024/notes.txt in R.zip");
    const auto earlier = source(granted_, {{"path", "~/Documents/notes.txt"}, {"part", "v1"}})->named();
    EXPECT_EQ(earlier.leaf, "notes.txt");
    EXPECT_EQ(earlier.label, kVersionLabelText);
}

TEST_F(KeptParts, TheOfficeEngineTakesAKeptPartsBytesWithinItsLimit) {
    EXPECT_FALSE(bytes(granted_, {{"path", "~/Documents/notes.txt"}}, kEngineMost));

    const auto entry = bytes(granted_, {{"path", "~/Documents/R.zip/2024/notes.txt"}}, kEngineMost);
    ASSERT_TRUE(entry && *entry);
    EXPECT_EQ((*entry)->path, (documents_ / "R.zip").string());
    EXPECT_EQ((*entry)->leaf, "notes.txt");
    EXPECT_EQ((*entry)->bytes, "hello");
    EXPECT_EQ((*entry)->label, "2024/notes.txt in R.zip");

    const auto earlier = bytes(granted_, {{"path", "~/Documents/notes.txt"}, {"part", "v1"}}, kEngineMost);
    ASSERT_TRUE(earlier && *earlier);
    EXPECT_EQ((*earlier)->path, notes_.string());
    EXPECT_EQ((*earlier)->bytes, "then");
    EXPECT_EQ((*earlier)->label, kVersionLabelText);

    constexpr std::uint64_t kTwoMegabytes = 2 * 1'048'576;
    store_->add(notes_, "big", std::string(kTwoMegabytes + 1, 'x'), k10);
    const Json big = {{"path", "~/Documents/notes.txt"}, {"part", "big"}};
    EXPECT_EQ(bytes(granted_, big, kTwoMegabytes)->error(),
              "Nothing was done: " + kVersionLabelText +
                  " is larger than the 2 MB wenlox works on from a "
                  "computer.");
    EXPECT_EQ((*bytes(granted_, big, kTwoMegabytes + 1))->bytes.size(), kTwoMegabytes + 1);
}

}  // namespace
}  // namespace computer::kept
