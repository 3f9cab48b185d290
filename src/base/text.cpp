#include "base/text.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

namespace base::text {
namespace {

// ICU's common library, opened the first time a text needs it rather than when the program starts: its
// tables cost a resident megabyte that an agent which never meets such a text would carry for nothing. Its
// functions are reached by the names this build was compiled against (ICU versions its names).
#define WENLOX_ICU_TEXT(x) #x
#define WENLOX_ICU_NAME(x) WENLOX_ICU_TEXT(x)
#define WENLOX_ICU_ENTRY(name) reinterpret_cast<decltype(&name)>(symbol(WENLOX_ICU_NAME(name)))

class Icu {
public:
    static const Icu& get() {
        static const Icu icu;
        return icu;
    }

    decltype(&u_isUWhiteSpace) is_white_space;
    decltype(&u_isUAlphabetic) is_alphabetic;
    decltype(&u_charType) char_type;
    decltype(&ucnv_convert) convert;
    decltype(&ucasemap_utf8ToLower) utf8_to_lower;
    decltype(&unorm2_isNormalized) is_normalized;
    decltype(&unorm2_normalize) normalize;
    decltype(&u_strFromUTF8) from_utf8;
    decltype(&u_strToUTF8) to_utf8;
    const UCaseMap* root_case = nullptr;  // the root locale's, shared: lowering only reads it
    const UNormalizer2* nfc = nullptr;    // ICU's own, never freed

private:
    Icu()
        : library_(::dlopen("libicuuc.so." WENLOX_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL)) {
        if (!library_) {
            const char* why = ::dlerror();
            std::fprintf(stderr, "[wenlox] ICU cannot be loaded: %s\n", why ? why : "not found");
            std::abort();
        }
        is_white_space = WENLOX_ICU_ENTRY(u_isUWhiteSpace);
        is_alphabetic = WENLOX_ICU_ENTRY(u_isUAlphabetic);
        char_type = WENLOX_ICU_ENTRY(u_charType);
        convert = WENLOX_ICU_ENTRY(ucnv_convert);
        utf8_to_lower = WENLOX_ICU_ENTRY(ucasemap_utf8ToLower);
        is_normalized = WENLOX_ICU_ENTRY(unorm2_isNormalized);
        normalize = WENLOX_ICU_ENTRY(unorm2_normalize);
        from_utf8 = WENLOX_ICU_ENTRY(u_strFromUTF8);
        to_utf8 = WENLOX_ICU_ENTRY(u_strToUTF8);
        UErrorCode status = U_ZERO_ERROR;
        root_case = WENLOX_ICU_ENTRY(ucasemap_open)("", 0, &status);
        if (U_FAILURE(status)) root_case = nullptr;
        status = U_ZERO_ERROR;
        nfc = WENLOX_ICU_ENTRY(unorm2_getNFCInstance)(&status);
        if (U_FAILURE(status)) nfc = nullptr;
    }

    void* symbol(const char* name) const {
        void* found = ::dlsym(library_, name);
        if (!found) {
            std::fprintf(stderr, "[wenlox] ICU has no %s\n", name);
            std::abort();
        }
        return found;
    }

    void* library_;
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One step of decoding: the scalar value and its length, or (`ok` false) the length of the maximal prefix of
// a well-formed sequence that the bytes start with, at least one byte. Replacing each such prefix by one
// U+FFFD is the practice most decoders share, so our texts agree with what other programs show.
struct Step {
    char32_t scalar = 0;
    std::size_t length = 1;
    bool ok = false;
    bool cut_short = false;  // not ok only because the bytes ended inside the character
};

Step decode(const unsigned char* p, std::size_t left) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {lead, 1, true};

    std::size_t need = 0;
    char32_t scalar = 0;
    // The range of the second byte is what rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        scalar = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }

    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= left) return {0, i, false, true};
        if (p[i] < low || p[i] > high) return {0, i, false};
        scalar = (scalar << 6) | (p[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {scalar, need + 1, true};
}

// Skips a run of ASCII eight bytes at a time; most texts are mostly ASCII.
std::size_t ascii_prefix(const unsigned char* p, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool ascii(std::string_view text) {
    return ascii_prefix(bytes_of(text), text.size()) == text.size();
}

// ICU passes ill-formed bytes through untouched; making them U+FFFD first keeps the result valid UTF-8.
std::string_view mended(std::string_view text, std::string& keep) {
    if (valid(text)) return text;
    keep = lossy(text);
    return keep;
}

// A text as UTF-16, which ICU's normaliser reads; nothing when it is too long for ICU or not UTF-8.
std::optional<std::u16string> utf16(const Icu& icu, std::string_view text) {
    if (text.size() > INT32_MAX / 2) return std::nullopt;
    std::u16string out(text.size(), u'\0');
    int32_t size = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu.from_utf8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &size, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(size));
    return out;
}

char ascii_lower_byte(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte;
}

}  // namespace

bool valid(std::string_view bytes) {
    return valid_prefix(bytes).valid == bytes.size();
}

Prefix valid_prefix(std::string_view bytes) {
    const auto* p = bytes_of(bytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
        i += ascii_prefix(p + i, bytes.size() - i);
        if (i == bytes.size()) break;
        const Step step = decode(p + i, bytes.size() - i);
        if (!step.ok) return {i, step.cut_short};
        i += step.length;
    }
    return {i, false};
}

std::optional<Char> first_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const Step step = decode(bytes_of(text), text.size());
    if (!step.ok) return std::nullopt;
    return Char{step.scalar, step.length};
}

std::optional<Char> last_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto* p = bytes_of(text);
    // Back up to the start of the last character (at most three continuation bytes), then decode it forward;
    // bytes that do not form one character ending exactly at the end are none.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && is_continuation(p[start]))
        --start;
    const Step step = decode(p + start, text.size() - start);
    if (!step.ok || step.length != text.size() - start) return std::nullopt;
    return Char{step.scalar, step.length};
}

// ASCII's answers are ICU's, given here so that ASCII texts never need ICU opened.
bool white_space(char32_t scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= '\t' && scalar <= '\r');
    return Icu::get().is_white_space(static_cast<UChar32>(scalar));
}

bool alphabetic(char32_t scalar) {
    if (scalar < 0x80) return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z');
    return Icu::get().is_alphabetic(static_cast<UChar32>(scalar));
}

bool numeric(char32_t scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    const auto type = Icu::get().char_type(static_cast<UChar32>(scalar));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    const auto* p = bytes_of(text);
    std::size_t begin = 0;  // where the current word began
    std::size_t i = 0;
    while (i < text.size()) {
        const Step step = decode(p + i, text.size() - i);
        if (step.ok && white_space(step.scalar)) {
            if (i > begin) found.push_back(text.substr(begin, i - begin));
            begin = i + step.length;
        }
        i += step.length;
    }
    if (text.size() > begin) found.push_back(text.substr(begin));
    return found;
}

std::string lossy(std::string_view bytes) {
    if (valid(bytes)) return std::string(bytes);
    const auto* p = bytes_of(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Step step = decode(p + i, bytes.size() - i);
        if (step.ok) {
            out.append(bytes.substr(i, step.length));
        } else {
            out.append(kReplacement);
        }
        i += step.length;
    }
    return out;
}

std::string from_cp437(std::string_view bytes) {
    if (ascii(bytes)) return std::string(bytes);
    if (bytes.size() > INT32_MAX / 3) return lossy(bytes);
    // Each byte becomes at most three bytes of UTF-8 (U+2591 and its like).
    std::string out(bytes.size() * 3, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = Icu::get().convert("UTF-8", "ibm-437", out.data(), static_cast<int32_t>(out.size()),
                                            bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // ICU ships this converter with its data; without it the bytes are shown as well as they can be.
    if (U_FAILURE(status)) return lossy(bytes);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

namespace {

void append_utf8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

}  // namespace

std::string from_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes)
        append_utf8(out, byte);
    return out;
}

std::optional<std::string> from_utf16be(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* p = bytes_of(bytes);
    const auto unit = [p](std::size_t at) { return static_cast<char32_t>((p[at] << 8) | p[at + 1]); };
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t scalar = unit(i);
        if (scalar >= 0xDC00 && scalar <= 0xDFFF) return std::nullopt;
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(out, scalar);
    }
    return out;
}

// count and cut rely on the text being valid: every byte that is not a continuation byte starts a scalar.
// On invalid bytes they still stay inside the text, they just count loosely.
std::size_t count(std::string_view text) {
    std::size_t scalars = 0;
    for (const unsigned char byte : text)
        scalars += !is_continuation(byte);
    return scalars;
}

std::string_view cut(std::string_view text, std::size_t most) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        if (seen == most) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string_view last(std::string_view text, std::size_t most) {
    const std::size_t scalars = count(text);
    if (scalars <= most) return text;
    return text.substr(cut(text, scalars - most).size());
}

std::string_view first_bytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

std::string_view last_bytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t start = text.size() - bytes;
    while (start < text.size() && is_continuation(static_cast<unsigned char>(text[start])))
        ++start;
    return text.substr(start);
}

std::string_view trim(std::string_view text) {
    const auto* p = bytes_of(text);
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Step step = decode(p + begin, text.size() - begin);
        if (!step.ok || !white_space(step.scalar)) break;
        begin += step.length;
    }
    return trim_end(text.substr(begin));
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const auto last = last_char(text.substr(0, end));
        if (!last || !white_space(last->scalar)) break;
        end -= last->length;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

std::string single_spaced(std::string_view text) {
    const auto* p = bytes_of(text);
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (std::size_t at = 0; at < text.size();) {
        const Step step = decode(p + at, text.size() - at);
        const bool separates = step.ok && (control(step.scalar) || white_space(step.scalar));
        if (separates) {
            gap = !out.empty();
        } else {
            if (gap) out += ' ';
            gap = false;
            out.append(text.substr(at, step.length));
        }
        at += step.length;
    }
    return out;
}

std::string lower(std::string_view text) {
    if (ascii(text)) return ascii_lower(text);
    std::string keep;
    const std::string_view source = mended(text, keep);

    const Icu& icu = Icu::get();
    // The root locale: the same text lowers the same way whatever language the Mac is set to.
    if (!icu.root_case || source.size() > INT32_MAX / 3) return std::string(source);
    // Lowering changes a character's length by little; a result that does not fit is made again to size.
    std::string out(source.size() + source.size() / 2 + 16, '\0');
    for (int tries = 0; tries < 2; ++tries) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t size = icu.utf8_to_lower(icu.root_case, out.data(), static_cast<int32_t>(out.size()),
                                               source.data(), static_cast<int32_t>(source.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(size));
            continue;
        }
        if (U_FAILURE(status)) return std::string(source);
        out.resize(static_cast<std::size_t>(size));
        return out;
    }
    return std::string(source);
}

std::string nfc(std::string_view text) {
    // ASCII has nothing to compose, and most names are already composed.
    if (ascii(text)) return std::string(text);
    std::string keep;
    const std::string_view source = mended(text, keep);

    const Icu& icu = Icu::get();
    if (!icu.nfc) return std::string(source);
    const auto wide = utf16(icu, source);
    if (!wide) return std::string(source);
    const auto* chars = reinterpret_cast<const UChar*>(wide->data());
    const auto length = static_cast<int32_t>(wide->size());
    UErrorCode status = U_ZERO_ERROR;
    if (icu.is_normalized(icu.nfc, chars, length, &status) && U_SUCCESS(status)) return std::string(source);

    // Composing seldom lengthens a text; a result that does not fit is made again to size.
    std::u16string composed(wide->size(), u'\0');
    int32_t size = 0;
    for (int tries = 0; tries < 2; ++tries) {
        status = U_ZERO_ERROR;
        size = icu.normalize(icu.nfc, chars, length, reinterpret_cast<UChar*>(composed.data()),
                             static_cast<int32_t>(composed.size()), &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        composed.resize(static_cast<std::size_t>(size));
    }
    if (U_FAILURE(status)) return std::string(source);
    std::string out(static_cast<std::size_t>(size) * 3, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    icu.to_utf8(out.data(), static_cast<int32_t>(out.size()), &written,
                reinterpret_cast<const UChar*>(composed.data()), size, &status);
    if (U_FAILURE(status)) return std::string(source);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

bool canonically_equal(std::string_view a, std::string_view b) {
    return a == b || nfc(a) == nfc(b);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& byte : out)
        byte = ascii_lower_byte(byte);
    return out;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Step step = decode(bytes_of(text) + i, text.size() - i);
        out.push_back(text.substr(i, step.length));
        i += step.length;
    }
    return out;
}

std::optional<char32_t> first(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const Step step = decode(bytes_of(text), text.size());
    return step.ok ? step.scalar : U'\uFFFD';
}

bool letter_or_digit(char32_t scalar) {
    return alphabetic(scalar) || numeric(scalar);
}

bool control(char32_t scalar) {
    return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F);
}

bool has_control(std::string_view text) {
    return std::ranges::any_of(characters(text), [](std::string_view character) {
        return control(first(character).value_or(U'\uFFFD'));
    });
}

bool ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower_byte(a[i]) != ascii_lower_byte(b[i])) return false;
    }
    return true;
}

}  // namespace base::text
