#include "base/digest.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "base/files.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Bytes of every value, NUL included, in a run that does not repeat on a chunk boundary.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

TEST(Sha256, GivesTheKnownDigests) {
    const struct {
        std::string bytes;
        std::string digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::sha256_hex(c.bytes), c.digest) << c.bytes.substr(0, 60);
        // The raw digest is the same 32 bytes, most significant first.
        const std::string raw = base::sha256(c.bytes);
        EXPECT_EQ(raw.size(), 32u);
        EXPECT_EQ(base::hex(raw), c.digest);
    }
    EXPECT_EQ(base::sha256("abc").substr(0, 4), std::string("\xba\x78\x16\xbf"));
    EXPECT_EQ(base::sha256("abc").substr(28), std::string("\xf2\x00\x15\xad", 4));
}

TEST(Sha256, HashesAFileAsItsBytesWhateverItsSizeAgainstTheChunk) {
    const test_support::TempDir folder;
    for (const std::size_t size : {0uz, 1uz, 65'535uz, 65'536uz, 65'537uz, 3 * 65'536uz + 17}) {
        const std::string bytes = pattern(size);
        const fs::path file =
            test_support::write_file(folder.path() / ("file-" + std::to_string(size)), bytes);
        EXPECT_EQ(base::sha256_file_hex(file), base::sha256_hex(bytes)) << size << " bytes";
    }
}

TEST(Sha256, GivesNothingForWhatIsNoRegularFile) {
    const test_support::TempDir folder;
    const fs::path pipe = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    test_support::write_file(folder.path() / "secret", "abc");
    const fs::path cases[] = {
        folder.path() / "missing",
        folder.path(),
        pipe,  // opened the usual way, a named pipe with no writer would hang the hash for ever
        // The system would take the path only up to the NUL, and hash the file "secret".
        folder.path() / std::string("secret\0/x", 9),
    };
    for (const auto& path : cases)
        EXPECT_EQ(base::sha256_file_hex(path), std::nullopt) << path;
}

TEST(Sha256, AnOpenFileIsHashedNoFurtherThanItsBound) {
    // A file that grows while it is hashed is read only one byte past the bound.
    const test_support::TempDir folder;
    const std::string bytes = pattern(70'000);
    const fs::path file = test_support::write_file(folder.path() / "file", bytes);
    const struct {
        std::uint64_t most;
        std::optional<std::string> digest;
    } cases[] = {
        {70'000, base::sha256_hex(bytes)},
        {70'001, base::sha256_hex(bytes)},
        {69'999, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto opened = base::open_regular(file);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(base::sha256_fd_hex(opened->fd, c.most), c.digest) << c.most;
    }
    auto empty = base::open_regular(test_support::write_file(folder.path() / "empty", ""));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(base::sha256_fd_hex(empty->fd, 0), base::sha256_hex(""));
}

TEST(Crc32, GivesTheKnownChecksums) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"", 0},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {"\0\0\0\0"s, 0x2144DF1C},
    };
    for (const auto& [bytes, crc] : cases)
        EXPECT_EQ(base::crc32(bytes), crc) << bytes;
}

TEST(Hex, WritesTwoLowerCaseDigitsAByte) {
    EXPECT_EQ(base::hex(""), "");
    EXPECT_EQ(base::hex("\x00\x01\x7f\x80\xab\xff"s), "00017f80abff");
}

TEST(Uuid4, IsARandomVersionFourUuidInLowerCase) {
    const std::regex shape{"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"};
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string id = base::uuid4();
        EXPECT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(IsUuid, TakesTheHyphenatedFormInEitherCase) {
    const struct {
        std::string text;
        bool uuid;
    } cases[] = {
        {"2f0c5a1e-8d3b-4c6f-9a71-5e2d0b4c7a19", true},
        {"2F0C5A1E-8D3B-4C6F-9A71-5E2D0B4C7A19", true},
        {"2f0c5a1e8d3b4c6f9a715e2d0b4c7a19", false},
        {"{2f0c5a1e-8d3b-4c6f-9a71-5e2d0b4c7a19}", false},
        {"2f0c5a1e-8d3b-4c6f-9a71-5e2d0b4c7a1g", false},
        {"2f0c5a1e-8d3b-4c6f-9a71_5e2d0b4c7a19", false},
        {std::string("2f0c5a1e-8d3b-4c6f-9a71-5e2d0b4c7a1\0", 36), false},
        {"not-a-uuid", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::is_uuid(c.text), c.uuid) << c.text;
    EXPECT_TRUE(base::is_uuid(base::uuid4()));
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // The last two letters of the alphabet, which the URL-safe alphabet replaces.
        {"\xfb\xef\xff"s, "++//"},
        {"\0\0\0"s, "AAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::base64(c.bytes), c.text);
        EXPECT_EQ(base::unbase64(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryPadding) {
    for (const std::size_t size : {254uz, 255uz, 256uz}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(255 - i);
        EXPECT_EQ(base::unbase64(base::base64(bytes)), bytes) << size;
    }
}

TEST(Base64, RefusesTextThatIsNotBase64) {
    for (const std::string_view text : {
             "Zg",           // padding left off
             "Zg=",          // length not a multiple of four
             "Zm9vY",        // the same, longer
             "Zm9 YmFy",     // a space
             "Zm9v\nYmF",    // a line break
             "Zm9vYmF\xc3",  // a byte outside ASCII
             "Zm9vYmE-",     // URL-safe alphabet
             "Zm9vYm_y",     // URL-safe alphabet
             "Zm9vYmF*",     // not in any alphabet
             "Zg==Zm9v",     // padding before the end
             "Zm=v",         // padding inside a group
             "Z===",         // too much padding
             "====",         // nothing but padding
             "Zg=a",         // a character after padding
         }) {
        EXPECT_EQ(base::unbase64(text), std::nullopt) << text;
    }
}

}  // namespace
