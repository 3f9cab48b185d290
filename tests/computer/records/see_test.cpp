#include "computer/records/see.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "mac/temporary.hpp"
#include "support/fake_records.hpp"
#include "support/stand_ins.hpp"

namespace computer::records {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using base::Json;
using test_support::Answer;

class Seeing : public ::testing::Test {
protected:
    Seeing() {
        records.items_in(Place::Photos) = {
            {.id = "P1", .title = "IMG_1.HEIC", .fields = {{"file", "IMG_1.HEIC"}, {"kind", "photo"}}},
            {.id = "V1", .title = "IMG_2.MOV", .fields = {{"file", "IMG_2.MOV"}, {"kind", "video 1:15"}}},
        };
        records.on_picture = [this](const fs::path& file) {
            struct stat info {};
            ::stat(file.parent_path().c_str(), &info);
            folder_mode = info.st_mode & 07777;
            pictured = file;
        };
    }

    // The scratch folders left in the member's temporary folder.
    std::vector<std::string> left_behind() const {
        std::vector<std::string> names;
        for (const auto& entry :
             fs::directory_iterator(shared.path() / fmt::format("wenlox-{}", ::geteuid())))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string sips_out() const { return (pictured.parent_path() / "photo.jpg").string(); }

    test_support::TempDir shared;
    ::mac::Installed<::mac::Temporary> temporary{
        ::mac::temporary_over({.tmpdir = std::nullopt, .shared = shared.path(), .uid = ::geteuid()})};
    test_support::StandIn stand_in{{"sips"}};
    test_support::FakeRecords records;
    fs::path pictured;
    unsigned folder_mode = 0;
};

TEST_F(Seeing, AnswersThePhotoAsAJpegInBase64) {
    const std::string jpeg = "\xff\xd8\xff\xe0 JFIF\n\\bytes";
    stand_in.answer({{.when = {"-Z"}, .write = "--out", .file = jpeg}});

    const auto answer = see(records, "photos:/P1");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(base::json::compact(*answer).value(),
              R"({"success":true,"receipt":"Looked at “IMG_1.HEIC”.","record":{"act":"looked","subject":)"
              R"("IMG_1.HEIC","changed":false},"image":")" +
                  base::base64(jpeg) + R"("})");
    EXPECT_EQ(pictured.filename(), "photo");
    EXPECT_TRUE(pictured.parent_path().filename().string().starts_with("wenlox-photo-"));
    EXPECT_EQ(folder_mode, 0700u);
    ASSERT_EQ(stand_in.calls().size(), 1u);
    EXPECT_EQ(stand_in.calls()[0], (std::vector<std::string>{"-s", "format", "jpeg", "-Z", "1400",
                                                             pictured.string(), "--out", sips_out()}));
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(Seeing, APictureThatCannotBeDrawnSaysSo) {
    const std::string not_drawn = "Nothing was seen: “IMG_1.HEIC” could not be drawn as a picture.";
    const struct {
        std::string name;
        std::vector<Answer> sips;
    } cases[] = {
        {"fails", {{.exit = 1, .err = "Error: unable to render", .write = "--out", .file = "half"}}},
        {"writes nothing", {{.exit = 0}}},
        {"writes an empty file", {{.exit = 0, .write = "--out", .file = ""}}},
        {"outlives its limit", {{.hang = true}}},
    };
    for (const auto& c : cases) {
        stand_in.answer(c.sips);
        const auto answer = see(records, "photos:/P1", 200ms);
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error(), not_drawn) << c.name;
        EXPECT_TRUE(left_behind().empty()) << c.name;
    }
}

TEST_F(Seeing, RefusesAVideoAndWhatIsNoPhoto) {
    EXPECT_EQ(see(records, "photos:/V1").error(),
              acts::why("no_means",
                        "Nothing was seen: “IMG_2.MOV” is a video, which is not drawn as a picture. "
                        "Read it for its details."));
    EXPECT_EQ(
        acts::plain(see(records, "photos:Trips").error()).text,
        "Nothing was done: photos:Trips is not one photo — name one as its List gives it (photos:Name/…).");
    records.errors["picture"] = "Photos did not give it in time.";
    EXPECT_EQ(see(records, "photos:/P1").error(), "Photos did not give it in time.");
    EXPECT_TRUE(stand_in.calls().empty());
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(Seeing, WithoutAPrivateTemporaryFolderNothingIsSeen) {
    ::mac::Installed<::mac::Temporary> nowhere{::mac::temporary_over(
        {.tmpdir = std::nullopt, .shared = shared.path() / "missing", .uid = ::geteuid()})};
    EXPECT_EQ(see(records, "photos:/P1").error(), "Nothing was seen: No such file or directory");
}

}  // namespace
}  // namespace computer::records
