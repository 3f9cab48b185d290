#include "computer/programs/unpack.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/tools.hpp"
#include "computer/core/paths.hpp"
#include "computer/programs/jobs.hpp"
#include "computer/programs/mac.hpp"
#include "support/programs.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using computer::programs::items_in;
using computer::programs::prepare;
using computer::programs::Ready;
using computer::programs::sha_of_file;
using computer::programs::Staged;
using computer::programs::stands;
using computer::programs::unpack;
using test_support::kProgramFile;
using test_support::ScopedEnv;
using test_support::stand_in;
using test_support::write_file;

// Writes a gzip tar archive with python3's own module, which writes what it is told: members that climb out
// with "..", absolute names, links, devices, named pipes, set-user bits and other owners included. Each entry
// is {"name", "data"} or {"name", "link"} or {"name", "type": "fifo" or "device"}, with "mode" and "uid"
// where it says, and "zeros" for that many zero bytes of data.
void tar_gz(const fs::path& out, const std::vector<base::Json>& entries) {
    static constexpr std::string_view kScript = R"(
import io, json, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as archive:
    for entry in json.loads(sys.argv[2]):
        info = tarfile.TarInfo(entry["name"])
        info.mode = entry.get("mode", 0o755)
        info.uid = entry.get("uid", 0)
        data = entry.get("data", "").encode() + bytes(entry.get("zeros", 0))
        if "link" in entry:
            info.type, info.linkname = tarfile.SYMTYPE, entry["link"]
        elif entry.get("type") == "fifo":
            info.type = tarfile.FIFOTYPE
        elif entry.get("type") == "device":
            info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, 1, 3
        else:
            info.size = len(data)
        archive.addfile(info, io.BytesIO(data))
)";
    const auto made =
        base::proc::run({.program = "/usr/bin/python3",
                         .args = {"-c", std::string{kScript}, out.string(), base::Json(entries).dump()},
                         .limit = 60s});
    ASSERT_TRUE(made.ok()) << made.why << made.err;
}

base::Json member(std::string name, std::string data) {
    return {{"name", std::move(name)}, {"data", std::move(data)}};
}

base::Json link(std::string name, std::string target) {
    return {{"name", std::move(name)}, {"link", std::move(target)}};
}

test_support::RawEntry entry(std::string name, std::string data) {
    return {.name = std::move(name), .data = std::move(data)};
}

// Every path under the folder, links not followed.
std::set<fs::path> unpacked_tree(const fs::path& folder) {
    std::set<fs::path> paths;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        paths.insert(item.path());
    return paths;
}

class ProgramUnpack : public testing::Test {
protected:
    ProgramUnpack() { fs::create_directories(dir_); }

    std::string refused(std::string_view reason, std::string_view stands) const {
        return "\x1fnever\x1fNothing was installed: " + std::string{reason} +
               ", so wenlox does not place it. " + std::string{stands} + ". Say so in a line.";
    }
    std::string download_refused(std::string_view reason) const {
        return refused(reason, "They can download it themselves if they trust it");
    }

    test_support::TempDir temp_;
    const fs::path root_ = fs::canonical(temp_.path());
    ScopedEnv home_{"HOME", (root_ / "home").string()};
    ScopedEnv cache_home_{"XDG_CACHE_HOME", (root_ / "cache").string()};
    const fs::path dir_ = computer::programs::cache_for("https://example.com/tool");
    const fs::path download_ = dir_ / "download";
    base::tools::Pointed ditto_{"ditto", stand_in("ditto")};
    base::tools::Pointed hdiutil_{"hdiutil", stand_in("hdiutil")};
};

TEST_F(ProgramUnpack, TheCacheIsThisComputersCacheFolderOfTheProgram) {
    EXPECT_EQ(computer::programs::mac::cache_dir(), root_ / "cache/com.wenlox.desktop/programs");
    EXPECT_EQ(dir_.parent_path(), root_ / "cache/com.wenlox.desktop/programs");
    EXPECT_EQ(dir_.filename().string().size(), 24u);
    ScopedEnv no_cache_home{"XDG_CACHE_HOME", std::nullopt};
    EXPECT_EQ(computer::programs::mac::cache_dir(), root_ / "home/.cache/com.wenlox.desktop/programs");
}

TEST_F(ProgramUnpack, ZipArchivesGiveTheOneProgramInThem) {
    const std::string app_program = "Editor.app/Contents/MacOS/Editor";
    struct Case {
        std::string name;
        std::vector<test_support::RawEntry> entries;
        std::expected<Staged, std::string> staged;
    };
    const fs::path unpacked = dir_ / "unpacked";
    const Case cases[] = {
        {"an app beside the Finder's leftovers",
         {entry(app_program, kProgramFile), entry("__MACOSX/Editor.app/._Editor", kProgramFile),
          entry("__MACOSX/._Editor.app", kProgramFile)},
         Staged{Staged::App{unpacked / "Editor.app"}}},
        {"an app before a package",
         {entry(app_program, kProgramFile), entry("Extra.PKG", "xar!")},
         Staged{Staged::App{unpacked / "Editor.app"}}},
        {"two packages",
         {entry("a.pkg", "xar!"), entry("b.pkg", "xar!")},
         std::unexpected(
             download_refused("it holds more than one program, and which one is the member's to say"))},
        {"one program file among others",
         {entry("bin/tool", kProgramFile), entry("README", "read me"), entry("old", "\xFE\xED\xFA\xCE")},
         Staged{Staged::ProgramFile{unpacked / "bin/tool"}}},
        {"an app two folders down",
         {entry("a/b/Deep.app/Contents/MacOS/Deep", kProgramFile)},
         Staged{Staged::App{unpacked / "a/b/Deep.app"}}},
        {"an app three folders down",
         {entry("a/b/c/Deeper.app/Contents/MacOS/Deeper", kProgramFile)},
         std::unexpected(download_refused("it holds no app, installer or signed program file"))},
        {"a Linux program file, named as such",
         {entry("tool-1.0/bin/tool", std::string{"\x7F"} + "ELF\x02\x01\x01"),
          entry("tool-1.0/README", "read me")},
         std::unexpected(download_refused("it holds a Linux program file, which wenlox places only as its "
                                          "maker's own download, never out of an archive"))},
        {"hidden items only",
         {entry(".hidden/Editor.app/Contents/MacOS/Editor", kProgramFile), entry(".tool", kProgramFile)},
         std::unexpected(download_refused("it holds no app, installer or signed program file"))},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        test_support::write_raw_zip(download_, c.entries);
        EXPECT_EQ(unpack(download_, dir_), c.staged) << c.name;
    }
}

TEST_F(ProgramUnpack, TellsAFileByItsFirstBytes) {
    struct Case {
        std::string bytes;
        std::expected<Staged, std::string> staged;
    };
    const std::string windows =
        download_refused("it is a Windows installer, which this computer does not run");
    const std::string no_program =
        download_refused("it is not an app, an installer or a signed program file");
    const Case cases[] = {
        {"MZ\x90", std::unexpected(windows)},
        {std::string{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8} + "msi", std::unexpected(windows)},
        // A zip needs four bytes.
        {"PK\x03", std::unexpected(no_program)},
        {"\xFE\xED\xFA\xCE" + std::string(100, '\0'), std::unexpected(no_program)},
        {"", std::unexpected(no_program)},
        {"#!/bin/sh\necho hi\n", std::unexpected(no_program)},
        {"\xCF\xFA\xED\xFE", Staged{Staged::ProgramFile{download_}}},
        // A Linux program file, which its maker's release manifest may vouch for.
        {"\x7F"
         "ELF\x02\x01\x01",
         Staged{Staged::ProgramFile{download_, true}}},
        {"\xCA\xFE\xBA\xBE fat", Staged{Staged::ProgramFile{download_}}},
        {"\x1F\x8B not really gzip", std::unexpected(download_refused("the archive would not open"))},
        {"PK\x03\x04 not really a zip", std::unexpected(download_refused("the zip would not open"))},
    };
    for (const auto& c : cases) {
        write_file(download_, c.bytes);
        EXPECT_EQ(unpack(download_, dir_), c.staged) << c.bytes;
    }
    EXPECT_EQ(unpack(dir_ / "none", dir_), std::unexpected(no_program));
}

TEST_F(ProgramUnpack, APackageGetsItsExtensionButAMembersStaysWhereItIs) {
    write_file(download_, "xar!package");
    EXPECT_EQ(unpack(download_, dir_), Staged{Staged::Installer{dir_ / "download.pkg"}});
    EXPECT_FALSE(fs::exists(download_));

    const fs::path members = write_file(root_ / "home/Downloads/Tool", "xar!theirs");
    EXPECT_EQ(unpack(members, dir_), Staged{Staged::Installer{dir_ / "download.pkg"}});
    EXPECT_EQ(test_support::read_file(members), "xar!theirs");
    EXPECT_EQ(test_support::read_file(dir_ / "download.pkg"), "xar!theirs");

    const fs::path named = write_file(root_ / "home/Downloads/Tool.PKG", "xar!named");
    EXPECT_EQ(unpack(named, dir_), Staged{Staged::Installer{named}});
}

TEST_F(ProgramUnpack, ADiskImageIsCopiedOffAndDetached) {
    // What the image holds: an app, the link to the Applications folder and the hidden background folder
    // that disk images carry.
    const fs::path holds = root_ / "image";
    write_file(holds / "Editor.app/Contents/MacOS/Editor", kProgramFile);
    write_file(holds / ".background/back.png", "png");
    fs::create_directory_symlink("/Applications", holds / "Applications");
    const fs::path log = root_ / "hdiutil.log";
    ScopedEnv log_env{"STAND_IN_LOG", log.string()};
    std::string trailer = "koly";
    trailer.resize(512, '\0');
    write_file(download_, holds.string() + "\n" + std::string(1000, '\0') + trailer);
    const fs::path mount = dir_ / "mount";

    EXPECT_EQ(unpack(download_, dir_), Staged{Staged::App{dir_ / "unpacked/Editor.app"}});
    EXPECT_TRUE(fs::is_empty(mount));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "unpacked/Applications")));
    EXPECT_EQ(test_support::read_file(log), "attach -nobrowse -readonly -noautoopen -mountpoint " +
                                                mount.string() + " " + download_.string() +
                                                "\ndetach -force " + mount.string() + "\n");

    // An image that does not attach is not detached either.
    fs::remove(log);
    ScopedEnv fails{"STAND_IN_EXIT", "1"};
    EXPECT_EQ(unpack(download_, dir_),
              std::unexpected(download_refused(
                  "the disk image would not open \u2014 it may show a licence only the member can accept")));
    EXPECT_EQ(test_support::read_file(log), "attach -nobrowse -readonly -noautoopen -mountpoint " +
                                                mount.string() + " " + download_.string() + "\n");
}

TEST_F(ProgramUnpack, AnArchiveWritesNothingOutsideTheCacheFolder) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    tar_gz(download_, {member("../../climbed", "x"), member((outside / "absolute").string(), "x"),
                       link("door", outside.string()), member("door/through", "x"), link("up", "../../.."),
                       member("up/far", "x"), member("Editor.app/Contents/MacOS/Editor", "x")});
    const auto before = unpacked_tree(root_);

    (void)unpack(download_, dir_);

    for (const auto& path : unpacked_tree(root_)) {
        if (before.contains(path)) continue;
        EXPECT_TRUE(computer::below(dir_.native(), path.native())) << path << " was written outside";
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ProgramUnpack, AZipUnpacksWholeAsTheSameTarDoesAsThisProcesssOwnWithoutSetUserBits) {
    // One app as either kind of archive holds it: a framework linked to its current version, a hidden file
    // of its bundle's, helpers with set-user and set-group bits, owned by others where tar can say so.
    struct Item {
        std::string name;
        std::string data;
        std::uint32_t mode = 0755;
        std::string link;
    };
    const std::string kit = "Editor.app/Contents/Frameworks/Kit.framework/";
    const std::vector<Item> items = {
        {"Editor.app/Contents/MacOS/Editor", "editor"},
        {"Editor.app/Contents/Info.plist", "<plist/>", 0644},
        {"Editor.app/Contents/Resources/.seal-covers-me", "hidden", 0644},
        {kit + "Versions/A/Kit", "kit"},
        {kit + "Versions/Current", "", 0777, "A"},
        {kit + "Kit", "", 0777, "Versions/Current/Kit"},
        {"Editor.app/Contents/Helpers/helper", "helper", 04755},
        {"Editor.app/Contents/Helpers/shared", "x", 02775},
    };
    std::vector<base::Json> members;
    std::vector<test_support::RawEntry> entries;
    for (const Item& item : items) {
        if (!item.link.empty()) {
            members.push_back(link(item.name, item.link));
            entries.push_back(test_support::unix_entry(item.name, item.link, S_IFLNK | item.mode));
            continue;
        }
        members.push_back({{"name", item.name}, {"data", item.data}, {"mode", item.mode}, {"uid", 4242}});
        entries.push_back(test_support::unix_entry(item.name, item.data, S_IFREG | item.mode));
        entries.back().method = 8;
    }

    const fs::path unpacked = dir_ / "unpacked";
    // What landed: each path below "unpacked" as a folder, a file (that runs) or a link and where it points.
    const auto landed = [&] {
        std::map<std::string, std::string> found;
        for (const fs::path& path : unpacked_tree(unpacked)) {
            struct stat info {};
            EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
            EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u) << path;
            EXPECT_EQ(info.st_uid, ::geteuid()) << path;
            std::string& kind = found[path.lexically_relative(unpacked).string()];
            if (S_ISLNK(info.st_mode))
                kind = "link to " + fs::read_symlink(path).string();
            else if (S_ISDIR(info.st_mode))
                kind = "folder";
            else
                kind = (info.st_mode & S_IXUSR) != 0 ? "file that runs" : "file";
        }
        return found;
    };

    tar_gz(download_, members);
    EXPECT_EQ(unpack(download_, dir_), (Staged{Staged::App{unpacked / "Editor.app"}}));
    auto from_tar = landed();
    EXPECT_EQ(from_tar[kit + "Kit"], "link to Versions/Current/Kit");
    EXPECT_EQ(from_tar["Editor.app/Contents/Resources/.seal-covers-me"], "file");

    fs::remove_all(dir_);
    fs::create_directories(dir_);
    test_support::write_raw_zip(download_, entries);
    EXPECT_EQ(unpack(download_, dir_), (Staged{Staged::App{unpacked / "Editor.app"}}));
    EXPECT_EQ(landed(), from_tar);
    EXPECT_EQ(test_support::read_file(unpacked / kit / "Kit"), "kit");
}

TEST_F(ProgramUnpack, AHostileZipIsRefusedWithNothingLeftAnywhere) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    const std::string would_not_open = download_refused("the zip would not open");
    const std::string devices = download_refused("it holds devices or named pipes, which no program needs");
    const std::string program = "Editor.app/Contents/MacOS/Editor";
    const auto linked = [](std::string name, std::string target) {
        return test_support::unix_entry(std::move(name), std::move(target), 0120777);
    };
    // Recorded as one byte, holding two.
    test_support::RawEntry longer = entry("Editor.app/Contents/Resources/more", "xx");
    longer.size = 1;
    // Recorded as two mebibytes against a bound of one, holding one byte.
    test_support::RawEntry declared = entry("Editor.app/Contents/Resources/padding", "x");
    declared.size = 2 * 1024 * 1024;
    struct Case {
        std::string name;
        test_support::RawEntry hostile;
        std::string refusal;
    };
    const Case cases[] = {
        {"an entry that climbs out", entry("../../climbed", "x"), would_not_open},
        {"an entry named from the root", entry((outside / "absolute").string(), "x"), would_not_open},
        {"a link to a folder outside", linked("Editor.app/door", outside.string()), would_not_open},
        {"a link that climbs above the archive", linked("Editor.app/up", "../.."), would_not_open},
        {"a link that climbs back after a name", linked("Editor.app/Contents/via", "MacOS/../../../.."),
         would_not_open},
        {"an entry larger than recorded", longer, would_not_open},
        {"a named pipe", test_support::unix_entry("Editor.app/Contents/pipe", "", S_IFIFO | 0644), devices},
        {"a device", test_support::unix_entry("Editor.app/Contents/null", "", S_IFCHR | 0644), devices},
        {"a socket", test_support::unix_entry("Editor.app/Contents/socket", "", S_IFSOCK | 0644), devices},
        {"more than the bound by its recorded sizes", declared,
         download_refused("it would unpack to more than 2 MB")},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The hostile entry comes last, so that whatever was written before it is found must go again.
        test_support::write_raw_zip(download_,
                                    {entry(program, kProgramFile), entry("Editor.app/Info", "x"), c.hostile});
        const auto before = unpacked_tree(root_);

        EXPECT_EQ(unpack(download_, dir_, {}, 1024 * 1024), std::unexpected(c.refusal)) << c.name;

        // The folder it would have been unpacked in stays, empty.
        EXPECT_TRUE(fs::is_empty(dir_ / "unpacked")) << c.name;
        for (const auto& path : unpacked_tree(root_))
            EXPECT_TRUE(before.contains(path) || path == dir_ / "unpacked")
                << c.name << ": " << path << " was left";
        EXPECT_TRUE(fs::is_empty(outside)) << c.name;
    }
}

TEST_F(ProgramUnpack, AnArchiveHoldingDevicesOrPipesIsRefusedBeforeAnythingIsWritten) {
    const fs::path unpacked = dir_ / "unpacked";
    const base::Json program = {{"name", "Editor.app/Contents/MacOS/Editor"}, {"data", "x"}};
    for (const char* type : {"fifo", "device"}) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        tar_gz(download_, {program, {{"name", "Editor.app/Contents/odd"}, {"type", type}, {"mode", 0666}}});
        EXPECT_EQ(
            unpack(download_, dir_),
            std::unexpected(download_refused("it holds devices or named pipes, which no program needs")))
            << type;
        EXPECT_TRUE(!fs::exists(unpacked) || fs::is_empty(unpacked)) << type;
    }
}

TEST_F(ProgramUnpack, AnArchiveThatWouldUnpackPastTheBoundIsRefusedBeforeAnythingIsWritten) {
    const fs::path unpacked = dir_ / "unpacked";
    // A few kilobytes of gzip that unpack to two mebibytes, against a bound of one.
    tar_gz(download_, {{{"name", "Editor.app/Contents/MacOS/Editor"}, {"data", "x"}},
                       {{"name", "Editor.app/Contents/Resources/padding"}, {"zeros", 2 * 1024 * 1024}}});
    ASSERT_LT(fs::file_size(download_), 64u * 1024);
    EXPECT_EQ(unpack(download_, dir_, {}, 1024 * 1024),
              std::unexpected(download_refused("it would unpack to more than 2 MB")));
    EXPECT_TRUE(!fs::exists(unpacked) || fs::is_empty(unpacked));

    // Within the bound it unpacks.
    EXPECT_EQ(unpack(download_, dir_, {}, 3 * 1024 * 1024), (Staged{Staged::App{unpacked / "Editor.app"}}));
}

TEST_F(ProgramUnpack, ThisBuildOpensAZipItselfButNoDiskImage) {
    base::tools::Pointed no_ditto{"ditto", ""};
    base::tools::Pointed no_hdiutil{"hdiutil", ""};
    test_support::write_raw_zip(download_, {entry("Editor.app/Contents/MacOS/Editor", kProgramFile)});
    EXPECT_EQ(unpack(download_, dir_), (Staged{Staged::App{dir_ / "unpacked/Editor.app"}}));
    std::string trailer = "koly";
    trailer.resize(512, '\0');
    write_file(download_, "image" + trailer);
    EXPECT_EQ(unpack(download_, dir_),
              std::unexpected(download_refused(
                  "the disk image would not open \u2014 it may show a licence only the member can accept")));
}

TEST_F(ProgramUnpack, CandidatesAreTakenUpToThreeLevelsDownWithoutEnteringBundles) {
    const fs::path folder = root_ / "unpacked";
    for (const char* file : {"Top.app/Contents/Info.plist", "Inner.pkg/Payload", "a/tool", "a/b/file",
                             "a/b/c/too-deep", ".hidden/x", "__MACOSX/x", "a/.dot"})
        write_file(folder / file, "x");
    fs::create_symlink(folder / "a/tool", folder / "a/link");
    fs::create_directory_symlink(folder / "a", folder / "a/b/loop");
    EXPECT_EQ(items_in(folder), (std::vector<fs::path>{folder / "Inner.pkg", folder / "Top.app",
                                                       folder / "a/b/file", folder / "a/tool"}));
    EXPECT_EQ(items_in(root_ / "none"), std::vector<fs::path>{});
}

TEST_F(ProgramUnpack, PreparingTakesTheDigestOfTheFileAsItCame) {
    write_file(download_, kProgramFile);
    EXPECT_EQ(prepare(download_, dir_, "https://example.com/tool", "example.com"),
              (Ready{.file = download_,
                     .doc = "0:0f9c591b48cff8a53f12f09dcfad478560f5c0c9",
                     .from = "https://example.com/tool",
                     .site = "example.com",
                     .dir = dir_,
                     .staged = {Staged::ProgramFile{download_}}}));

    const fs::path members = write_file(root_ / "home/Downloads/setup.exe", "MZ");
    EXPECT_EQ(prepare(members, dir_, "~/Downloads/setup.exe", ""),
              std::unexpected(refused("it is a Windows installer, which this computer does not run",
                                      "The file stays at ~/Downloads/setup.exe")));
}

TEST_F(ProgramUnpack, TheDigestCoversTheWholeFile) {
    const fs::path empty = write_file(root_ / "empty", "");
    EXPECT_EQ(computer::programs::doc_of(sha_of_file(empty)), "0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4");

    // Larger than any bound on reading a file into memory; its holes read as zeros.
    const fs::path sparse = root_ / "sparse";
    {
        base::Fd fd{::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)};
        ASSERT_TRUE(fd.open());
        ASSERT_EQ(::ftruncate(fd.get(), 300ll * 1024 * 1024), 0);
    }
    EXPECT_EQ(sha_of_file(sparse), "17a88af83717f68b8bd97873ffcf022c8aed703416fe9b08e0fa9e3287692bf0");
    EXPECT_EQ(sha_of_file(root_ / "none"), "");
}

TEST_F(ProgramUnpack, TellsWhereARefusedFileStands) {
    EXPECT_EQ(stands(download_), "They can download it themselves if they trust it");
    EXPECT_EQ(stands(root_ / "home/Downloads/Tool.dmg"), "The file stays at ~/Downloads/Tool.dmg");
    EXPECT_EQ(stands("/opt/Tool.dmg"), "The file stays at /opt/Tool.dmg");
}

}  // namespace
