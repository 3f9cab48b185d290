#include "base/text.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "base/digest.hpp"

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

TEST(TextValidPrefix, TellsACharacterCutByTheEndFromBytesThatAreNoUtf8) {
    const struct {
        std::string bytes;
        Prefix prefix;
    } cases[] = {
        {"", {0, false}},
        {"plain", {5, false}},
        {"a\xE2\x82\xAC", {4, false}},
        {"a\xE2\x82", {1, true}},        // € cut after two of its three bytes
        {"ab\xF0\x9F\x98", {2, true}},   // 😀 cut after three of four
        {"a\xE2\x82z", {1, false}},      // cut short, but not by the end
        {"a\xFF", {1, false}},           // a byte that never starts a character
        {"a\xC0", {1, false}},           // nor does C0, even at the end
        {"a\xED\xA0", {1, false}},       // the start of a surrogate is no character cut short
        {"ok\x80\xE2\x82", {2, false}},  // the first fault counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_prefix(c.bytes), c.prefix) << c.bytes;
}

TEST(TextChars, FirstAndLastAreWholeCharactersOrNothing) {
    EXPECT_EQ(first_char("€uro"), (Char{U'€', 3}));
    EXPECT_EQ(last_char("dollar$"), (Char{U'$', 1}));
    EXPECT_EQ(last_char("naïve 😀"), (Char{U'😀', 4}));
    for (const std::string bytes : {"", "\xE2\x82", "\x80"}) {
        EXPECT_EQ(first_char(bytes), std::nullopt) << bytes;
        EXPECT_EQ(last_char(bytes), std::nullopt) << bytes;
    }
    EXPECT_EQ(last_char("a\xE2\x82"), std::nullopt);
}

TEST(TextProperties, LettersDigitsAndWhiteSpaceOfEveryScript) {
    const struct {
        char32_t scalar;
        bool white, letter, number;
    } cases[] = {
        {U'a', false, true, false},      {U'É', false, true, false},      {U'語', false, true, false},
        {U'ก', false, true, false},      {U'7', false, false, true},      {U'٣', false, false, true},
        {U'Ⅻ', false, true, true},       {U'½', false, false, true},      {U' ', true, false, false},
        {U'\u00A0', true, false, false}, {U'\u3000', true, false, false}, {U'\n', true, false, false},
        {U'-', false, false, false},     {U'$', false, false, false},     {U'_', false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(white_space(c.scalar), c.white) << static_cast<unsigned>(c.scalar);
        EXPECT_EQ(alphabetic(c.scalar), c.letter) << static_cast<unsigned>(c.scalar);
        EXPECT_EQ(numeric(c.scalar), c.number) << static_cast<unsigned>(c.scalar);
    }
}

// ASCII is answered without ICU: every answer must be ICU's own.
TEST(TextProperties, AsciiAnswersAreIcus) {
    for (char32_t scalar = 0; scalar < 0x80; ++scalar) {
        const auto type = u_charType(static_cast<UChar32>(scalar));
        EXPECT_EQ(white_space(scalar), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(scalar))))
            << static_cast<unsigned>(scalar);
        EXPECT_EQ(alphabetic(scalar), static_cast<bool>(u_isUAlphabetic(static_cast<UChar32>(scalar))))
            << static_cast<unsigned>(scalar);
        EXPECT_EQ(numeric(scalar),
                  type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
            << static_cast<unsigned>(scalar);
    }
}

TEST(TextWords, SplitsAtEveryRunOfUnicodeWhiteSpace) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(words(""), Words{});
    EXPECT_EQ(words(" \t\n"), Words{});
    EXPECT_EQ(words("Sign  Up"), (Words{"Sign", "Up"}));
    EXPECT_EQ(words("\u3000購入\u00A0する \u2003now\n"), (Words{"購入", "する", "now"}));
    EXPECT_EQ(words("one"), Words{"one"});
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

TEST(TextLast, KeepsTheLastScalarValues) {
    const std::string text = "aé€😀b";
    struct Case {
        std::size_t most;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {0, ""}, {1, "b"}, {2, "😀b"}, {4, "é€😀b"}, {5, text}, {99, text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(last(text, c.most), c.kept) << c.most;
}

TEST(TextLastBytes, StartsOnACharacterBoundary) {
    const std::string text = "a€😀";  // 1 + 3 + 4 bytes
    struct Case {
        std::size_t bytes;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {0, ""}, {3, ""}, {4, "😀"}, {6, "😀"}, {7, "€😀"}, {8, text}, {99, text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(last_bytes(text, c.bytes), c.kept) << c.bytes;
}

TEST(TextFirstBytes, EndsOnACharacterBoundary) {
    const std::string text = "a€😀";  // 1 + 3 + 4 bytes
    struct Case {
        std::size_t bytes;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {0, ""}, {1, "a"}, {3, "a"}, {4, "a€"}, {7, "a€"}, {8, text}, {99, text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_bytes(text, c.bytes), c.kept) << c.bytes;
}

TEST(TextTrimEnd, RemovesWhiteSpaceOnlyAtTheEnd) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"  a b \t\r\n", "  a b"},
        {"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x"},
        {" x \xE3\x80", " x \xE3\x80"},
        {" \n ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_end(c.text), c.trimmed) << c.text;
}

TEST(TextLines, SplitsAtEachLineFeed) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const std::vector<Case> cases = {
        {"", {}}, {"\n", {""}}, {"one", {"one"}}, {"one\n", {"one"}}, {"one\r\n\ntwo", {"one\r", "", "two"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.text), c.lines) << c.text;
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

TEST(TextSingleSpaced, JoinsTheWordsWithOneSpace) {
    struct Case {
        std::string text;
        std::string spaced;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"  Ada \t\r\n Lovelace ", "Ada Lovelace"},
        {std::string("a\0b", 3), "a b"},         // NUL
        {"a\u0001\u001F\u007Fb", "a b"},         // controls that are no white space
        {"a\u0080\u009Fb", "a b"},               // C1 controls
        {"a\u00A0\u3000b", "a b"},               // no-break and ideographic spaces
        {"a\u00A1b", "a\u00A1b"},                // past the C1 controls
        {"a\u200Bb", "a\u200Bb"},                // the zero width space joins
        {"\x80 a \xE3\x80", "\x80 a \xE3\x80"},  // bytes that are not UTF-8 stay
        {" \u0001 \n ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(single_spaced(c.text), c.spaced) << c.text;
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

    for (const char c : std::string_view{"azAZ09"})
        EXPECT_TRUE(ascii_letter_or_digit(c)) << c;
    for (const char c : std::string_view{"@[`{/:_- \xC3\x80"})
        EXPECT_FALSE(ascii_letter_or_digit(c)) << c;
}

TEST(TextNfc, ComposesEachSpellingOfALetterToTheSameBytes) {
    struct Case {
        std::string text;
        std::string composed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain", "plain"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                            // already composed
        {"Cafe\xCC\x81", "Caf\xC3\xA9"},                           // e + combining acute
        {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},  // Hangul jamo to one syllable
        {"\xE2\x84\xAA", "K"},                                     // the Kelvin sign is K
        {"\xE2\x84\xAB", "\xC3\x85"},                              // the Angstrom sign is Å
        // Marks of different classes come in one order whatever order they were typed in.
        {"a\xCC\x87\xCC\xA3", "\xE1\xBA\xA1\xCC\x87"},
        {"a\xCC\xA3\xCC\x87", "\xE1\xBA\xA1\xCC\x87"},
        {"\xEF\xAC\x81", "\xEF\xAC\x81"},             // a ligature is only compatible with "fi"
        {"e\xFF\xCC\x81", "e" + kFffd + "\xCC\x81"},  // the bad byte parts e from its mark
    };
    for (const auto& c : cases)
        EXPECT_EQ(nfc(c.text), c.composed) << c.text;
}

TEST(TextFromCp437, GivesEveryByteItsCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\x82", "caf\u00e9"},
        {"\x80\x9b\xe1\xb0\xff", "\u00c7\u00a2\u00df\u2591\u00a0"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(from_cp437(bytes), text) << bytes;
}

TEST(TextFromLatin1, GivesEveryByteTheCharacterOfItsValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"\xE9t\xE9", "\u00e9t\u00e9"},
        {"\x80\xA0\xFF", "\u0080\u00a0\u00ff"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(from_latin1(bytes), text) << text;
}

TEST(TextFromUtf16be, DecodesPairsAndRefusesWhatIsNotUtf16) {
    using namespace std::string_literals;
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", ""},
        {"\0M\0o\0n\0o"s, "Mono"},
        {"\0\xE9\x20\xAC"s, "\u00e9\u20ac"},
        {"\xD8\x3D\xDE\x00"s, "\U0001F600"},  // a surrogate pair
        {"\xDB\xFF\xDF\xFF"s, "\U0010FFFF"},  // the last scalar value
        {"\0\0"s, "\0"s},
        {"\0M\0"s, std::nullopt},                     // an odd length
        {"\xD8\x3D\0a"s, std::nullopt},               // a high surrogate without its low half
        {"\0a\xD8\x3D"s, std::nullopt},               // a high surrogate at the end
        {"\xDE\x00\0a"s, std::nullopt},               // a low surrogate alone
        {"\xD8\x3D\xD8\x3D\xDE\x00"s, std::nullopt},  // two high surrogates in a row
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(from_utf16be(bytes), text) << base::hex(bytes);
}

TEST(TextCanonicallyEqual, FoldsSpellingsAndNothingElse) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"", "", true},
        {"R\xC3\xA9sum\xC3\xA9", "Re\xCC\x81sume\xCC\x81", true},
        {"Re\xCC\x81sume\xCC\x81", "Re\xCC\x81sume\xCC\x81", true},
        {"\xE2\x84\xAA", "K", true},
        {"R\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9", false},              // no case folding
        {"R\xC3\xA9sum\xC3\xA9", "Resume", false},                            // no stripping of marks
        {"\xEF\xAC\x81le", "file", false},                                    // no compatibility folding
        {"name", "name ", false},                                             // no trimming
        {"name", "\xEF\xBD\x8E\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x85", false},  // nor full-width forms
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonically_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(canonically_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(TextFirst, GivesTheFirstScalarOfAText) {
    EXPECT_EQ(first(""), std::nullopt);
    EXPECT_EQ(first("abc"), U'a');
    EXPECT_EQ(first("€uro"), U'€');
    EXPECT_EQ(first("\xE2\x82"), U'\uFFFD');  // a character cut short
}

TEST(TextLetterOrDigit, KnowsLettersAndDigitsOfEveryScript) {
    struct Case {
        char32_t scalar;
        bool answer;
    };
    const std::vector<Case> cases = {
        {U'a', true},       {U'Z', true},  {U'7', true},
        {U'é', true},       {U'ß', true},  {U'ж', true},  // Latin and Cyrillic letters
        {U'字', true},      {U'٣', true},                 // a CJK ideograph, an Arabic-Indic digit
        {U'Ⅻ', true},       {U'²', true},                 // a letter number, an other number
        {U'_', false},      {U' ', false}, {U'…', false},
        {U'\u2011', false}, {U'.', false}, {U'😀', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(letter_or_digit(c.scalar), c.answer) << static_cast<unsigned>(c.scalar);
}

TEST(TextControl, IsTheTwoRangesOfControlCharacters) {
    for (const char32_t c : {U'\u0000', U'\u001F', U'\u007F', U'\u0085', U'\u009F'})
        EXPECT_TRUE(control(c)) << static_cast<unsigned>(c);
    for (const char32_t c : {U' ', U'~', U'\u00A0', U'\u200B', U'\u2028'})
        EXPECT_FALSE(control(c)) << static_cast<unsigned>(c);
    // Anywhere in a text; bytes that are no UTF-8 are none (the byte 0x85 alone is no U+0085).
    for (const std::string_view text : {"Hi\rBcc: x", "\t", "end\n", "a\u0085b"})
        EXPECT_TRUE(has_control(text)) << text;
    for (const std::string_view text : {"", "Plans for Friday", "caf\u00e9 \u2028", "\x85"})
        EXPECT_FALSE(has_control(text)) << text;
}

TEST(TextCharacters, GivesEachCharacterWithItsBytes) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(characters(""), Pieces{});
    EXPECT_EQ(characters("a€😀"), (Pieces{"a", "€", "😀"}));
    // Each ill-formed sequence is a piece of its own, read as U+FFFD; the bytes after it are not lost.
    const auto pieces = characters("\xE2\x82x\xFF");
    EXPECT_EQ(pieces, (Pieces{"\xE2\x82", "x", "\xFF"}));
    EXPECT_EQ(first(pieces[2]), U'\uFFFD');
}

}  // namespace
}  // namespace base::text
