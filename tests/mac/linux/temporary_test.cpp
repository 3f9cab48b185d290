#include "mac/temporary.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The service over a $TMPDIR of the test's choosing and a folder standing for /tmp.
class TemporaryFolder : public ::testing::Test {
protected:
    std::expected<fs::path, std::string> folder(std::optional<std::string> tmpdir, uid_t uid = ::geteuid()) {
        return temporary_over({.tmpdir = std::move(tmpdir), .shared = shared.path(), .uid = uid})->folder();
    }
    fs::path own(uid_t uid = ::geteuid()) const { return shared.path() / fmt::format("wenlox-{}", uid); }
    fs::path made(std::string name, mode_t mode) const {
        const fs::path path = places.path() / name;
        fs::create_directory(path);
        ::chmod(path.c_str(), mode);
        return path;
    }

    test_support::TempDir shared;
    test_support::TempDir places;
};

TEST_F(TemporaryFolder, TakesTmpdirOnlyWhenItIsAPrivateFolderOfTheMembers) {
    const fs::path private_folder = made("private", 0700);
    const fs::path readable = made("readable", 0755);
    const fs::path open_to_all = made("open", 0777);
    const fs::path open_to_group = made("group", 0770);
    fs::create_directory_symlink(private_folder, places.path() / "link");
    write_file(places.path() / "file", "");
    const struct {
        std::optional<std::string> tmpdir;
        std::optional<fs::path> taken;  // none: the folder of our own in /tmp
    } cases[] = {
        {private_folder.string(), private_folder},
        {private_folder.string() + "//", private_folder},
        {readable.string(), readable},
        {open_to_all.string(), std::nullopt},
        {open_to_group.string(), std::nullopt},
        // A trailing "/" must not lead through the link either.
        {(places.path() / "link").string(), std::nullopt},
        {(places.path() / "link").string() + "/", std::nullopt},
        {(places.path() / "file").string(), std::nullopt},
        {(places.path() / "missing").string(), std::nullopt},
        {"private", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder(c.tmpdir), c.taken.value_or(own())) << c.tmpdir.value_or("(unset)");
    }
    // Another user's private folder is not the member's; nor is the one this process then makes, which the
    // member does not own either.
    EXPECT_EQ(folder(private_folder.string(), ::geteuid() + 1), std::unexpected("Permission denied"));
}

TEST_F(TemporaryFolder, MakesItsOwnFolderPrivateWhateverTheUmask) {
    const mode_t before = ::umask(0277);
    const auto first = folder(std::nullopt);
    ::umask(before);
    ASSERT_EQ(first, own());
    EXPECT_EQ(mode_of(own()), 0700u);
    // Made once, then found.
    write_file(own() / "kept", "x");
    EXPECT_EQ(folder(std::nullopt), own());
    EXPECT_TRUE(fs::exists(own() / "kept"));
}

TEST_F(TemporaryFolder, NeverUsesWhatOthersPutAtItsName) {
    const fs::path elsewhere = made("elsewhere", 0700);
    const struct {
        const char* what;
        std::function<void(const fs::path&)> put;
        uid_t uid;
        std::string error;
    } cases[] = {
        {"a link to a private folder",
         [&](const fs::path& at) { fs::create_directory_symlink(elsewhere, at); }, ::geteuid(),
         "Too many levels of symbolic links"},
        {"a link that leads nowhere",
         [&](const fs::path& at) { fs::create_directory_symlink(places.path() / "nowhere", at); },
         ::geteuid(), "Too many levels of symbolic links"},
        {"a folder others may write",
         [](const fs::path& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0777);
         },
         ::geteuid(), "Permission denied"},
        // The member is someone else than whoever made this folder.
        {"another user's folder",
         [](const fs::path& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0700);
         },
         ::geteuid() + 1, "Permission denied"},
        {"a file", [](const fs::path& at) { write_file(at, ""); }, ::geteuid(), "Not a directory"},
    };
    for (const auto& c : cases) {
        test_support::TempDir tmp;
        const fs::path at = tmp.path() / fmt::format("wenlox-{}", c.uid);
        c.put(at);
        const auto found =
            temporary_over({.tmpdir = std::nullopt, .shared = tmp.path(), .uid = c.uid})->folder();
        EXPECT_EQ(found, std::unexpected(c.error)) << c.what;
    }
    // Nothing was made through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(places.path() / "nowhere"));
}

}  // namespace
}  // namespace mac
