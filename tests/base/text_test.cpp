#include "base/text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base::text {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextLossy, ReplacesEachMaximalInvalidSubsequenceOnce) {
    struct Case {
        std::string bytes;
        std::string decoded;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", "", true},
        {"plain ASCII, long enough for a word at a time", "plain ASCII, long enough for a word at a time",
         true},
        {"é€😀", "é€😀", true},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last scalar value
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD", true},          // U+FFFD itself is valid
        // 80 cannot follow F0, so each of the three bytes stands alone.
        {"\xF0\x80\x80", kFffd + kFffd + kFffd, false},
        // E1 80 is the start of a character cut short by 'A'.
        {"\xE1\x80"
         "A",
         kFffd + "A", false},
        {"\xED\xA0\x80", kFffd + kFffd + kFffd, false},              // a surrogate
        {"\xC0\xAF", kFffd + kFffd, false},                          // overlong '/'
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, false},  // past U+10FFFF
        {"a\xE2\x82", "a" + kFffd, false},                           // cut short at the end
        {"\x80\xBF", kFffd + kFffd, false},
        {"\xFF"
         "b\xF5",
         kFffd + "b" + kFffd, false},
        {"x\xF1\x80\x80\xE1\x80\xC2"
         "a\x80",
         "x" + kFffd + kFffd + kFffd + "a" + kFffd, false},
        {std::string("0123456789\xE9t\xC3\xA9", 14), "0123456789" + kFffd + "té", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy(c.bytes), c.decoded) << c.decoded;
        EXPECT_EQ(valid(c.bytes), c.valid) << c.decoded;
        EXPECT_TRUE(valid(lossy(c.bytes))) << c.decoded;
    }
}

TEST(TextCount, CountsScalarValuesNotBytes) {
    EXPECT_EQ(count(""), 0u);
    EXPECT_EQ(count("abc"), 3u);
    EXPECT_EQ(count("aé€😀"), 4u);
    EXPECT_EQ(count("i\xCC\x87"), 2u);  // i + combining dot: two scalars, one letter on screen
}

TEST(TextCut, NeverSplitsACharacter) {
    const std::string text = "aé€😀b";
    struct Case {
        std::size_t most;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {0, ""}, {1, "a"}, {2, "aé"}, {3, "aé€"}, {4, "aé€😀"}, {5, text}, {99, text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut(text, c.most), c.kept) << c.most;
    EXPECT_EQ(cut("", 3), "");
}

TEST(TextTrim, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"  a b \t\r\n", "a b"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},                                  // NBSP, ideographic space
        {"\xC2\x85\xE2\x80\xA8\xE2\x80\x8A x \xE2\x80\xAF\xE2\x81\x9F", "x"},  // NEL, LS, hair, NNBSP, MMSP
        {"\xE1\x9A\x80\x0B\x0C"
         "a",
         "a"},  // ogham space, VT, FF
        {" \xE3\x80\x80 \xC2\xA0", ""},
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space is no white space
        {"\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},                         // nor is the byte order mark
        {" x \xE3\x80", "x \xE3\x80"},                               // a cut-short character is kept
        {" \x80", "\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

TEST(TextLower, LowersEveryScriptWithoutRegardToLanguage) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Hello, WORLD 42", "hello, world 42"},
        {"ÀÉÎ Straße", "àéî straße"},
        {"ΟΔΟΣ", "οδος"},  // final sigma at the end of a word
        {"ΣΑΣ ΣΟΦΟΣ", "σας σοφος"},
        {"Σ", "σ"},                                    // alone it is no final
        {"İ", "i\xCC\x87"},                            // one character becomes two
        {"İSTANBUL IRMAK", "i\xCC\x87stanbul irmak"},  // not the Turkish dotless ı
        {"ДОМ", "дом"},
        {"A\xFF"
         "B",
         "a" + kFffd + "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lower(c.text), c.lowered) << c.text;
}

TEST(TextAscii, LowersAndComparesOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("ÀB-Cd_Z@[`"), "Àb-cd_z@[`");
    EXPECT_EQ(ascii_lower("\xC3\x80"), "\xC3\x80");

    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"", "", true},         {"Content-Type", "content-TYPE", true},
        {"abc", "abcd", false}, {"É", "é", false},  // only ASCII folds
        {"@", "`", false},                          // 0x40 and 0x60 differ by the case bit but are no letters
        {"[", "{", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace base::text
