#include "computer/files/archive/unpack.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <set>

#include "base/json.hpp"
#include "computer/files/archive/home.hpp"

namespace archive_test {
namespace {

using base::Json;
using computer::files::archive::copy;
using test_support::RawEntry;
using test_support::read_file;
using test_support::unix_entry;

constexpr const char* kQuarantine = "user.com.apple.quarantine";

// What the copy answered: its receipt and subject, its refusal, or "nothing" for the ordinary copy.
std::string outcome(const std::expected<std::optional<Json>, std::string>& got) {
    if (!got) return got.error();
    if (!*got) return "nothing";
    const Json& answer = **got;
    return answer["receipt"].get<std::string>() + " [" + answer["record"]["subject"].get<std::string>() + "]";
}

// Every path below `folder`, relative to it, with "/" after a folder.
std::set<std::string> tree(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator at{folder, error}, end; at != end; at.increment(error)) {
        std::string name = fs::relative(at->path(), folder).string();
        if (at->is_directory() && !at->is_symlink()) name += '/';
        found.insert(name);
    }
    return found;
}

std::string quarantine_of(const fs::path& path) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), kQuarantine, value, sizeof value);
    return size < 0 ? "none" : std::string(value, static_cast<std::size_t>(size));
}

mode_t mode_of(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class Unpacking : public ArchiveHome {
protected:
    Unpacking() {
        zip("Downloads/Photos.zip", {{"2023/", ""},
                                     {"2023/a.jpg", "aaaa"},
                                     {"2023/trip/b.jpg", "bb", 8},
                                     {"top.txt", "top"},
                                     {"__MACOSX/2023/._a.jpg", "x"}});
    }
};

// The Mac asks before anything quarantined runs; nothing here does, and the note says so.
TEST(UnpackingWords, TheMacsWordsStandBesideThisComputers) {
    EXPECT_EQ(
        computer::files::archive::kQuarantineNotes,
        (base::Worded{.on_mac = " Each file keeps the archive's quarantine, so macOS asks before anything "
                                "in it runs.",
                      .on_linux = " Each file keeps the archive's quarantine mark, though nothing on this "
                                  "computer asks before anything in it runs."}));
}

TEST_F(Unpacking, CopiesOutOfAnArchiveOrLeavesTheCopyToTheOrdinaryRoad) {
    struct Case {
        std::string from;
        std::string to;
        std::string outcome;
        std::set<std::string> made;  // below ~/Desktop afterwards
    };
    const Case cases[] = {
        {"~/Downloads/Photos.zip",
         "~/Desktop/",
         "Unpacked Photos.zip to ~/Desktop/Photos/ (3 files, 0.0 MB). The archive is as it was. [Photos]",
         {"Photos/", "Photos/2023/", "Photos/2023/a.jpg", "Photos/2023/trip/", "Photos/2023/trip/b.jpg",
          "Photos/top.txt"}},
        {"~/Downloads/Photos.zip",
         "~/Desktop/Trip",
         "Unpacked Photos.zip to ~/Desktop/Trip/ (3 files, 0.0 MB). The archive is as it was. [Photos]",
         {"Trip/", "Trip/2023/", "Trip/2023/a.jpg", "Trip/2023/trip/", "Trip/2023/trip/b.jpg",
          "Trip/top.txt"}},
        {"~/Downloads/Photos.zip/2023",
         "~/Desktop",
         "Unpacked 2023/ of Photos.zip to ~/Desktop/2023/ (2 files, 0.0 MB). The archive is as it was. "
         "[2023]",
         {"2023/", "2023/a.jpg", "2023/trip/", "2023/trip/b.jpg"}},
        {"~/Downloads/Photos.zip/2023/a.jpg",
         "~/Desktop/",
         "Copied 2023/a.jpg out of Photos.zip to ~/Desktop/a.jpg. The archive is as it was. [a.jpg]",
         {"a.jpg"}},
        {"~/Downloads/Photos.zip/2023/a.jpg",
         "~/Desktop/new/b.jpg",
         "Copied 2023/a.jpg out of Photos.zip to ~/Desktop/new/b.jpg. The archive is as it was. [a.jpg]",
         {"new/", "new/b.jpg"}},
        {"~/Downloads/Photos.zip/2023/a.jpg",
         "~/Desktop/b.png",
         "Nothing was copied: a copy keeps its kind, so its name ends in .jpg as the original's does.",
         {}},
        {"~/Downloads/Photos.zip/2023/none", "~/Desktop/", "2023/none is not in Photos.zip.", {}},
        {"~/Downloads/Photos.zip/.hidden",
         "~/Desktop/",
         framed("never",
                "A hidden file or folder in an archive is never used, nor a path that steps out with `..`."),
         {}},
        {"~/Downloads/Photos.zip", "~/Desktop/Copy.zip", "nothing", {}},
        {"~/Documents", "~/Desktop/", "nothing", {}},
        {"~/Downloads/Photos.zip/2023",
         "~/Desktop/2023.zip",
         "Nothing was packed: 2023 is inside an archive \u2014 Copy it to a folder first, then Copy that to "
         "~/Desktop/2023.zip.",
         {}},
        {"~/Downloads/Photos.zip",
         "~/Desktop/x.zip/",
         "Unpacked Photos.zip to ~/Desktop/x.zip/Photos/ (3 files, 0.0 MB). The archive is as it was. "
         "[Photos]",
         {"x.zip/", "x.zip/Photos/", "x.zip/Photos/2023/", "x.zip/Photos/2023/a.jpg",
          "x.zip/Photos/2023/trip/", "x.zip/Photos/2023/trip/b.jpg", "x.zip/Photos/top.txt"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(at("Desktop"));
        fs::create_directories(at("Desktop"));
        EXPECT_EQ(outcome(copy(granted_, c.from, c.to)), c.outcome) << c.from << " to " << c.to;
        EXPECT_EQ(tree(at("Desktop")), c.made) << c.from << " to " << c.to;
    }
    EXPECT_EQ(read_file(at("Desktop/x.zip/Photos/2023/trip/b.jpg")), "bb");
}

TEST_F(Unpacking, NeverWritesOverWhatIsThere) {
    fs::create_directories(at("Desktop/Photos"));
    EXPECT_EQ(outcome(copy(granted_, "~/Downloads/Photos.zip", "~/Desktop")),
              "~/Desktop/Photos already exists \u2014 nothing was unpacked. Give it another name.");
    EXPECT_EQ(tree(at("Desktop")), std::set<std::string>{"Photos/"});
}

TEST_F(Unpacking, ATwiceNamedEntryRefusesAndRemovesTheTarget) {
    zip("Downloads/twice.zip", {{"a/b.txt", "one"}, {"a//b.txt", "two"}});
    EXPECT_EQ(outcome(copy(granted_, "~/Downloads/twice.zip", "~/Desktop/")),
              "Nothing was unpacked: twice.zip holds a/b.txt twice.");
    EXPECT_TRUE(tree(at("Desktop")).empty());
}

TEST_F(Unpacking, TheArchivesLimitsRefuseBeforeAnythingIsMade) {
    RawEntry large{"large.bin", "x"};
    large.size = 1'500'000'000;
    RawEntry larger{"larger.bin", "x"};
    larger.size = 1'000'000'000;
    RawEntry locked{"locked.txt", "x"};
    locked.flags = 0x0001;
    std::vector<RawEntry> many;
    for (int i = 0; i < 10'001; ++i)
        many.push_back({"f" + std::to_string(i), ""});
    const std::pair<std::vector<RawEntry>, std::string> cases[] = {
        {{{"a.txt", "a"}, large, larger},
         "Nothing was unpacked: x.zip holds 2384.2 MB unpacked, more than the 2048.0 MB wenlox unpacks at "
         "once."},
        {{{"a.txt", "a"}, locked, {"b.txt", "b"}},
         "Nothing was unpacked: x.zip is encrypted (locked.txt), and wenlox does not unpack a locked "
         "archive."},
        {{{"a.txt", "a"}, unix_entry("lnk", "/tmp", 0120777), {"lnk/x.txt", "through the link"}},
         framed("never",
                "Nothing was unpacked: x.zip holds a link (lnk), and wenlox makes no link and follows "
                "none.")},
        {many,
         "Nothing was unpacked: x.zip holds more than 10000 entries, more than wenlox unpacks at once."},
    };
    for (const auto& [entries, refusal] : cases) {
        zip("Downloads/x.zip", entries);
        EXPECT_EQ(outcome(copy(granted_, "~/Downloads/x.zip", "~/Desktop/new/")), refusal);
        EXPECT_TRUE(tree(at("Desktop")).empty()) << refusal;
    }
    many.pop_back();
    zip("Downloads/x.zip", many);
    EXPECT_EQ(outcome(copy(granted_, "~/Downloads/x.zip", "~/Desktop/new/")),
              "Unpacked x.zip to ~/Desktop/new/x/ (10000 files, 0.0 MB). The archive is as it was. [x]");
}

TEST_F(Unpacking, HostileArchivesWriteNothingAnywhere) {
    const std::vector<std::vector<RawEntry>> archives = {
        {{"ok.txt", "x"}, {"../../escaped.txt", "x"}},
        {{"ok.txt", "x"}, {(root_ / "escaped.txt").string(), "x"}},
        {{"ok.txt", "x"}, {std::string("escaped.txt\0/../../x", 20), "x"}},
        {{"ok.txt", "x"}, {"a/../../escaped.txt", "x"}},
        {unix_entry("lnk", root_.string(), 0120777), {"lnk/escaped.txt", "x"}},
    };
    for (const auto& entries : archives) {
        zip("Downloads/hostile.zip", entries);
        const auto everything = tree(root_);
        const auto got = copy(granted_, "~/Downloads/hostile.zip", "~/Desktop/");
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().starts_with(framed("never", "Nothing was"))) << got.error();
        EXPECT_EQ(tree(root_), everything) << got.error();
    }
}

TEST_F(Unpacking, EveryFolderAndFileKeepsTheArchivesQuarantine) {
    const auto archive = zip("Downloads/q.zip", {{"a/b/c.txt", "c"}, {"d/", ""}, {"e.txt", "e"}});
    const std::string value = "0083;65f0a1b2;Safari;";
    ASSERT_EQ(::setxattr(archive.c_str(), kQuarantine, value.data(), value.size(), 0), 0);
    EXPECT_EQ(
        outcome(copy(granted_, "~/Downloads/q.zip", "~/Desktop/")),
        "Unpacked q.zip to ~/Desktop/q/ (2 files, 0.0 MB). The archive is as it was. Each file keeps the "
        "archive's quarantine mark, though nothing on this computer asks before anything in it runs. [q]");
    for (const char* made : {"q", "q/a", "q/a/b", "q/a/b/c.txt", "q/d", "q/e.txt"})
        EXPECT_EQ(quarantine_of(at("Desktop") / made), value) << made;

    EXPECT_EQ(outcome(copy(granted_, "~/Downloads/Photos.zip/top.txt", "~/Desktop/")),
              "Copied top.txt out of Photos.zip to ~/Desktop/top.txt. The archive is as it was. [top.txt]");
    EXPECT_EQ(quarantine_of(at("Desktop/top.txt")), "none");
}

TEST_F(Unpacking, FilesTakeTheirModeFromTheArchiveWithoutSharedWriting) {
    const auto made_on = [](std::string name, std::uint8_t host, std::uint32_t attributes) {
        RawEntry entry{std::move(name), "x"};
        entry.host = host;
        entry.attributes = attributes;
        return entry;
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::pair<RawEntry, mode_t> cases[] = {
        {unix_entry("tool", "x", 0100755), 0755},      {unix_entry("shared", "x", 0100666), 0644},
        {unix_entry("everyone", "x", 0100777), 0755},  {unix_entry("private", "x", 0100400), 0600},
        {made_on("dos.txt", 0, 0x20), 0644},           {made_on("dos-read-only.txt", 0, 0x21), 0644},
        {made_on("ntfs.txt", 11, 0x20), 0666 & ~mask},
    };
    std::vector<RawEntry> entries;
    for (const auto& [entry, mode] : cases)
        entries.push_back(entry);
    zip("Downloads/modes.zip", entries);
    ASSERT_TRUE(copy(granted_, "~/Downloads/modes.zip", "~/Desktop/").has_value());
    for (const auto& [entry, mode] : cases)
        EXPECT_EQ(mode_of(at("Desktop/modes") / entry.name), mode) << entry.name;
}

TEST_F(Unpacking, AFaultInTheDataRemovesWhatWasMade) {
    RawEntry bad_crc{"b/bad.txt", "hello world", 8};
    bad_crc.crc = 1234;
    // Cut one byte past its recorded size, never unpacked whole first.
    RawEntry longer{"b/bad.txt", std::string(100'000, 'x'), 8};
    longer.size = 5;
    const struct {
        RawEntry entry;
        std::string refusal;
    } cases[] = {
        {bad_crc, "Could not unpack b/bad.txt: CRC error"},
        {longer, "Nothing was unpacked: b/bad.txt in bad.zip is larger than its archive says."},
    };
    for (const auto& c : cases) {
        zip("Downloads/bad.zip", {{"a.txt", "a"}, c.entry});
        for (const char* from : {"~/Downloads/bad.zip", "~/Downloads/bad.zip/b/bad.txt"})
            EXPECT_EQ(outcome(copy(granted_, from, "~/Desktop/")), c.refusal) << from;
        EXPECT_TRUE(tree(at("Desktop")).empty()) << c.refusal;
    }
}

TEST_F(Unpacking, ANameMarkedUtf8ThatIsNotUnpacksWithReplacementCharacters) {
    RawEntry bad{"b\xff.txt", "bad", 8};
    bad.flags = 0x0800;
    zip("Downloads/names.zip", {{"good.txt", "good"}, bad});
    ASSERT_EQ(outcome(copy(granted_, "~/Downloads/names.zip", "~/Desktop/")),
              "Unpacked names.zip to ~/Desktop/names/ (2 files, 0.0 MB). The archive is as it was. [names]");
    EXPECT_EQ(read_file(at("Desktop/names/b\ufffd.txt")), "bad");
    EXPECT_EQ(read_file(at("Desktop/names/good.txt")), "good");
}

}  // namespace
}  // namespace archive_test
