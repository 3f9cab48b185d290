#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Files, OpensOnlyARegularFileAndReadsItWhole) {
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "file", std::string("a\0b", 3));
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path link = dir.path() / "link";
    fs::create_symlink(file, link);

    struct Case {
        fs::path path;
        std::expected<std::string, int> read;
    };
    const Case cases[] = {
        {file, std::string("a\0b", 3)},
        {link, std::string("a\0b", 3)},
        {dir.path() / "missing", std::unexpected(ENOENT)},
        {dir.path(), std::unexpected(EINVAL)},
        {pipe, std::unexpected(EINVAL)},  // at once: nobody writes to it
        {"/dev/null", std::unexpected(EINVAL)},
        // The system would take the path only up to the NUL and open "file".
        {dir.path() / std::string("file\0/x", 7), std::unexpected(EINVAL)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::read_regular(c.path), c.read) << c.path;
    EXPECT_TRUE(base::has_nul(std::string("a\0", 2)));
    EXPECT_FALSE(base::has_nul("a"));
}

// Whether the descriptor is closed when a program starts: a library that starts one (WebKit its pages'
// processes) hands it whatever it finds open otherwise.
bool closed_on_exec(const base::Fd& fd) {
    const int flags = ::fcntl(fd.get(), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

TEST(Files, AFileOpenedHereIsNotInheritedByAProgramStartedMeanwhile) {
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "computer.json", "{}");

    auto opened = base::open_regular(file);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(closed_on_exec(opened->fd));

    // The same file opened the plain way is not, so the look would find a leak.
    base::Fd plain{::open(file.c_str(), O_RDONLY)};
    ASSERT_TRUE(plain.open());
    EXPECT_FALSE(closed_on_exec(plain));
}

TEST(Files, SyncsAFolderButNoFile) {
    test_support::TempDir dir;
    EXPECT_TRUE(base::sync_folder(dir.path()).has_value());
    const fs::path file = test_support::write_file(dir.path() / "file", "x");
    EXPECT_EQ(base::sync_folder(file), std::unexpected(ENOTDIR));
    EXPECT_EQ(base::sync_folder(dir.path() / "missing"), std::unexpected(ENOENT));
}

TEST(Files, ReplacesAFilePrivatelyAndLeavesNothingBeside) {
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "key", "older and longer");
    ::chmod(file.c_str(), 0644);
    const mode_t mask = ::umask(0);  // the loosest mask: the mode must not depend on it
    auto written = base::write_beside(file, "new");
    ::umask(mask);
    ASSERT_TRUE(written.has_value()) << written.error().step;
    EXPECT_EQ(test_support::read_file(file), "older and longer");  // nothing has changed yet

    ASSERT_TRUE(base::put_in_place(*written, file).has_value());
    EXPECT_EQ(test_support::read_file(file), "new");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, WritesAWholeFileOverWhatWasThereWithTheUsualMode) {
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "face.ttf", "older and longer");
    const mode_t mask = ::umask(022);
    const auto over = base::write_whole(file, std::string("n\0w", 3));
    const auto fresh = base::write_whole(dir.path() / "new.ttf", "new");
    ::umask(mask);
    ASSERT_TRUE(over.has_value());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(test_support::read_file(file), std::string("n\0w", 3));
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "new.ttf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    fs::create_directory(dir.path() / "taken");
    EXPECT_EQ(base::write_whole(dir.path() / "taken", "x"), std::unexpected(EISDIR));
    EXPECT_EQ(base::write_whole(dir.path() / "missing" / "x", "x"), std::unexpected(ENOENT));
    EXPECT_EQ(base::write_whole(dir.path() / std::string("face.ttf\0x", 10), "x"), std::unexpected(EINVAL));
}

TEST(Files, AReplacementThatFailsLeavesNothingBehind) {
    test_support::TempDir dir;
    auto nowhere = base::write_beside(dir.path() / "no such folder" / "key", "bytes");
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_EQ(nowhere.error().step, "written");
    EXPECT_EQ(nowhere.error().error, ENOENT);

    // A folder stands where the file should go: the rename fails and the written file goes.
    fs::create_directory(dir.path() / "taken");
    fs::create_directory(dir.path() / "taken" / "inside");
    auto written = base::write_beside(dir.path() / "taken", "bytes");
    ASSERT_TRUE(written.has_value());
    auto placed = base::put_in_place(*written, dir.path() / "taken");
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error().step, "put in place");
    EXPECT_FALSE(fs::exists(*written));
}

// A file of any name the system takes is written whole beside its place first: the hidden name it is written
// under first is cut short, so a long name (a mail's attachment's, up to the system's 255 bytes) is written
// as well as a short one.
TEST(Files, WritesANewOrReplacedFileWhateverTheLengthOfItsName) {
    test_support::TempDir dir;
    std::string accented;
    for (int i = 0; i < 110; ++i)
        accented += "\xc3\xa9";
    for (const std::string& name :
         {std::string("a.pdf"), std::string(213, 'a') + ".pdf", std::string(214, 'a') + ".pdf",
          std::string(251, 'a') + ".pdf", accented}) {
        const fs::path file = dir.path() / name;
        ASSERT_TRUE(base::write_new(file, "first").has_value()) << name.size();
        EXPECT_EQ(base::write_new(file, "again"), std::unexpected(EEXIST)) << name.size();
        ASSERT_TRUE(base::replace_file(file, "second").has_value()) << name.size();
        EXPECT_EQ(test_support::read_file(file), "second");
        EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{name});
        fs::remove(file);
    }
}

TEST(Files, ReadsUpToAsManyBytesAsAskedFromWhereItStands) {
    test_support::TempDir dir;
    auto file = base::open_regular(test_support::write_file(dir.path() / "file", "abcdef"));
    ASSERT_TRUE(file);
    EXPECT_EQ(base::read_up_to(file->fd, 4), "abcd");
    EXPECT_EQ(base::read_up_to(file->fd, 4), "ef");  // the file ends
    EXPECT_EQ(base::read_up_to(file->fd, 4), "");
    EXPECT_EQ(base::read_up_to(base::Fd{}, 4).error(), EBADF);
}

TEST(Files, AFolderYieldsItsEntriesOnceWithoutDotAndDotDot) {
    test_support::TempDir dir;
    test_support::write_file(dir.path() / "a.txt", "x");
    test_support::write_file(dir.path() / ".hidden", "x");
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink("a.txt", dir.path() / "link");

    auto folder = base::Folder::open(dir.path());
    ASSERT_TRUE(folder);
    std::map<std::string, unsigned char> seen;
    while (auto entry = folder->next()) {
        EXPECT_TRUE(seen.emplace(std::string(entry->name), entry->type).second) << entry->name;
        struct stat info;
        EXPECT_EQ(::fstatat(folder->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW), 0) << entry->name;
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.count("."), 0u);
    EXPECT_EQ(seen.count(".."), 0u);
    for (const auto& [name, type] : seen) {
        // DT_UNKNOWN is allowed of a file system; ext4 and tmpfs say what each entry is.
        if (type == DT_UNKNOWN) continue;
        const unsigned char expected = name == "sub" ? DT_DIR : name == "link" ? DT_LNK : DT_REG;
        EXPECT_EQ(type, expected) << name;
    }

    EXPECT_EQ(base::Folder::open(dir.path() / "a.txt").error(), ENOTDIR);
    EXPECT_EQ(base::Folder::open(dir.path() / "missing").error(), ENOENT);
    EXPECT_EQ(base::Folder::open(dir.path() / std::string("sub\0/x", 6)).error(), EINVAL);
}

TEST(Files, AReplacedFileIsNeverSeenHalfWritten) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "workspaces.json";
    const std::string shorter(1 << 20, 'a');
    const std::string longer(2 << 20, 'b');
    ASSERT_TRUE(base::replace_file(file, shorter).has_value());

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::jthread reader{[&] {
        while (!done.load()) {
            const auto seen = base::read_regular(file);
            if (!seen || (*seen != shorter && *seen != longer)) ++torn;
        }
    }};
    for (int round = 0; round < 40; ++round)
        ASSERT_TRUE(base::replace_file(file, round % 2 ? shorter : longer).has_value());
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Where it cannot be replaced, what was there stays and nothing is left beside it.
    fs::create_directories(dir.path() / "taken" / "inside");
    const auto failed = base::replace_file(dir.path() / "taken", "bytes");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().step, "put in place");
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Files, AScratchFileOrFolderIsGoneWithAllItHoldsWhenItsHolderEnds) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "wenlox-see-1.jpg";
    const fs::path folder = dir.path() / "wenlox-see-2";
    const fs::path never_made = dir.path() / "wenlox-see-3.jpg";
    {
        const base::Scratch a{file}, b{folder}, c{never_made};
        test_support::write_file(file, "picture");
        test_support::write_file(folder / "inner" / "photo.jpg", "picture");
        EXPECT_EQ(a.path(), file);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A moved holder leaves the folder to the new one, and a link planted inside is removed, not followed.
    const fs::path kept = dir.path() / "kept.txt";
    test_support::write_file(kept, "member's");
    {
        std::optional<base::Scratch> first{std::in_place, folder};
        test_support::write_file(folder / "photo.jpg", "picture");
        fs::create_symlink(kept, folder / "link");
        base::Scratch second{std::move(*first)};
        first.reset();
        EXPECT_TRUE(fs::exists(folder / "photo.jpg"));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(test_support::read_file(kept), "member's");
}

TEST(Files, EverySiblingHasANameOfItsOwnWithinTheSystemsLimit) {
    const fs::path folder = "/in";
    const fs::path first = base::sibling_of(folder / "deck.pptx");
    const fs::path second = base::sibling_of(folder / "deck.pptx");
    EXPECT_NE(first, second);
    for (const fs::path& sibling : {first, second}) {
        EXPECT_EQ(sibling.parent_path(), folder);
        EXPECT_TRUE(sibling.filename().native().starts_with(".deck.pptx.wenlox-")) << sibling;
        EXPECT_TRUE(base::is_sibling(sibling.filename().native())) << sibling;
    }
    // A name near the limit is cut short, never inside a character.
    std::string accented;
    for (int i = 0; i < 27; ++i)
        accented += "\xc3\xa9";
    for (const std::string& name : {std::string(255, 'a'), std::string(200, 'a') + accented}) {
        const std::string made = base::sibling_of(folder / name).filename().native();
        EXPECT_LE(made.size(), 255u);
        EXPECT_TRUE(base::is_sibling(made));
        EXPECT_TRUE(base::text::valid(made)) << made;
    }
    for (const char* name : {".deck.pptx.wenlox", "deck.pptx", ".deck.pptx.wenlox-not-a-uuid"})
        EXPECT_FALSE(base::is_sibling(name)) << name;
}

TEST(Files, ReplacesAFileThroughItsHiddenSiblingNeverThroughWhatStandsThere) {
    test_support::TempDir dir;
    const fs::path outside = test_support::write_file(dir.path() / "outside" / "secret", "theirs");
    const fs::path folder = dir.path() / "in";
    const fs::path file = test_support::write_file(folder / "deck.pptx", "old");

    const mode_t mask = ::umask(022);
    const auto replaced = base::replace_through_sibling(file, "new");
    ::umask(mask);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().step;
    EXPECT_EQ(test_support::read_file(file), "new");
    EXPECT_EQ(test_support::read_file(outside), "theirs");
    EXPECT_EQ(test_support::names_in(folder), std::vector<std::string>{"deck.pptx"});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // A link at the file itself is replaced, not written through.
    fs::remove(file);
    fs::create_symlink(outside, file);
    ASSERT_TRUE(base::replace_through_sibling(file, "newer").has_value());
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(test_support::read_file(file), "newer");
    EXPECT_EQ(test_support::read_file(outside), "theirs");
}

TEST(Files, ASiblingNotPutInPlaceLeavesNothingBehind) {
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "a.txt", "old");
    {
        auto sibling = base::Sibling::make(file, base::sibling_of(file));
        ASSERT_TRUE(sibling.has_value());
        ASSERT_TRUE(base::write_all(sibling->fd(), "half").has_value());
        EXPECT_TRUE(fs::exists(sibling->path()));
    }
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(test_support::read_file(file), "old");

    // Whatever stands at the sibling's name is never removed or written through: the sibling cannot be made.
    const fs::path outside = test_support::write_file(dir.path() / "outside", "theirs");
    const fs::path folder_there = base::sibling_of(file);
    const fs::path link_there = base::sibling_of(file);
    fs::create_directory(folder_there);
    fs::create_symlink(outside, link_there);
    for (const fs::path& there : {folder_there, link_there}) {
        const auto blocked = base::Sibling::make(file, there);
        ASSERT_FALSE(blocked.has_value());
        EXPECT_EQ(blocked.error().error, EEXIST);
    }
    EXPECT_TRUE(fs::is_directory(folder_there));
    EXPECT_EQ(test_support::read_file(outside), "theirs");

    // The rename fails where a folder stands at the file: the sibling goes all the same.
    const fs::path taken = dir.path() / "taken";
    fs::create_directories(taken / "inside");
    auto sibling = base::Sibling::make(taken, base::sibling_of(taken));
    ASSERT_TRUE(sibling.has_value());
    const fs::path made = sibling->path();
    const auto placed = sibling->put_in_place();
    ASSERT_FALSE(placed.has_value());
    EXPECT_FALSE(sibling->placed());
    EXPECT_FALSE(fs::exists(made));
}

TEST(Files, ASiblingCanKeepTheModeAndAttributesOfTheFileItReplaces) {
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "budget.xlsx", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0750), 0);
    if (::setxattr(file.c_str(), "user.where", "from them", 9, 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes: " << base::error_text(errno);

    const mode_t mask = ::umask(077);  // the mask takes nothing from what is kept
    auto sibling = base::Sibling::make(file, base::sibling_of(file), base::Keep::mode_and_attributes);
    ::umask(mask);
    ASSERT_TRUE(sibling.has_value()) << sibling.error().step;
    ASSERT_TRUE(base::write_all(sibling->fd(), "new").has_value());
    ASSERT_TRUE(sibling->put_in_place().has_value());

    EXPECT_EQ(test_support::read_file(file), "new");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    char value[32] = {};
    ASSERT_EQ(::getxattr(file.c_str(), "user.where", value, sizeof value), 9);
    EXPECT_EQ(std::string(value, 9), "from them");

    // Keeping what a file has needs the file: none there, no sibling is left.
    const fs::path missing = dir.path() / "missing.xlsx";
    const auto none =
        base::Sibling::make(missing, base::sibling_of(missing), base::Keep::mode_and_attributes);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().error, ENOENT);
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"budget.xlsx"});
}

TEST(Files, RenamesAndCopiesOnlyOntoAFreeName) {
    test_support::TempDir dir;
    const fs::path a = test_support::write_file(dir.path() / "a", "a");
    const fs::path b = test_support::write_file(dir.path() / "b", "b");
    const fs::path link = dir.path() / "link";
    fs::create_symlink(dir.path() / "nowhere", link);

    for (const fs::path& to : {b, link}) {
        EXPECT_EQ(base::rename_new(a, to), std::unexpected(EEXIST)) << to;
        EXPECT_EQ(base::copy_new(a, to), std::unexpected(EEXIST)) << to;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));  // nothing was written through the link
    EXPECT_EQ(test_support::read_file(b), "b");
    EXPECT_EQ(base::copy_new(link, dir.path() / "c"), std::unexpected(ELOOP));  // no link is read through
    EXPECT_EQ(base::copy_new(dir.path(), dir.path() / "c"), std::unexpected(EINVAL));
    EXPECT_FALSE(fs::exists(dir.path() / "c"));

    ::chmod(a.c_str(), 0750);
    const mode_t mask = ::umask(0);
    const auto copied = base::copy_new(a, dir.path() / "c");
    ::umask(mask);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(test_support::read_file(dir.path() / "c"), "a");
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "c").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);

    ASSERT_TRUE(base::rename_new(a, dir.path() / "d").has_value());
    EXPECT_EQ(test_support::read_file(dir.path() / "d"), "a");
    EXPECT_FALSE(fs::exists(a));
}

TEST(Files, AWalkBelowAFolderNeverGoesThroughALink) {
    test_support::TempDir dir;
    const fs::path top = dir.path() / "top";
    test_support::write_file(top / "sub" / "inner" / "a.txt", "inside");
    test_support::write_file(dir.path() / "outside" / "a.txt", "outside");
    fs::create_directory_symlink(dir.path() / "outside", top / "sub" / "swapped");
    fs::create_symlink(dir.path() / "outside" / "a.txt", top / "sub" / "link.txt");
    const base::Fd root{::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_TRUE(root.open());

    const struct {
        std::string relative;
        int flags;
        std::optional<int> error;
    } cases[] = {
        {"sub/inner/a.txt", O_RDONLY, std::nullopt},
        {"", O_RDONLY | O_DIRECTORY, std::nullopt},
        {"sub/swapped/a.txt", O_RDONLY, ENOTDIR},
        {"sub/swapped", O_RDONLY | O_DIRECTORY, ENOTDIR},
        {"sub/link.txt", O_RDONLY, ELOOP},
        {"sub/missing/a.txt", O_RDONLY, ENOENT},
    };
    for (const auto& c : cases) {
        auto opened = base::open_below(root.get(), c.relative, c.flags);
        EXPECT_EQ(opened ? std::nullopt : std::optional{opened.error()}, c.error) << c.relative;
    }
    auto read = base::open_below(root.get(), "sub/inner/a.txt", O_RDONLY);
    ASSERT_TRUE(read);
    EXPECT_EQ(base::read_up_to(*read, 64), "inside");

    auto inner = base::Folder::below(root.get(), "sub/inner");
    ASSERT_TRUE(inner);
    const auto entry = inner->next();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "a.txt");
    EXPECT_FALSE(base::Folder::below(root.get(), "sub/swapped"));
}

TEST(Files, ACopyIntoAFileWritesItWholeInPlace) {
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "a.txt", "a longer old text");
    const fs::path other = dir.path() / "second-name.txt";
    fs::create_hard_link(file, other);
    const fs::path from = test_support::write_file(dir.path() / "new.txt", "short");
    const base::Fd source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    const base::Fd target{::open(file.c_str(), O_WRONLY | O_CLOEXEC)};
    ASSERT_TRUE(base::copy_into(source.get(), target.get()));
    // The very file is written: its other name reads the new text too.
    EXPECT_EQ(test_support::read_file(file), "short");
    EXPECT_EQ(test_support::read_file(other), "short");
}

TEST(Files, RemovesATreeAndNoLinkInItsPath) {
    test_support::TempDir dir;
    const fs::path kept = test_support::write_file(dir.path() / "kept" / "file", "stays");
    const fs::path tree = dir.path() / "tree";
    test_support::write_file(tree / "a" / "b" / "c.txt", "x");
    test_support::write_file(tree / ".hidden", "x");
    fs::create_directory_symlink(dir.path() / "kept", tree / "a" / "to-kept");
    fs::create_symlink(dir.path() / "kept" / "file", tree / "to-file");

    ASSERT_TRUE(base::remove_tree(tree / "").has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(test_support::read_file(kept), "stays");

    // A link named itself goes, and only the link.
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(dir.path() / "kept", link);
    ASSERT_TRUE(base::remove_tree(link).has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(test_support::read_file(kept), "stays");

    EXPECT_EQ(base::remove_tree(dir.path() / "missing"), std::unexpected(ENOENT));
    EXPECT_EQ(base::remove_tree(dir.path() / ".."), std::unexpected(EINVAL));
}

}  // namespace
