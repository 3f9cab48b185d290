// The one UTF-8 and Unicode toolbox. Texts are std::string holding UTF-8; bytes that may not be UTF-8 (a
// program's output, a file name) pass through `lossy` first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::text {

// The "s" an English noun takes after a count: none after exactly one.
inline std::string_view plural_s(std::uint64_t count) {
    return count == 1 ? "" : "s";
}

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence by one U+FFFD.
std::string lossy(std::string_view bytes);

// Bytes in code page 437, the character set of the original IBM PC (zip archives name their entries in it
// unless they say otherwise), as UTF-8. Every byte stands for one character, so nothing is ever lost.
std::string from_cp437(std::string_view bytes);

// Bytes in ISO 8859-1 as UTF-8: every byte is the character of that code point (0x00–0xFF to U+0000–U+00FF),
// so nothing is ever lost.
std::string from_latin1(std::string_view bytes);

// Big-endian UTF-16 as UTF-8, strictly: nothing when the length is odd or a surrogate stands unpaired. Used
// where a text that does not decode is passed over rather than shown with replacement characters.
std::optional<std::string> from_utf16be(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool valid(std::string_view bytes);

// How far bytes are well-formed UTF-8: the length of their longest well-formed start, and whether all that
// follows it is the beginning of one character that the end of the bytes cut off (a read that stopped
// inside a character), rather than bytes that are no UTF-8 at all.
struct Prefix {
    std::size_t valid = 0;
    bool cut_short = false;
    bool operator==(const Prefix&) const = default;
};
Prefix valid_prefix(std::string_view bytes);

// One character of a text: its scalar value and its length in bytes.
struct Char {
    char32_t scalar = 0;
    std::size_t length = 0;
    bool operator==(const Char&) const = default;
};
// The character a text begins with; nothing when it is empty or does not begin with a well-formed one.
std::optional<Char> first_char(std::string_view text);
// The character a text ends with; nothing when it is empty or does not end with a well-formed one.
std::optional<Char> last_char(std::string_view text);

// The Unicode properties that tell words from what lies between them: White_Space; Alphabetic; and a number
// of any kind (general category Nd, Nl or No).
bool white_space(char32_t scalar);
bool alphabetic(char32_t scalar);
bool numeric(char32_t scalar);

// The runs of a text between Unicode White_Space, in order; none is empty.
std::vector<std::string_view> words(std::string_view text);

// The number of Unicode scalar values in a valid UTF-8 text.
std::size_t count(std::string_view text);

// The first `most` scalar values of a valid UTF-8 text (the whole text when it is shorter); never cuts a
// character in two.
std::string_view cut(std::string_view text, std::size_t most);

// The last `most` scalar values of a valid UTF-8 text (the whole text when it is shorter).
std::string_view last(std::string_view text, std::size_t most);

// The start of a valid UTF-8 text that fits in `bytes` bytes: the longest such start that ends on a character
// boundary.
std::string_view first_bytes(std::string_view text, std::size_t bytes);

// The end of a valid UTF-8 text that fits in `bytes` bytes: the longest such end that begins on a character
// boundary.
std::string_view last_bytes(std::string_view text, std::size_t bytes);

// The text without Unicode White_Space at either end.
std::string_view trim(std::string_view text);
// The text without Unicode White_Space at its end.
std::string_view trim_end(std::string_view text);

// The lines of a text, split at each line feed, without it: a last line without one counts, an empty text and
// the end after a final line feed give none. A carriage return before a line feed stays with its line.
std::vector<std::string_view> lines(std::string_view text);

// The words of a text joined by single spaces, nothing before the first or after the last: control
// characters (U+0000 to U+001F, U+007F to U+009F) and runs of Unicode White_Space only separate words. Bytes
// that are not UTF-8 are kept as they are.
std::string single_spaced(std::string_view text);

// Full Unicode lower-casing (one character may become several), without regard to any language.
std::string lower(std::string_view text);

// ASCII letters lowered, every other byte kept.
std::string ascii_lower(std::string_view text);

// Equal without regard to ASCII letter case.
bool ascii_iequal(std::string_view a, std::string_view b);

// Whether the byte is an ASCII letter or digit.
bool ascii_letter_or_digit(char c);

// The text in Unicode Normalization Form C: every letter written with its combining marks becomes the one
// precomposed character where there is one, so two spellings of the same accented letter get the same bytes.
// Ill-formed bytes become U+FFFD first, as in `lower`.
std::string nfc(std::string_view text);

// Whether two texts are canonically equivalent (equal once both are in NFC). Nothing else is folded: no
// letter case, no compatibility forms, no white space.
bool canonically_equal(std::string_view a, std::string_view b);

// The characters of a text in order, each as its bytes. Bytes that are not UTF-8 come as pieces of their
// own (each maximal ill-formed sequence, as `lossy` replaces it), which `first` reads as U+FFFD.
std::vector<std::string_view> characters(std::string_view text);

// The first scalar value of a text; nothing for the empty text, U+FFFD when the text starts with bytes that
// are not UTF-8.
std::optional<char32_t> first(std::string_view text);

// Whether a scalar value is a letter or a digit in the Unicode sense: Alphabetic, or a number of any kind
// (decimal digits, letter numbers such as Roman numerals, other numbers such as superscripts).
bool letter_or_digit(char32_t scalar);

// Whether a scalar value is a control character (general category Cc): U+0000 to U+001F and U+007F to U+009F.
bool control(char32_t scalar);
// Whether a text holds a control character anywhere (bytes that are not UTF-8 are none).
bool has_control(std::string_view text);

}  // namespace base::text
