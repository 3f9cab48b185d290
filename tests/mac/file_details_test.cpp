// This build's file details: extended attributes and tags are real Linux attributes.
#include "mac/file_details.hpp"

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class LinuxDetails : public testing::Test {
protected:
    LinuxDetails() : details_(mac::built_in<mac::FileDetails>()) {}

    std::optional<std::string> raw(std::string_view key) const {
        char value[256];
        const ssize_t got = ::getxattr(file_.c_str(), std::string(key).c_str(), value, sizeof value);
        if (got < 0) return std::nullopt;
        return std::string(value, static_cast<std::size_t>(got));
    }

    test_support::TempDir dir_;
    const fs::path file_ = test_support::write_file(dir_.path() / "a.txt", "x");
    std::unique_ptr<mac::FileDetails> details_;
};

TEST_F(LinuxDetails, AttributesAreTheFilesOwnUserAttributes) {
    const std::string value("where\0from", 10);
    ASSERT_TRUE(details_->set_attribute(file_, "com.apple.quarantine", value));
    EXPECT_EQ(raw("user.com.apple.quarantine"), value);
    EXPECT_EQ(details_->attribute(file_, "com.apple.quarantine", 10), value);
    EXPECT_EQ(details_->attribute(file_, "com.apple.quarantine", 9), std::nullopt);  // longer than asked
    EXPECT_EQ(details_->attribute(file_, "com.apple.metadata:kMDItemWhereFroms", 100), std::nullopt);
    EXPECT_EQ(details_->attribute(dir_.path() / "missing", "com.apple.quarantine", 100), std::nullopt);
    EXPECT_EQ(details_->set_attribute(dir_.path() / "missing", "com.apple.quarantine", "x").error(), ENOENT);
    EXPECT_EQ(details_->set_attribute(dir_.path() / std::string("a.txt\0x", 7), "com.apple.quarantine", "x")
                  .error(),
              EINVAL);
}

TEST_F(LinuxDetails, TagsAreTheDesktopsCommaSeparatedList) {
    EXPECT_EQ(details_->tags(file_), Names{});
    ASSERT_TRUE(details_->set_tags(file_, {"Red", "Clients 2024", "naïve"}));
    EXPECT_EQ(raw("user.xdg.tags"), "Red,Clients 2024,naïve");
    EXPECT_EQ(details_->tags(file_), (Names{"Red", "Clients 2024", "naïve"}));

    // What another program wrote, with an empty name in it.
    ASSERT_EQ(::setxattr(file_.c_str(), "user.xdg.tags", "a,,b,", 5, 0), 0);
    EXPECT_EQ(details_->tags(file_), (Names{"a", "b"}));

    // A comma cannot be told apart from the list's own; nothing changes.
    EXPECT_EQ(details_->set_tags(file_, {"Red", "a,b"}).error(), "A tag name here may not hold a comma.");
    EXPECT_EQ(details_->tags(file_), (Names{"a", "b"}));

    ASSERT_TRUE(details_->set_tags(file_, {}));
    EXPECT_EQ(raw("user.xdg.tags"), std::nullopt);
    EXPECT_TRUE(details_->set_tags(file_, {}));  // nothing left to remove
    EXPECT_EQ(details_->set_tags(dir_.path() / "missing", {"Red"}).error(), "No such file or directory");
}

TEST_F(LinuxDetails, ImageFactsOnlyFromAPictureNoShownNamesAndNothingOnlyInTheCloud) {
    EXPECT_EQ(details_->image(file_), mac::ImageFacts{});
    EXPECT_EQ(details_->image(fs::path{WENLOX_FIXTURES} / "pictures" / "taken.jpg").make, "Canon");
    EXPECT_EQ(details_->shown_name(file_), std::nullopt);
    struct stat info;
    ASSERT_EQ(::lstat(file_.c_str(), &info), 0);
    EXPECT_FALSE(details_->cloud_only(info));
}

}  // namespace
