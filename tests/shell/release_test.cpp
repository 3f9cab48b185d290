// A release of this build replacing itself from a package: what is unpacked and what refuses a package, and
// an install that either swaps the whole release in or leaves the old one as it was.
#include "shell/release.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "support/stand_ins.hpp"

namespace shell::release {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// One entry of a package as the test writes it.
struct Item {
    std::string name;
    char type = '0';
    unsigned mode = 0644;
    std::string bytes = {};
    std::string link = {};
};

// The items as a ustar archive, each header's sum right unless `bad_sum`.
std::string tar(const std::vector<Item>& items, bool bad_sum = false) {
    std::string out;
    for (const Item& item : items) {
        char header[512] = {};
        std::memcpy(header, item.name.data(), std::min<std::size_t>(item.name.size(), 100));
        std::snprintf(header + 100, 8, "%07o", item.mode);
        std::snprintf(header + 108, 8, "%07o", 0);
        std::snprintf(header + 116, 8, "%07o", 0);
        std::snprintf(header + 124, 12, "%011zo", item.bytes.size());
        std::snprintf(header + 136, 12, "%011o", 0);
        header[156] = item.type;
        std::memcpy(header + 157, item.link.data(), std::min<std::size_t>(item.link.size(), 100));
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        std::snprintf(header + 148, 8, "%06o", sum + (bad_sum ? 1 : 0));
        out.append(header, sizeof header);
        out += item.bytes;
        out.append((512 - item.bytes.size() % 512) % 512, '\0');
    }
    out.append(1024, '\0');
    return out;
}

// A package file of the items, gzip-compressed, open for reading.
base::Fd package(const fs::path& file, const std::vector<Item>& items, bool bad_sum = false) {
    gzFile out = ::gzopen(file.c_str(), "wb");
    const std::string bytes = tar(items, bad_sum);
    ::gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    ::gzclose(out);
    return base::Fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
}

// What a folder holds, each entry as "path" (a folder with "/", a link with " -> target"), sorted.
std::vector<std::string> listed(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            found.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        else
            found.push_back(name + (entry.is_directory() ? "/" : ""));
    }
    std::ranges::sort(found);
    return found;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

const std::vector<Item> kRelease = {
    {.name = "./", .type = '5', .mode = 0755},
    {.name = "./release.json", .bytes = R"({"version": "2.0.0"})"},
    {.name = "./wenlox", .mode = 0755, .bytes = "the new program"},
    {.name = "./wenlox-gtk.so", .bytes = "a module"},
    {.name = "./resources/menu-bar/glyph.png", .mode = 0600, .bytes = "a glyph"},
    {.name = "./resources/hands", .type = '5', .mode = 0750},
    {.name = "./resources/glyph.png", .type = '2', .link = "menu-bar/glyph.png"},
};

class Release : public ::testing::Test {
protected:
    // An empty folder to unpack into, open.
    base::Fd fresh(const std::string& name) {
        const fs::path folder = dir_.path() / name;
        fs::create_directories(folder);
        return base::Fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    }
    // The running release: its manifest and program, and a file of its own.
    fs::path lay_old() {
        const fs::path folder = dir_.path() / "apps" / "wenlox";
        write_file(folder / "release.json", R"({"version": "1.0.0"})");
        write_file(folder / "wenlox", "the old program");
        fs::permissions(folder / "wenlox", fs::perms::owner_exec, fs::perm_options::add);
        write_file(folder / "old-only.txt", "old");
        return folder;
    }

    test_support::TempDir dir_;
};

TEST_F(Release, AGoodPackageUnpacksWithItsFilesFoldersLinksAndModes) {
    const auto into = fresh("into");
    const auto file = package(dir_.path() / "good.tar.gz", kRelease);
    ASSERT_TRUE(unpack(file.get(), into.get())) << unpack(file.get(), into.get()).error();
    const fs::path at = dir_.path() / "into";
    EXPECT_EQ(listed(at), (std::vector<std::string>{
                              "release.json", "resources/", "resources/glyph.png -> menu-bar/glyph.png",
                              "resources/hands/", "resources/menu-bar/", "resources/menu-bar/glyph.png",
                              "wenlox", "wenlox-gtk.so"}));
    EXPECT_EQ(read_file(at / "wenlox"), "the new program");
    EXPECT_EQ(read_file(at / "resources/glyph.png"), "a glyph");
    EXPECT_EQ(mode_of(at / "wenlox"), 0755u);
    EXPECT_EQ(mode_of(at / "wenlox-gtk.so"), 0644u);
    EXPECT_EQ(mode_of(at / "resources/menu-bar/glyph.png"), 0600u);
    EXPECT_EQ(mode_of(at / "resources/hands"), 0750u);
}

TEST_F(Release, AnEntryThatLeavesTheReleaseOrIsNoPlainFileRefusesThePackage) {
    const std::string outside = (dir_.path() / "outside").string();
    const struct {
        std::string name;
        std::vector<Item> items;
        std::string refusal;
        std::uint64_t most = kMostUnpacked;
    } cases[] = {
        {"a name that climbs",
         {{.name = "../outside", .bytes = "x"}},
         "the package's entry ../outside would lie outside the release"},
        {"a name that climbs later",
         {{.name = "a/../../outside", .bytes = "x"}},
         "the package's entry a/../../outside would lie outside the release"},
        {"an absolute name",
         {{.name = outside, .bytes = "x"}},
         fmt::format("the package's entry {} would lie outside the release", outside)},
        {"a link that climbs",
         {{.name = "up", .type = '2', .link = "../outside"}},
         "the package's link up leads outside the release"},
        {"a link from the root",
         {{.name = "root", .type = '2', .link = "/etc/passwd"}},
         "the package's link root leads outside the release"},
        {"a file through a link",
         {{.name = "sub", .type = '2', .link = "a"}, {.name = "sub/x", .bytes = "x"}},
         "the package's entry sub/x would lie outside the release"},
        {"a device",
         {{.name = "null", .type = '3'}},
         "the package's entry null is a device, a pipe or a hard link, which a release never holds"},
        {"a pipe",
         {{.name = "pipe", .type = '6'}},
         "the package's entry pipe is a device, a pipe or a hard link, which a release never holds"},
        {"a hard link",
         {{.name = "a", .bytes = "x"}, {.name = "b", .type = '1', .link = "a"}},
         "the package's entry b is a device, a pipe or a hard link, which a release never holds"},
        {"a set-user program",
         {{.name = "wenlox", .mode = 04755, .bytes = "x"}},
         "the package's entry wenlox would run as its owner or group"},
        {"a set-group folder",
         {{.name = "bin", .type = '5', .mode = 02755}},
         "the package's entry bin would run as its owner or group"},
        {"a name twice",
         {{.name = "a", .bytes = "x"}, {.name = "./a", .bytes = "y"}},
         "the package holds ./a twice"},
        {"more than the bound",
         {{.name = "a", .bytes = "12345"}, {.name = "b", .bytes = "67890"}},
         "the package unpacks to more than a release may",
         8},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto into = fresh("case-" + std::to_string(++n));
        const auto file = package(dir_.path() / ("case.tar.gz"), c.items);
        EXPECT_EQ(unpack(file.get(), into.get(), c.most), std::unexpected(c.refusal)) << c.name;
        EXPECT_FALSE(fs::exists(dir_.path() / "outside")) << c.name;
    }

    const auto into = fresh("not-a-tar");
    const fs::path garbage = write_file(dir_.path() / "garbage.tar.gz", "not gzip at all");
    const base::Fd opened{::open(garbage.c_str(), O_RDONLY | O_CLOEXEC)};
    EXPECT_EQ(unpack(opened.get(), into.get()), std::unexpected(std::string(kNotATar)));
    const auto summed = package(dir_.path() / "bad-sum.tar.gz", kRelease, true);
    EXPECT_EQ(unpack(summed.get(), into.get()), std::unexpected(std::string(kNotATar)));
}

TEST_F(Release, AnInstallSwapsTheWholeReleaseInAndLeavesNothingBeside) {
    const fs::path folder = lay_old();
    const auto file = package(dir_.path() / "good.tar.gz", kRelease);
    ASSERT_TRUE(install(file.get(), folder, "wenlox")) << install(file.get(), folder, "wenlox").error();
    EXPECT_EQ(read_file(folder / "wenlox"), "the new program");
    EXPECT_FALSE(fs::exists(folder / "old-only.txt"));
    EXPECT_EQ(listed(folder.parent_path()).size(), listed(folder).size() + 1);  // the folder alone beside
}

// Whatever step fails, the old release stays whole where it was and nothing new is left beside it.
TEST_F(Release, AFailedInstallLeavesTheOldReleaseAsItWas) {
    const fs::path folder = lay_old();
    const auto before = listed(folder.parent_path());
    // The file system cannot exchange two folders at once; the first rename goes, the second fails.
    int renames = 0;
    const Rename failing_second = [&](const fs::path& from, const fs::path& to, unsigned flags) {
        ++renames;
        if (flags & RENAME_EXCHANGE) return EINVAL;
        if (renames == 3) return EIO;
        return system_rename(from, to, flags);
    };
    const auto bad_entry = package(dir_.path() / "bad.tar.gz", {{.name = "../outside", .bytes = "x"}});
    const auto no_program = package(dir_.path() / "empty.tar.gz", {{.name = "release.json", .bytes = "{}"}});
    const auto good = package(dir_.path() / "good.tar.gz", kRelease);

    EXPECT_EQ(install(bad_entry.get(), folder, "wenlox"),
              std::unexpected(std::string{"the package's entry ../outside would lie outside the release"}));
    EXPECT_EQ(install(no_program.get(), folder, "wenlox"),
              std::unexpected(std::string{"the package holds no manifest and program wenlox"}));
    EXPECT_EQ(install(good.get(), folder, "wenlox", failing_second),
              std::unexpected(std::string{"it could not take wenlox's place (Input/output error)"}));
    EXPECT_EQ(renames, 4);  // the exchange, the move aside, the failed one, and the move back
    EXPECT_EQ(listed(folder.parent_path()), before);
    EXPECT_EQ(read_file(folder / "wenlox"), "the old program");

    // A full disk is said so, whichever step found it.
    const Rename disk_full = [](const fs::path&, const fs::path&, unsigned) { return ENOSPC; };
    EXPECT_EQ(install(good.get(), folder, "wenlox", disk_full),
              std::unexpected(std::string{"the disk that holds wenlox is full"}));
    EXPECT_EQ(listed(folder.parent_path()), before);
    EXPECT_FALSE(fs::exists(dir_.path() / "outside"));
}

// The names in a folder, sorted.
std::vector<std::string> names_beside(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// An install killed at a step, as a session's end kills the program installing at quit: what it left beside
// the release stays while it runs, and the next start (`tidy`) removes it, the old release put back first
// where the kill came between the two renames of a file system that cannot exchange.
TEST_F(Release, AnInstallKilledMidwayLeavesNothingBesideOnceTheProgramStartsAgain) {
    const struct {
        std::string name;
        bool exchanges;
        int rename;             // the rename the install is killed at
        bool done;              // after that rename was done, else before
        std::string meanwhile;  // what another install answers while it runs
        std::string program;    // the release's program once the program started again
    } cases[] = {
        {"its new release unpacked beside", true, 1, false, std::string{kUnderWay},
         "the old program"},
        {"exchanged, the old release not yet removed", true, 1, true,
         std::string{kUnderWay}, "the new program"},
        {"between the two renames", false, 2, true, std::string{kNotReplaceable}, "the old program"},
    };
    for (const auto& c : cases) {
        const fs::path folder = lay_old();
        const auto good = package(dir_.path() / "good.tar.gz", kRelease);
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const base::Fd told{ready[0]};
        const pid_t installing = ::fork();
        ASSERT_GE(installing, 0);
        if (installing == 0) {
            int renames = 0;
            const auto stop_here = [&] {
                (void)::write(ready[1], "x", 1);
                for (;;)
                    ::pause();
            };
            const Rename killed = [&](const fs::path& from, const fs::path& to, unsigned flags) {
                if (++renames == c.rename && !c.done) stop_here();
                if ((flags & RENAME_EXCHANGE) && !c.exchanges) return EINVAL;
                const int outcome = system_rename(from, to, flags);
                if (renames == c.rename) stop_here();
                return outcome;
            };
            (void)install(good.get(), folder, "wenlox", killed);
            ::_exit(1);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(told.get(), &byte, 1), 1) << c.name << ": the install ended before its step";

        // While it runs, a start leaves its folders be, and another install does nothing.
        const auto during = names_beside(folder.parent_path());
        tidy(folder);
        EXPECT_EQ(install(good.get(), folder, "wenlox"), std::unexpected(c.meanwhile)) << c.name;
        EXPECT_EQ(names_beside(folder.parent_path()), during) << c.name;

        ::kill(installing, SIGKILL);
        ASSERT_EQ(::waitpid(installing, nullptr, 0), installing);
        tidy(folder);
        EXPECT_EQ(names_beside(folder.parent_path()), std::vector<std::string>{"wenlox"}) << c.name;
        EXPECT_EQ(read_file(folder / "wenlox"), c.program) << c.name;
        fs::remove_all(folder.parent_path());
    }
}

// What earlier installs left beside the release goes before the next install, which leaves nothing either.
TEST_F(Release, AnInstallRemovesWhatEarlierOnesLeftBeside) {
    const fs::path folder = lay_old();
    write_file(folder.parent_path() / ".wenlox.new-1a2b3c4d" / "wenlox", "half unpacked");
    write_file(folder.parent_path() / ".wenlox.old-5e6f7a8b" / "wenlox", "an older release");
    write_file(folder.parent_path() / ".wenlox.kept" / "notes", "not the installer's");
    const auto good = package(dir_.path() / "good.tar.gz", kRelease);
    ASSERT_TRUE(install(good.get(), folder, "wenlox")) << install(good.get(), folder, "wenlox").error();
    EXPECT_EQ(names_beside(folder.parent_path()), (std::vector<std::string>{".wenlox.kept", "wenlox"}));
    EXPECT_EQ(read_file(folder / "wenlox"), "the new program");
}

TEST_F(Release, OnlyAReleaseOfTheMembersOwnIsReplaceable) {
    const fs::path folder = lay_old();
    EXPECT_TRUE(replaceable(folder));
    fs::remove(folder / "release.json");
    EXPECT_EQ(replaceable(folder), std::unexpected(std::string(kNotReplaceable)));
    const auto good = package(dir_.path() / "good.tar.gz", kRelease);
    EXPECT_EQ(install(good.get(), folder, "wenlox"), std::unexpected(std::string(kNotReplaceable)));
    EXPECT_EQ(read_file(folder / "wenlox"), "the old program");
    // A folder the system keeps.
    EXPECT_EQ(replaceable("/usr/bin"), std::unexpected(std::string(kNotReplaceable)));
}

}  // namespace
}  // namespace shell::release
