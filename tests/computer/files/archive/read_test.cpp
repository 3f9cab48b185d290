#include "computer/files/archive/read.hpp"

#include <gtest/gtest.h>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "computer/files/archive/entries.hpp"
#include "computer/files/archive/home.hpp"

namespace archive_test {
namespace {

using base::Json;
using computer::files::archive::entry_bytes;
using computer::files::archive::list;
using test_support::RawEntry;
using test_support::unicode_path_field;
using test_support::unix_entry;

constexpr std::uint64_t kLimit = 536'870'912;

std::string refusal_or_bytes(const std::expected<std::string, std::string>& got) {
    return got ? "bytes: " + *got : got.error();
}

// The rows' names and sizes in one line, "a/ b.txt:3 link.txt:4>".
std::string rows(const Json& answer) {
    std::string shown;
    for (const auto& row : answer["items"]) {
        if (!shown.empty()) shown += ' ';
        shown += row["name"].get<std::string>();
        if (!row["bytes"].is_null()) shown += ":" + std::to_string(row["bytes"].get<std::uint64_t>());
        if (row.contains("link")) shown += ">";
    }
    return shown;
}

class Reading : public ArchiveHome {};

TEST_F(Reading, ListsOneFolderLevelInTheArchivesOrder) {
    const auto archive = zip("Downloads/a.zip", {{"a/x.txt", "xx"},
                                                 {"a/y/z.txt", "z"},
                                                 {"b.txt", "bbb"},
                                                 {"a/", ""},
                                                 unix_entry("a/link", "x.txt", 0120777),
                                                 {".DS_Store", "x"},
                                                 {"__MACOSX/a/._x.txt", "x"},
                                                 {"a/.hidden", "x"}});
    const auto root = list(archive, "");
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ(rows(*root), "a/ b.txt:3");
    EXPECT_EQ(
        (*root)["receipt"],
        "Listed 2 items in ~/Downloads/a.zip/ \u2014 inside an archive: Read an entry by its path here; "
        "Copy the archive, or an entry, to a folder to unpack it.");
    const std::vector<std::string> keys{"success", "items", "receipt"};
    std::vector<std::string> got_keys;
    for (const auto& [key, value] : root->items())
        got_keys.push_back(key);
    EXPECT_EQ(got_keys, keys);

    const auto inside = list(archive, "/a/");
    ASSERT_TRUE(inside.has_value()) << inside.error();
    EXPECT_EQ(rows(*inside), "x.txt:2 y/ link:5>");
    EXPECT_EQ(
        (*inside)["receipt"],
        "Listed 3 items in ~/Downloads/a.zip/a/ \u2014 inside an archive: Read an entry by its path here; "
        "Copy the archive, or an entry, to a folder to unpack it.");
}

TEST_F(Reading, ListingStopsAtFiveHundredRows) {
    std::vector<RawEntry> many;
    for (int i = 0; i < 1200; ++i)
        many.push_back({"f" + std::to_string(i) + ".txt", "x"});
    const auto answer = list(zip("Downloads/many.zip", many), "");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["items"].size(), 500u);
    EXPECT_EQ((*answer)["items"][499]["name"], "f499.txt");
    EXPECT_TRUE((*answer)["receipt"].get<std::string>().starts_with("Listed 500 items in "));
}

TEST_F(Reading, ListingRefusesWhatIsNoFolder) {
    const auto archive = zip("Downloads/a.zip", {{"docs/a.txt", "a"}, {"empty/", ""}, {"b.txt", "b"}});
    const std::pair<std::string, std::string> cases[] = {
        {"b.txt", "b.txt is a file in a.zip, not a folder \u2014 Read it."},
        {"c", "c is not in a.zip."},
        {"docs/a.txt/more", "docs/a.txt/more is not in a.zip."},
        {"empty",
         "Listed 0 items in ~/Downloads/a.zip/empty/ \u2014 inside an archive: Read an entry by its "
         "path here; Copy the archive, or an entry, to a folder to unpack it."},
    };
    for (const auto& [inner, expected] : cases) {
        const auto got = list(archive, inner);
        EXPECT_EQ(got ? (*got)["receipt"].get<std::string>() : got.error(), expected) << inner;
    }
}

TEST_F(Reading, DecodesNamesAsTheArchiveSaysTheyAreWritten) {
    const std::string utf8 = "caf\u00e9.txt";
    RawEntry flagged{utf8, "x"};
    flagged.flags = 0x0800;
    RawEntry unicode_field{"cafe1.txt", "x"};
    unicode_field.extra = unicode_path_field("\u0109af\u00e9.txt", "cafe1.txt");
    // A field whose checksum belongs to another name was left behind by a rename: the stored name holds.
    RawEntry stale_field{
        "caf\x82"
        "2.txt",
        "x"};
    stale_field.extra = unicode_path_field("other.txt", "cafe2.txt");
    const auto archive =
        zip("Downloads/names.zip",
            {{"caf\x82.txt", "x"}, flagged, unicode_field, stale_field, {"\xe2\x96\x91\xb0.txt", "x"}});
    const auto answer = list(archive, "");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(rows(*answer),
              "caf\u00e9.txt:1 \u0109af\u00e9.txt:1 caf\u00e92.txt:1 "
              "\u0393\u00fb\u00e6\u2591.txt:1");
}

TEST_F(Reading, ReadsAnEntryWithinItsLimits) {
    RawEntry locked{"locked.txt", "xxxxxxxxxxxx"};
    locked.flags = 0x0001;
    RawEntry bad_crc{"crc.txt", "hello world", 8};
    bad_crc.crc = 1234;
    RawEntry longer{"longer.txt", std::string(100, 'x'), 8};
    longer.size = 5;
    RawEntry bzip2{"bzip2.txt", "BZh91AY&SY", 12};
    const auto archive = zip("Downloads/a.zip", {{"plain.txt", "plain"},
                                                 {"deflated.txt", std::string(1000, 'd'), 8},
                                                 {"docs/a.txt", "a"},
                                                 unix_entry("link", "plain.txt", 0120777),
                                                 locked,
                                                 bad_crc,
                                                 longer,
                                                 bzip2});
    struct Case {
        std::string inner;
        std::uint64_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"plain.txt", kLimit, "bytes: plain"},
        {"/plain.txt/", 5, "bytes: plain"},
        {"deflated.txt", kLimit, "bytes: " + std::string(1000, 'd')},
        {"docs", kLimit, "docs is a folder in a.zip \u2014 List it."},
        {"missing.txt", kLimit, "missing.txt is not in a.zip."},
        {"locked.txt", kLimit,
         "Nothing was read: locked.txt in a.zip is encrypted, and wenlox does not open a locked archive."},
        {"link", kLimit,
         framed("never", "Nothing was read: link in a.zip is a link, and wenlox follows none.")},
        {"plain.txt", 4,
         "Nothing was read: plain.txt in a.zip is larger than wenlox reads from an archive (0 MB) \u2014 "
         "Copy it to "
         "a folder, then Read it there."},
        {"crc.txt", kLimit, "Could not read crc.txt in a.zip: CRC error"},
        {"longer.txt", 8, "Nothing was read: longer.txt in a.zip is larger than its archive says."},
        // Cut one byte past its recorded size, however far the limit lies.
        {"longer.txt", kLimit, "Nothing was read: longer.txt in a.zip is larger than its archive says."},
        {"bzip2.txt", kLimit,
         "Nothing was done: bzip2.txt in a.zip is encrypted or packed in a way wenlox does not unpack."},
        {"../plain.txt", kLimit,
         framed("never",
                "A hidden file or folder in an archive is never used, nor a path that steps out with `..`.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal_or_bytes(entry_bytes(archive, c.inner, c.limit)), c.expected) << c.inner;
}

TEST_F(Reading, TheSizeRefusalNamesTheLimitInMegabytes) {
    RawEntry large{"large.bin", "x"};
    large.size = 600 * 1024 * 1024;
    const auto got = entry_bytes(zip("Downloads/a.zip", {large}), "large.bin", kLimit);
    EXPECT_EQ(refusal_or_bytes(got),
              "Nothing was read: large.bin in a.zip is larger than wenlox reads from an archive (512 MB) "
              "\u2014 Copy "
              "it to a folder, then Read it there.");
}

TEST_F(Reading, AnEntryLeadingOutsideRefusesTheWholeArchive) {
    const std::pair<std::string, std::string> names[] = {
        {"../../etc/x", "../../etc/x"},
        {"/x", "/x"},
        {"a/../../x", "a/../../x"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        // Code page 437 keeps a NUL a NUL.
        {std::string("\x82\0b", 3), std::string("\u00e9\0b", 4)},
    };
    for (const auto& [stored, shown] : names) {
        const auto archive = zip("Downloads/bad.zip", {{"fine.txt", "x"}, {stored, "x"}});
        const std::string refusal =
            framed("never", "Nothing was done: bad.zip holds an entry whose path leads outside it (" + shown +
                                "), so wenlox does not open it.");
        const auto listed = list(archive, "");
        EXPECT_EQ(listed ? "listed" : listed.error(), refusal);
        EXPECT_EQ(refusal_or_bytes(entry_bytes(archive, "fine.txt", kLimit)), refusal);
    }
}

TEST_F(Reading, AFileThatIsNoZipIsSaidToBeOne) {
    const auto archive = test_support::write_file(at("Downloads/fake.zip"), "not a zip at all");
    const auto got = list(archive, "");
    EXPECT_EQ(got ? "listed" : got.error(), "fake.zip is not an archive wenlox can read (only a zip is).");
    const auto missing = list(at("Downloads/gone.zip"), "");
    EXPECT_EQ(missing ? "listed" : missing.error(), "Could not open it: No such file or directory");
}

TEST_F(Reading, EntriesCarryTheModeOfTheSystemThatMadeThem) {
    const auto entry = [](std::uint8_t host, std::uint32_t attributes, std::string name = "f") {
        RawEntry made{std::move(name), "x"};
        made.host = host;
        made.attributes = attributes;
        return made;
    };
    const auto archive = zip("Downloads/modes.zip", {entry(3, 0100755u << 16), entry(3, 0), entry(0, 0x20),
                                                     entry(0, 0x21), entry(0, 0x10, "d/"), entry(11, 0x20)});
    auto reader = computer::files::archive::open(archive);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    const auto found = computer::files::archive::entries(*reader, archive);
    ASSERT_TRUE(found.has_value()) << found.error();
    const std::optional<std::uint32_t> modes[] = {0100755, std::nullopt, 0100664,
                                                  0100444, 040775,       std::nullopt};
    ASSERT_EQ(found->size(), std::size(modes));
    for (std::size_t i = 0; i < found->size(); ++i)
        EXPECT_EQ((*found)[i].mode, modes[i]) << i;
    EXPECT_TRUE((*found)[4].is_dir);
    EXPECT_EQ((*found)[4].name, "d");
}

TEST_F(Reading, EndRecordsInTheCommentCostAFewReadsOfTheDirectoryAtMost) {
    std::vector<RawEntry> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({"f" + std::to_string(1000 + i) + ".txt", "x"});
    // Where the plain archive's directory lies, and how long its first record is.
    const auto plain = test_support::read_file(zip("Downloads/plain.zip", many));
    const auto le32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(plain[at + static_cast<std::size_t>(i)]);
        return value;
    };
    const std::uint32_t size = le32(plain.size() - 22 + 12);
    const std::uint32_t offset = le32(plain.size() - 22 + 16);
    const std::uint32_t first = 46 + 9;  // "f1000.txt"

    // Each false end record points one record into the directory, so only reading it whole tells it is
    // false; with its comment running to the file's end it looks as the archive's own does.
    constexpr std::size_t kFalse = 2900;
    for (const bool to_the_end : {false, true}) {
        std::string comment;
        for (std::size_t i = 0; i < kFalse; ++i) {
            const auto rest = static_cast<std::uint16_t>(to_the_end ? (kFalse - i - 1) * 22 : 0);
            comment += test_support::end_record(1000, size - first, offset + first, rest);
        }
        const auto archive = test_support::write_raw_zip(at("Downloads/false.zip"), many, comment);
        std::uint64_t read = 0;
        base::Replaced counting{computer::files::archive::directory_read,
                                [&](std::uint64_t bytes) { read += bytes; }};
        const auto listed = list(archive, "");
        if (to_the_end)
            EXPECT_EQ(listed ? "listed" : listed.error(),
                      "false.zip is not an archive wenlox can read (only a zip is).");
        else
            EXPECT_EQ(listed ? (*listed)["items"].size() : 0u, 500u) << (listed ? "" : listed.error());
        EXPECT_LE(read, 4u * size) << to_the_end;
    }
}

TEST_F(Reading, ANameMarkedUtf8ThatIsNotIsShownWithReplacementCharacters) {
    RawEntry good{"good.txt", "good"};
    good.flags = 0x0800;
    RawEntry bad{
        "b\xff\xfe"
        "d.txt",
        "bad", 8};
    bad.flags = 0x0800;
    const auto archive = zip("Downloads/names.zip", {good, bad});
    const auto listed = list(archive, "");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(rows(*listed), "good.txt:4 b\ufffd\ufffdd.txt:3");
    EXPECT_EQ(refusal_or_bytes(entry_bytes(archive, "good.txt", kLimit)), "bytes: good");
    EXPECT_EQ(refusal_or_bytes(entry_bytes(archive, "b\ufffd\ufffdd.txt", kLimit)), "bytes: bad");
}

}  // namespace
}  // namespace archive_test
