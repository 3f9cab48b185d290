#include "computer/details/mac.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_file_details.hpp"
#include "support/faked.hpp"
#include "support/plists.hpp"
#include "support/stand_ins.hpp"

namespace computer::details::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Texts = std::vector<std::string>;

class MacDetails : public testing::Test {
protected:
    void set(std::string_view name, const std::string& value) {
        ASSERT_TRUE(::mac::file_details().set_attribute(file_, name, value)) << name;
    }

    test_support::TempDir dir_;
    const fs::path file_ = test_support::write_file(dir_.path() / "photo.jpg", "x");
};

TEST_F(MacDetails, WhereFromsAreTrimmedAndBlankOnesLeftOut) {
    const Json addresses =
        Json::array({" https://example.com/report.pdf ", "", "  ", "https://example.com/"});
    for (const std::string& bytes :
         {test_support::binary_plist(addresses), test_support::xml_plist(addresses)}) {
        set(kWhereFroms, bytes);
        EXPECT_EQ(came_from(file_), (Texts{"https://example.com/report.pdf", "https://example.com/"}));
    }
    // One element that is no text makes the whole list unreadable, and so does a list that is no list.
    for (const Json& unreadable : {Json::array({"https://example.com/", 7u}), Json("https://example.com/")}) {
        set(kWhereFroms, test_support::binary_plist(unreadable));
        EXPECT_EQ(came_from(file_), Texts{}) << unreadable.dump();
    }
    set(kWhereFroms, "not a property list");
    EXPECT_EQ(came_from(file_), Texts{});
    EXPECT_EQ(came_from(dir_.path() / "missing"), Texts{});
}

TEST_F(MacDetails, TheCommentIsAPropertyListTextGivenAsWritten) {
    EXPECT_EQ(comment(file_), std::nullopt);
    set(kComment, test_support::binary_plist("  for the Q3 review"));
    EXPECT_EQ(comment(file_), "  for the Q3 review");
    set(kComment, test_support::xml_plist("Kundin • März"));
    EXPECT_EQ(comment(file_), "Kundin • März");
    set(kComment, test_support::xml_plist(Json::array({"a"})));
    EXPECT_EQ(comment(file_), std::nullopt);
}

TEST_F(MacDetails, WithoutTheMacsAttributesTheDesktopsOwnAreRead) {
    // What a Linux browser notes on a download, and a file manager's comment: plain texts.
    set(kXdgOrigin, " https://example.com/report.pdf ");
    set(kXdgReferrer, "https://example.com/reports");
    set(kXdgComment, "  Kundin \u2022 M\u00e4rz");
    EXPECT_EQ(came_from(file_), (Texts{"https://example.com/report.pdf", "https://example.com/reports"}));
    EXPECT_EQ(comment(file_), "  Kundin \u2022 M\u00e4rz");
    // Bytes that are no UTF-8 are no text.
    set(kXdgReferrer, "\xff\xfe");
    set(kXdgComment, "\xff\xfe");
    EXPECT_EQ(came_from(file_), Texts{"https://example.com/report.pdf"});
    EXPECT_EQ(comment(file_), std::nullopt);
    // The Mac's own come first, whole, where they are.
    set(kWhereFroms, test_support::binary_plist(Json::array({"https://example.org/a.zip"})));
    set(kComment, test_support::binary_plist("the Mac's"));
    EXPECT_EQ(came_from(file_), Texts{"https://example.org/a.zip"});
    EXPECT_EQ(comment(file_), "the Mac's");
}

TEST(MacAttributes, OneLongerThanAMebibyteIsAbsent) {
    test_support::Faked<::mac::FileDetails, test_support::FakeFileDetails> fake;
    fake->attributes[{"/f", std::string(kWhereFroms)}] = std::string(1'048'576, 'x');
    fake->attributes[{"/g", std::string(kWhereFroms)}] = std::string(1'048'577, 'x');
    EXPECT_EQ(xattr::get("/f", kWhereFroms)->size(), 1'048'576u);
    EXPECT_EQ(xattr::get("/g", kWhereFroms), std::nullopt);
}

TEST_F(MacDetails, TheQuarantineValueIsPassedOnAsBytes) {
    EXPECT_TRUE(quarantine(file_, std::nullopt));
    EXPECT_EQ(xattr::get(file_, kQuarantine), std::nullopt);
    const std::string value = "0083;66a1b2c3;Safari;\xff\x00\x01";
    ASSERT_TRUE(quarantine(file_, value));
    EXPECT_EQ(xattr::get(file_, kQuarantine), value);
    EXPECT_FALSE(quarantine(dir_.path() / "missing", value));
}

TEST(MacTags, SettingPassesTheSystemsWordsOrSaysNoneWereGiven) {
    test_support::Faked<::mac::FileDetails, test_support::FakeFileDetails> faked;
    auto& details = *faked;
    details.tag_lists["/f"] = {"Red"};

    EXPECT_TRUE(set_details("/f", std::nullopt));
    EXPECT_EQ(tags("/f"), Texts{"Red"});
    EXPECT_TRUE(set_details("/f", Texts{}));
    EXPECT_EQ(tags("/f"), Texts{});

    details.refuse_tags = "The volume is read-only.";
    EXPECT_EQ(set_details("/f", Texts{"Blue"}).error(), "The volume is read-only.");
    details.refuse_tags = "";
    EXPECT_EQ(set_details("/f", Texts{"Blue"}).error(), "no reason given");
}

TEST(MacPicture, FactsAreReadFromTheImagesOwnMetadata) {
    const struct {
        ::mac::ImageFacts facts;
        Shot shot;
    } cases[] = {
        {{.date_time_original = "2024:06:01 14:03:22", .offset_time_original = "+02:00"},
         {.taken = "2024-06-01 14:03:22 +02:00"}},
        {{.date_time_original = " 2024:06:01  14:03:22 ", .offset_time_original = " "},
         {.taken = "2024-06-01 14:03:22"}},
        {{.date_time_original = "0000:00:00 00:00:00"}, {}},  // a clock never set
        {{.date_time_original = "2024:06:01T14:03:22"}, {}},  // no space
        {{.date_time_original = "24:06:01 14:03:22"}, {}},    // not a whole date
        {{.make = "Canon", .model = "Canon EOS R5"}, {.camera = "Canon EOS R5"}},
        {{.make = "Apple", .model = "iPhone 15"}, {.camera = "Apple iPhone 15"}},
        {{.make = "NIKON CORPORATION", .model = "nikon corporation Z 6"},
         {.camera = "nikon corporation Z 6"}},
        {{.make = " Leica ", .model = " "}, {.camera = "Leica"}},
        {{.model = "X100V"}, {.camera = "X100V"}},
        {{.latitude = 33.8688, .latitude_ref = "S", .longitude = 151.2093, .longitude_ref = "E"},
         {.place = "-33.86880, 151.20930"}},
        {{.latitude = 40.7128, .latitude_ref = "n", .longitude = 74.006, .longitude_ref = "w"},
         {.place = "40.71280, -74.00600"}},
        {{.latitude = 1.5, .latitude_ref = "South", .longitude = 2.0, .longitude_ref = "West"},
         {.place = "1.50000, 2.00000"}},  // only a one-letter reference turns the sign
        {{.latitude = 1.5}, {}},
    };
    for (const auto& c : cases) {
        test_support::Faked<::mac::FileDetails, test_support::FakeFileDetails> fake;
        fake->images["/p.jpg"] = c.facts;
        const Shot shot = picture("/p.jpg");
        EXPECT_EQ(shot.taken, c.shot.taken) << c.facts.date_time_original.value_or("");
        EXPECT_EQ(shot.camera, c.shot.camera) << c.facts.model.value_or("");
        EXPECT_EQ(shot.place, c.shot.place) << c.facts.latitude.value_or(0);
    }
}

}  // namespace
}  // namespace computer::details::mac
