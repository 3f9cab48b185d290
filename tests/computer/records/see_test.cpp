#include "computer/records/see.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "mac/temporary.hpp"
#include "support/fake_media.hpp"
#include "support/fake_records.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::records {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using base::Json;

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

    test_support::TempDir shared;
    ::mac::Installed<::mac::Temporary> temporary{
        ::mac::temporary_over({.tmpdir = std::nullopt, .shared = shared.path(), .uid = ::geteuid()})};
    test_support::Faked<::mac::Pictures, test_support::FakePictures> pictures;
    test_support::FakeRecords records;
    fs::path pictured;
    unsigned folder_mode = 0;
};

TEST_F(Seeing, AnswersThePhotoAsAJpegInBase64) {
    const std::string jpeg = "\xff\xd8\xff\xe0 JFIF\n\\bytes";
    pictures->jpeg_answer = jpeg;

    const auto answer = see(records, "photos:/P1");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(base::json::compact(*answer).value(),
              R"({"success":true,"receipt":"Looked at “IMG_1.HEIC”.","record":{"act":"looked","subject":)"
              R"("IMG_1.HEIC","changed":false},"image":")" +
                  base::base64(jpeg) + R"("})");
    EXPECT_EQ(pictured.filename(), "photo");
    EXPECT_TRUE(pictured.parent_path().filename().string().starts_with("wenlox-photo-"));
    EXPECT_EQ(folder_mode, 0700u);
    ASSERT_EQ(pictures->asked.size(), 1u);
    EXPECT_EQ(pictures->asked[0].file, pictured);
    EXPECT_EQ(pictures->asked[0].scaling.longest, 1400u);
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(Seeing, APictureThatCannotBeDrawnSaysSo) {
    const std::string not_drawn = "Nothing was seen: “IMG_1.HEIC” could not be drawn as a picture.";
    using ::mac::Unread;
    for (const Unread why : {Unread::not_a_picture, Unread::too_large, Unread::broken}) {
        pictures->jpeg_answer = std::unexpected(::mac::PictureFailure{.why = why});
        const auto answer = see(records, "photos:/P1");
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), not_drawn);
        EXPECT_TRUE(left_behind().empty());
    }
    pictures->jpeg_answer = std::string{};
    EXPECT_EQ(see(records, "photos:/P1").error(), not_drawn);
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
    EXPECT_TRUE(pictures->asked.empty());
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(Seeing, WithoutAPrivateTemporaryFolderNothingIsSeen) {
    ::mac::Installed<::mac::Temporary> nowhere{::mac::temporary_over(
        {.tmpdir = std::nullopt, .shared = shared.path() / "missing", .uid = ::geteuid()})};
    EXPECT_EQ(see(records, "photos:/P1").error(), "Nothing was seen: No such file or directory");
}

}  // namespace
}  // namespace computer::records
